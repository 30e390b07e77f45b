// Real-play streams of the live service: open live streams in the core SDK, register them, tear
// them down.
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/ExtLog.h"
#include "core/PDLLVortaExt.h"
#include "live/LiveService.h"
#include "stream/PlayerCallbacks.h"
#include "LumoPlayer.h"
#include "stream/MediaDataPath.h"
#include "Vorta_Core.h"

// StartRealplayCommon hands the caller's request to the core through a reinterpret_cast, so both
// records must keep the same layout; a change that moves the total size or nTransport in only one
// of them stops the build here.
static_assert(sizeof(VORTA_REALPLAY_REQUEST) == sizeof(VORTA_REALSTREAM_REQ), "the request is the core's record");
static_assert(offsetof(VORTA_REALPLAY_REQUEST, nTransport) == offsetof(VORTA_REALSTREAM_REQ, nTransport),
              "the request is the core's record");

namespace {

// Both async exports pass this to the core, as they take no timeout from their callers: 10000 ms
// is 10 s.
constexpr int32_t kAsyncTimeoutMs = 10000;
// Ids run from 1 to 0x7FFFFFFE: after 0x7FFFFFFE the next value reaches the wrap limit and becomes
// 1. So 0 is never handed out and an id stays positive when read as a signed 32-bit number.
constexpr uint32_t kAsyncIdWrap = 0x7FFFFFFF;

// Holds the request by value because the caller's copy may be gone by the time the detached thread
// reads it. The thread deletes the record when done, or onFailure does when no thread starts.
struct AsyncStartRecord {
    uint32_t nAsyncId;
    int32_t nPDLLHandle;
    HWND hWnd;
    VORTA_REALPLAY_REQUEST req;
};

struct AsyncStopRecord {
    int32_t nPDLLHandle;
    int32_t nSeq;
};

// Starts fn on a detached thread of its own. When no thread can be started, runs onFailure (which
// frees the request): kNoThread; no exception leaves the C interface.
template <class Fn, class OnFailure>
ExtResult RunDetached(Fn fn, OnFailure onFailure)
{
    try {
        std::thread(std::move(fn)).detach();
    } catch (const std::exception&) {
        onFailure();
        return ExtResult::kNoThread;
    }
    return ExtResult::kOk;
}

}  // namespace

uint32_t CLiveService::NextAsyncRequestId()
{
    uint32_t cur = m_nAsyncRequestId.load();
    uint32_t next;
    do {
        next = cur + 1;
        if (next >= kAsyncIdWrap) next = 1;
    } while (!m_nAsyncRequestId.compare_exchange_weak(cur, next));
    return next;
}

ExtStatus CLiveService::StartRealplay(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq,
                                      HWND hWnd, int32_t nTimeout, const StartOptions& opt)
{
    if (pnSeq == nullptr || pReq == nullptr) return {ExtResult::kBadArgument};
    const auto* pCoreReq = reinterpret_cast<const VORTA_REALSTREAM_REQ*>(pReq);
    int32_t nRet;
    if (opt.open == CoreOpen::kPreview) {
        nRet = m_platform.core.GetRealStreamPreview(nPDLLHandle, pnSeq, pCoreReq, opt.nPreview, MediaDataCallback,
                                                    &VortaDllExt, nTimeout);
    } else {
        nRet = m_platform.core.GetRealStream(nPDLLHandle, pnSeq, pCoreReq, MediaDataCallback, &VortaDllExt, nTimeout);
    }
    // The camera id field may lack its terminator: never read past the 64 bytes. Copied into a
    // fixed buffer, so that nothing here allocates before the stream is registered.
    char szCameraId[sizeof pReq->szCameraId + 1];
    const size_t nIdLen = strnlen(pReq->szCameraId, sizeof pReq->szCameraId);
    std::memcpy(szCameraId, pReq->szCameraId, nIdLen);
    szCameraId[nIdLen] = '\0';
    if (opt.bLog) {
        API_LOG(
            "VORTA_StartRealplay", kLogProgress,
            "[VORTA_EXT]VORTA_StartRealplay CameraID=%s, streamType=%d, mediaType=%d, Transport=%d, nRet=%d, nSeq=%d",
            szCameraId, pReq->nStreamType, pReq->nMediaType, pReq->nTransport, nRet, *pnSeq);
    }
    if (nRet != 0) return ExtStatus::Forward(nRet);
    const int32_t nSeq = *pnSeq;
    nRet = VortaDllExt.AddPlayInfo({.nPDLLHandle = nPDLLHandle,
                                    .nSeq = nSeq,
                                    .hWnd = hWnd,
                                    .bDecCallback = opt.bDecCallback != 0,
                                    .szCameraId = szCameraId});
    if (nRet != 0) return {ExtResult::kNoFreePort};
    const SeqKey key{nPDLLHandle, nSeq};
    if (opt.fnStreamData != nullptr) {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(key);
        if (it != VortaDllExt.m_mapSeqToPlayer.end()) {
            it->second.pfnStreamData = opt.fnStreamData;
            it->second.pStreamUser = opt.pStreamUser;
        }
    }
    bool bStored = true;
    if (opt.fnDecode != nullptr) {
        bStored = SetStreamCallback(VortaDllExt.m_mtxDecodeCB, VortaDllExt.m_mapDecodeCB, key, opt.fnDecode,
                                    opt.pDecodeUser) == 0;
    }
    try {
        nxo::DMutexGuard guard(m_mtxRealPlayCamera);
        m_mapRealPlayCamera[key] = szCameraId;
    } catch (const std::bad_alloc&) {
        bStored = false;
    }
    if (!bStored) {
        // Out of memory: as when no port is free, the core stream stays open under the out seq.
        VortaDllExt.StopPlay(nPDLLHandle, nSeq, false);
        return {ExtResult::kNoFreePort};
    }
    VortaDllExt.UpdateDeviceType(nPDLLHandle, nSeq, szCameraId);
    return {};
}

