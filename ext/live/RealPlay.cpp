// The real-play exports: open live streams in the core SDK, register them, tear them down.
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/ExtLog.h"
#include "LumoPlayer.h"
#include "stream/MediaDataPath.h"
#include "core/PDLLVortaExt.h"
#include "live/PlayerCallbacks.h"
#include "Vorta_Core.h"

static_assert(sizeof(VORTA_REALPLAY_REQUEST) == sizeof(VORTA_REALSTREAM_REQ), "the request is the core's record");
static_assert(offsetof(VORTA_REALPLAY_REQUEST, nTransport) == offsetof(VORTA_REALSTREAM_REQ, nTransport),
              "the request is the core's record");

namespace {

constexpr int32_t kAsyncTimeoutMs = 10000;
constexpr uint32_t kAsyncIdWrap = 0x7FFFFFFF;

// Process-wide beside the extension object: the async request counter and the two result callbacks.
std::atomic<uint32_t> g_nAsyncRequestId{0};
CCallbackSlot<VORTA_RealPlayResultCallback> g_cbRealPlayResult;
CCallbackSlot<VORTA_StopRealPlayResultCallback> g_cbStopRealPlayResult;

uint32_t NextAsyncRequestId()
{
    uint32_t cur = g_nAsyncRequestId.load();
    uint32_t next;
    do {
        next = cur + 1;
        if (next >= kAsyncIdWrap) next = 1;
    } while (!g_nAsyncRequestId.compare_exchange_weak(cur, next));
    return next;
}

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

// Starts fn on a detached thread of its own: 0. When no thread can be started, runs onFailure
// (which frees the request) and returns -1; no exception leaves the C interface.
template <class Fn, class OnFailure>
int32_t RunDetached(Fn fn, OnFailure onFailure)
{
    try {
        std::thread(std::move(fn)).detach();
    } catch (const std::exception&) {
        onFailure();
        return -1;
    }
    return 0;
}

enum class CoreOpen { Real, Preview };

// What a start export attaches to its stream besides the window.
struct StartOptions {
    CoreOpen open = CoreOpen::Real;
    int32_t nPreview = 0;
    uint8_t bDecCallback = 0;
    bool bLog = false;
    VORTA_StreamDataCallback fnStreamData = nullptr;
    void* pStreamUser = nullptr;
    VORTA_DecodeCallback fnDecode = nullptr;
    void* pDecodeUser = nullptr;
};

int32_t StartRealplayCommon(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq, HWND hWnd,
                            int32_t nTimeout, const StartOptions& opt)
{
    if (pnSeq == nullptr || pReq == nullptr) return VORTA_EXT_E_NULL_ARG;
    const auto* pCoreReq = reinterpret_cast<const VORTA_REALSTREAM_REQ*>(pReq);
    int32_t nRet;
    if (opt.open == CoreOpen::Preview) {
        nRet = VORTA_GetRealStreamPreview(nPDLLHandle, pnSeq, pCoreReq, opt.nPreview, MediaDataCallback, &VortaDllExt,
                                          nTimeout);
    } else {
        nRet = VORTA_GetRealStream(nPDLLHandle, pnSeq, pCoreReq, MediaDataCallback, &VortaDllExt, nTimeout);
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
    if (nRet != 0) return nRet;
    const int32_t nSeq = *pnSeq;
    nRet = VortaDllExt.AddPlayInfo({.nPDLLHandle = nPDLLHandle,
                                    .nSeq = nSeq,
                                    .hWnd = hWnd,
                                    .bDecCallback = opt.bDecCallback != 0,
                                    .szCameraId = szCameraId});
    if (nRet != 0) return nRet;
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
        nxo::DMutexGuard guard(VortaDllExt.m_mtxRealPlayCamera);
        VortaDllExt.m_mapRealPlayCamera[key] = szCameraId;
    } catch (const std::bad_alloc&) {
        bStored = false;
    }
    if (!bStored) {
        // Out of memory: as when no port is free, the core stream stays open under the out seq.
        VortaDllExt.StopPlay(nPDLLHandle, nSeq, false);
        return VORTA_EXT_E_NO_PORT;
    }
    VortaDllExt.UpdateDeviceType(nPDLLHandle, nSeq, szCameraId);
    return 0;
}

}  // namespace