ExtStatus CLiveService::StartRealplayAsync(int32_t nPDLLHandle, uint32_t* pnAsyncId, const VORTA_REALPLAY_REQUEST* pReq,
                                           HWND hWnd)
{
    if (pnAsyncId == nullptr || pReq == nullptr) return {ExtResult::kBadArgument};
    auto* pRecord = new (std::nothrow) AsyncStartRecord{NextAsyncRequestId(), nPDLLHandle, hWnd, *pReq};
    if (pRecord == nullptr) return {ExtResult::kNoMemory};
    *pnAsyncId = pRecord->nAsyncId;
    // The thread reports what the synchronous export would have returned.
    return {RunDetached(
        [this, pRecord] {
            int32_t nSeq = 0;
            const int32_t nRet =
                VORTA_StartRealplay(pRecord->nPDLLHandle, &nSeq, &pRecord->req, pRecord->hWnd, kAsyncTimeoutMs);
            m_cbRealPlayResult.Call(pRecord->nPDLLHandle, pRecord->nAsyncId, nSeq, nRet);
            delete pRecord;
        },
        [pRecord] { delete pRecord; })};
}

ExtStatus CLiveService::StopRealplay(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    const int32_t nRet = m_platform.core.CloseRealStreamBySeq(nPDLLHandle, nSeq, nTimeout);
    API_LOG("VORTA_StopRealplayBySeq", kLogProgress,
            "[VORTA_EXT]VORTA_StopRealplayBySeq nRealSeq=%d, nTimeout=%d, nRet=%d", nSeq, nTimeout, nRet);
    VortaDllExt.StopPlay(nPDLLHandle, nSeq, false);
    {
        nxo::DMutexGuard guard(m_mtxRealPlayCamera);
        m_mapRealPlayCamera.erase(SeqKey{nPDLLHandle, nSeq});
    }
    return ExtStatus::Forward(nRet);
}

ExtStatus CLiveService::StopRealplayAsync(int32_t nPDLLHandle, int32_t nSeq)
{
    auto* pRecord = new (std::nothrow) AsyncStopRecord{nPDLLHandle, nSeq};
    if (pRecord == nullptr) return {ExtResult::kNoMemory};
    return {RunDetached(
        [this, pRecord] {
            const int32_t nRet = VORTA_StopRealplayBySeq(pRecord->nPDLLHandle, pRecord->nSeq, kAsyncTimeoutMs);
            m_cbStopRealPlayResult.Call(pRecord->nPDLLHandle, pRecord->nSeq, nRet);
            delete pRecord;
        },
        [pRecord] { delete pRecord; })};
}

ExtResult CLiveService::ChangePlayWindow(int32_t nPDLLHandle, int32_t nSeq, HWND hWnd)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == VortaDllExt.m_mapSeqToPlayer.end()) return ExtResult::kNoStream;
    it->second.hWnd = hWnd;
    if (it->second.pPlayer != nullptr) it->second.pPlayer->play(hWnd);
    return ExtResult::kOk;
}