extern "C" {

int32_t VORTA_StartRealplay(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq, HWND hWnd,
                            int32_t nTimeout)
{
    StartOptions opt;
    opt.bLog = true;
    return StartRealplayCommon(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout, opt);
}

int32_t VORTA_StartRealplayPreview(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq,
                                   int32_t nPreview, HWND hWnd, int32_t nTimeout)
{
    StartOptions opt;
    opt.open = CoreOpen::Preview;
    opt.nPreview = nPreview;
    return StartRealplayCommon(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout, opt);
}

int32_t VORTA_StartRealplayWithCallback(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq,
                                        HWND hWnd, VORTA_StreamDataCallback fnStreamData, void* pUser, int32_t nTimeout)
{
    StartOptions opt;
    opt.bDecCallback = 1;
    opt.fnStreamData = fnStreamData;
    opt.pStreamUser = pUser;
    return StartRealplayCommon(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout, opt);
}

int32_t VORTA_StartRealplayEx(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq, HWND hWnd,
                              uint8_t bDecCallback, int32_t nTimeout)
{
    StartOptions opt;
    opt.bDecCallback = bDecCallback;
    return StartRealplayCommon(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout, opt);
}

int32_t VORTA_GetRealYUVStream(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq,
                               VORTA_DecodeCallback fnDecode, void* pUser, int32_t nTimeout)
{
    StartOptions opt;
    opt.bDecCallback = 1;
    opt.fnDecode = fnDecode;
    opt.pDecodeUser = pUser;
    return StartRealplayCommon(nPDLLHandle, pnSeq, pReq, nullptr, nTimeout, opt);
}

int32_t VORTA_StartRealplayAsync(int32_t nPDLLHandle, uint32_t* pnAsyncId, const VORTA_REALPLAY_REQUEST* pReq,
                                 HWND hWnd)
{
    if (pnAsyncId == nullptr || pReq == nullptr) return VORTA_EXT_E_NULL_ARG;
    auto* pRecord = new (std::nothrow) AsyncStartRecord{NextAsyncRequestId(), nPDLLHandle, hWnd, *pReq};
    if (pRecord == nullptr) return -1;
    *pnAsyncId = pRecord->nAsyncId;
    return RunDetached(
        [pRecord] {
            int32_t nSeq = 0;
            const int32_t nRet =
                VORTA_StartRealplay(pRecord->nPDLLHandle, &nSeq, &pRecord->req, pRecord->hWnd, kAsyncTimeoutMs);
            g_cbRealPlayResult.Call(pRecord->nPDLLHandle, pRecord->nAsyncId, nSeq, nRet);
            delete pRecord;
        },
        [pRecord] { delete pRecord; });
}

int32_t VORTA_StopRealplayBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    const int32_t nRet = VORTA_CloseRealStreamBySeq(nPDLLHandle, nSeq, nTimeout);
    API_LOG("VORTA_StopRealplayBySeq", kLogProgress,
            "[VORTA_EXT]VORTA_StopRealplayBySeq nRealSeq=%d, nTimeout=%d, nRet=%d", nSeq, nTimeout, nRet);
    VortaDllExt.StopPlay(nPDLLHandle, nSeq, false);
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxRealPlayCamera);
        VortaDllExt.m_mapRealPlayCamera.erase(SeqKey{nPDLLHandle, nSeq});
    }
    return nRet;
}

int32_t VORTA_CloseRealYUVStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return VORTA_StopRealplayBySeq(nPDLLHandle, nSeq, nTimeout);
}

int32_t VORTA_StopRealplayBySeqAsync(int32_t nPDLLHandle, int32_t nSeq)
{
    auto* pRecord = new (std::nothrow) AsyncStopRecord{nPDLLHandle, nSeq};
    if (pRecord == nullptr) return -1;
    return RunDetached(
        [pRecord] {
            const int32_t nRet = VORTA_StopRealplayBySeq(pRecord->nPDLLHandle, pRecord->nSeq, kAsyncTimeoutMs);
            g_cbStopRealPlayResult.Call(pRecord->nPDLLHandle, pRecord->nSeq, nRet);
            delete pRecord;
        },
        [pRecord] { delete pRecord; });
}

int32_t VORTA_SetRealPlayResultCallback(VORTA_RealPlayResultCallback fnResult, void* pUser)
{
    g_cbRealPlayResult.Set(fnResult, pUser);
    return 0;
}

int32_t VORTA_SetStopRealPlayResultCallback(VORTA_StopRealPlayResultCallback fnResult, void* pUser)
{
    g_cbStopRealPlayResult.Set(fnResult, pUser);
    return 0;
}

int32_t VORTA_ChangePlayWndBySeq(int32_t nPDLLHandle, int32_t nSeq, HWND hWnd)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == VortaDllExt.m_mapSeqToPlayer.end()) return -1;
    it->second.hWnd = hWnd;
    if (it->second.pPlayer != nullptr) it->second.pPlayer->play(hWnd);
    return 0;
}

}  // extern "C"
