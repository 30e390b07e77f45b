// The remote playback exports: open recorded streams in the core SDK, control them and the player,
// report positions, stop them.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/ExtLog.h"
#include "LumoPlayer.h"
#include "stream/MediaDataPath.h"
#include "core/PDLLVortaExt.h"
#include "Vorta_Core.h"

static_assert(sizeof(VORTA_PLAYBACK_REQUEST) == sizeof(VORTA_RECORDSTREAM_REQ), "the request is the core's record");
static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nSource) == offsetof(VORTA_RECORDSTREAM_REQ, nSource),
              "the request is the core's record");
static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nStartTime) == offsetof(VORTA_RECORDSTREAM_REQ, nStartTime),
              "the request is the core's record");
static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nEndTime) == offsetof(VORTA_RECORDSTREAM_REQ, nEndTime),
              "the request is the core's record");

namespace {

constexpr int32_t kCoreTimeoutMs = 10000;
constexpr uint32_t kModeByFile = 1;
constexpr uint32_t kModeByTime = 2;

enum class OpenBy { File, Time, StreamType };

struct StartArgs {
    OpenBy by = OpenBy::File;
    uint32_t nStreamType = 0;
    int32_t nReserved = 0;
    uint8_t bReserved = 0;
    bool bWithCallback = false;
    VORTA_StreamDataCallback fnStreamData = nullptr;
    void* pStreamUser = nullptr;
};

// The arguments of one start; fnStreamData goes with the WithCallback starts (it may be null there).
StartArgs Args(OpenBy by, bool bWithCallback = false, VORTA_StreamDataCallback fnStreamData = nullptr,
               void* pStreamUser = nullptr)
{
    StartArgs a;
    a.by = by;
    a.bWithCallback = bWithCallback;
    a.fnStreamData = fnStreamData;
    a.pStreamUser = pStreamUser;
    return a;
}

StartArgs ByStreamType(uint32_t nStreamType, int32_t nReserved, uint8_t bReserved, StartArgs a)
{
    a.nStreamType = nStreamType;
    a.nReserved = nReserved;
    a.bReserved = bReserved;
    return a;
}

int32_t StartPlayback(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq, HWND hWnd,
                      int32_t nTimeout, const StartArgs& a)
{
    if (pnSeq == nullptr || pReq == nullptr) return VORTA_EXT_E_NULL_ARG;
    const auto* pCoreReq = reinterpret_cast<const VORTA_RECORDSTREAM_REQ*>(pReq);
    int32_t nRet;
    switch (a.by) {
        case OpenBy::File:
            nRet = VORTA_GetRecordStreamByFile(nPDLLHandle, pnSeq, pCoreReq, MediaDataCallback, &VortaDllExt, nTimeout);
            break;
        case OpenBy::Time:
            nRet = VORTA_GetRecordStreamByTime(nPDLLHandle, pnSeq, pCoreReq, MediaDataCallback, &VortaDllExt, nTimeout);
            break;
        default:
            nRet = VORTA_GetRecordStreamByStreamType(nPDLLHandle, pnSeq, pCoreReq, a.nStreamType, MediaDataCallback,
                                                     &VortaDllExt, a.nReserved, nTimeout, a.bReserved);
            break;
    }
    // The camera id field may lack its terminator: never read past the 64 bytes.
    const std::string strCameraId(pReq->szCameraId, strnlen(pReq->szCameraId, sizeof pReq->szCameraId));
    if (a.by == OpenBy::Time) {
        API_LOG("VORTA_StartPlaybackByTime", kLogProgress,
                "[VORTA_EXT]VORTA_StartPlaybackByTime CameraID=%s, source=%d, mode=%d, nRet=%d, nSeq=%d",
                strCameraId.c_str(), pReq->nSource, pReq->nMode, nRet, *pnSeq);
    }
    if (nRet != 0) return nRet;
    const int32_t nSeq = *pnSeq;
    nRet = VortaDllExt.AddPlayInfo({.nPDLLHandle = nPDLLHandle,
                                    .nSeq = nSeq,
                                    .hWnd = hWnd,
                                    .bDecCallback = a.bWithCallback,
                                    .bPlayback = true,
                                    .nStartTime = pReq->nStartTime,
                                    .nEndTime = pReq->nEndTime,
                                    .nPlaybackMode = a.by == OpenBy::File ? kModeByFile : kModeByTime,
                                    .szCameraId = strCameraId.c_str()});
    if (nRet != 0) return nRet;
    if (a.bWithCallback) VortaDllExt.SetStreamDataCallback(nPDLLHandle, nSeq, a.fnStreamData, a.pStreamUser);
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxPlaybackCamera);
        VortaDllExt.m_mapPlaybackCamera[SeqKey{nPDLLHandle, nSeq}] = strCameraId;
    }
    VortaDllExt.UpdateDeviceType(nPDLLHandle, nSeq, strCameraId.c_str());
    return 0;
}

void ForgetPlaybackCamera(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxPlaybackCamera);
    VortaDllExt.m_mapPlaybackCamera.erase(SeqKey{nPDLLHandle, nSeq});
}

int32_t StopBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout, bool bSynchro)
{
    int32_t nRet;
    if (VortaDllExt.IsLocal(nPDLLHandle, nSeq)) {
        nRet = VortaDllExt.StopPlay(nPDLLHandle, nSeq, true);
        if (bSynchro) {
            API_LOG("VORTA_SynchroStopPlaybackBySeq", kLogProgress,
                    "[VORTA_EXT] LOCAL VORTA_SynchroStopPlaybackBySeq nPlaybackSeq=%d, nTimeout=%d, nRet=%d", nSeq,
                    nTimeout, nRet);
        }
    } else if (bSynchro) {
        nRet = VORTA_SynchroCloseRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout);
        API_LOG("VORTA_SynchroStopPlaybackBySeq", kLogProgress,
                "[VORTA_EXT]VORTA_SynchroStopPlaybackBySeq nPlaybackSeq=%d, nTimeout=%d, nRet=%d", nSeq, nTimeout,
                nRet);
        VortaDllExt.StopPlay(nPDLLHandle, nSeq, false);
    } else {
        nRet = VORTA_CloseRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout);
        VortaDllExt.StopPlay(nPDLLHandle, nSeq, false);
    }
    ForgetPlaybackCamera(nPDLLHandle, nSeq);
    return nRet;
}

int32_t StopByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout, bool bSynchro)
{
    if (szCameraId == nullptr) return VORTA_EXT_E_NULL_ARG;
    const int32_t nRet = bSynchro ? VORTA_SynchroCloseRecordStreamByCameraId(nPDLLHandle, szCameraId, nTimeout)
                                  : VORTA_CloseRecordStreamByCameraId(nPDLLHandle, szCameraId, nTimeout);
    std::vector<SeqKey> keys;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxPlaybackCamera);
        auto& cameras = VortaDllExt.m_mapPlaybackCamera;
        for (auto it = cameras.begin(); it != cameras.end();) {
            if (it->second == szCameraId) {
                keys.push_back(it->first);
                it = cameras.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Each playback is stopped under its own key. The core call above closed the streams of the
    // given handle only; those of other handles are closed one by one, or they would go on
    // delivering to a stream that no longer exists here.
    for (const SeqKey& key : keys) {
        if (key.nPDLLHandle != nPDLLHandle) {
            if (bSynchro) {
                VORTA_SynchroCloseRecordStreamBySeq(key.nPDLLHandle, key.nSeq, nTimeout);
            } else {
                VORTA_CloseRecordStreamBySeq(key.nPDLLHandle, key.nSeq, nTimeout);
            }
        }
        VortaDllExt.StopPlay(key.nPDLLHandle, key.nSeq, false);
    }
    return nRet;
}

}  // namespace

extern "C" {

int32_t VORTA_StartPlaybackByFile(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq, HWND hWnd,
                                  int32_t nTimeout)
{
    return StartPlayback(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout, Args(OpenBy::File));
}

int32_t VORTA_StartPlaybackByFileWithCallback(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq,
                                              HWND hWnd, VORTA_StreamDataCallback fnStreamData, void* pUser,
                                              int32_t nTimeout)
{
    return StartPlayback(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout, Args(OpenBy::File, true, fnStreamData, pUser));
}

int32_t VORTA_StartPlaybackByTime(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq, HWND hWnd,
                                  int32_t nTimeout)
{
    return StartPlayback(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout, Args(OpenBy::Time));
}

int32_t VORTA_StartPlaybackByTimeWithCallback(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq,
                                              HWND hWnd, VORTA_StreamDataCallback fnStreamData, void* pUser,
                                              int32_t nTimeout)
{
    return StartPlayback(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout, Args(OpenBy::Time, true, fnStreamData, pUser));
}

int32_t VORTA_StartPlaybackByStreamType(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq,
                                        uint32_t nStreamType, HWND hWnd, int32_t nReserved, int32_t nTimeout,
                                        uint8_t bReserved)
{
    return StartPlayback(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout,
                         ByStreamType(nStreamType, nReserved, bReserved, Args(OpenBy::StreamType)));
}

int32_t VORTA_StartPlaybackByStreamTypeWithCallback(int32_t nPDLLHandle, int32_t* pnSeq,
                                                    const VORTA_PLAYBACK_REQUEST* pReq, uint32_t nStreamType, HWND hWnd,
                                                    VORTA_StreamDataCallback fnStreamData, void* pUser,
                                                    int32_t nReserved, int32_t nTimeout, uint8_t bReserved)
{
    return StartPlayback(
        nPDLLHandle, pnSeq, pReq, hWnd, nTimeout,
        ByStreamType(nStreamType, nReserved, bReserved, Args(OpenBy::StreamType, true, fnStreamData, pUser)));
}

int32_t VORTA_PausePlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    if (!VortaDllExt.IsLocal(nPDLLHandle, nSeq)) {
        const int32_t nRet = VORTA_PauseRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout);
        if (nRet != 0) return nRet;
    }
    return VortaDllExt.LocalPause(nPDLLHandle, nSeq, true);
}

int32_t VORTA_ResumePlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    if (!VortaDllExt.IsLocal(nPDLLHandle, nSeq)) {
        const int32_t nRet = VORTA_ResumeRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout);
        if (nRet != 0) return nRet;
    }
    return VortaDllExt.LocalPause(nPDLLHandle, nSeq, false);
}

int32_t VORTA_SeekPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, uint64_t nSeekTime, uint64_t nEndTime,
                                int32_t nTimeout)
{
    if (VortaDllExt.IsLocal(nPDLLHandle, nSeq)) return 0;
    return VortaDllExt.SeekRemote(nPDLLHandle, nSeq, nSeekTime, nEndTime, nTimeout);
}

int32_t VORTA_SetPlaybackSpeed(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, int32_t nTimeout)
{
    if (!VortaDllExt.IsLocal(nPDLLHandle, nSeq)) {
        const int32_t nRet = VORTA_SetRecordStreamSpeed(nPDLLHandle, nSeq, nSpeed, nTimeout);
        if (nRet != 0) return nRet;
    }
    return VortaDllExt.LocalSpeedStep(nPDLLHandle, nSeq, nSpeed, 0);
}

int32_t VORTA_SetBackwardPlaybackSpeed(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, int32_t nTimeout)
{
    if (!VortaDllExt.IsLocal(nPDLLHandle, nSeq)) {
        const int32_t nRet = VORTA_SetRecordStreamSpeed(nPDLLHandle, nSeq, kCoreFastestSpeed, nTimeout);
        if (nRet != 0) return nRet;
        auto pRecord = std::make_unique<ResumeSpeedRecord>();
        pRecord->nPDLLHandle = nPDLLHandle;
        pRecord->nSeq = nSeq;
        pRecord->nSpeed = nSpeed;
        pRecord->pHandler = new CResumePlaybackSpeedHandler(&VortaDllExt);
        const uint32_t nTimerId = VortaDllExt.CreateTimerFor(pRecord->pHandler.get());
        if (nTimerId != kNoTimer) {
            nxo::DMutexGuard guard(VortaDllExt.m_mtxResumeSpeed);
            VortaDllExt.m_mapResumeSpeed[nTimerId] = std::move(pRecord);
            VortaDllExt.StartTimer(nTimerId, kResumeSpeedMs);
        }
    }
    return VortaDllExt.LocalSpeedStep(nPDLLHandle, nSeq, nSpeed, 1);
}

int32_t VORTA_StopPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return StopBySeq(nPDLLHandle, nSeq, nTimeout, false);
}

int32_t VORTA_SynchroStopPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return StopBySeq(nPDLLHandle, nSeq, nTimeout, true);
}

int32_t VORTA_StopPlaybackByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
{
    return StopByCameraId(nPDLLHandle, szCameraId, nTimeout, false);
}

int32_t VORTA_SynchroStopPlaybackByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
{
    return StopByCameraId(nPDLLHandle, szCameraId, nTimeout, true);
}

int32_t VORTA_SetPlaybackPosCallback(int32_t nPDLLHandle, VORTA_PlaybackPosCallback fnPos, void* pUser,
                                     uint32_t nPeriodMs)
{
    if (fnPos != nullptr && nPeriodMs == 0) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxPBCBInfo);
    auto& records = VortaDllExt.m_mapPBCBInfo;
    auto it = records.find(nPDLLHandle);
    if (fnPos == nullptr) {
        if (it != records.end()) {
            VortaDllExt.DisarmTimer(it->second->nPosTimerId);
            records.erase(it);
        }
        return 0;
    }
    if (it != records.end()) {
        PlaybackTimerRecord& record = *it->second;
        VortaDllExt.PauseTimer(record.nPosTimerId);
        record.fnPos = fnPos;
        record.pUser = pUser;
        VortaDllExt.StartTimer(record.nPosTimerId, nPeriodMs);
        return 0;
    }
    auto pRecord = std::make_unique<PlaybackTimerRecord>();
    pRecord->nPDLLHandle = nPDLLHandle;
    pRecord->fnPos = fnPos;
    pRecord->pUser = pUser;
    pRecord->pHandler = new CPlaybackTimerHandler(&VortaDllExt);
    pRecord->nPosTimerId = VortaDllExt.CreateTimerFor(pRecord->pHandler.get());
    VortaDllExt.StartTimer(pRecord->nPosTimerId, nPeriodMs);
    records[nPDLLHandle] = std::move(pRecord);
    return 0;
}

int32_t VORTA_GetRemotePlayedTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds)
{
    if (pnSeconds == nullptr) return VORTA_EXT_E_NULL_ARG;
    int64_t nFrameTime = 0;
    const int nRet = VortaDllExt.GetFrameTime(nPDLLHandle, nSeq, &nFrameTime);
    if (nRet != 0) return nRet;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == VortaDllExt.m_mapSeqToPlayer.end()) return VORTA_EXT_E_NO_STREAM;
    const PlayInfo& info = it->second;
    if (!info.bPlayback) return 0;
    if (info.nPlaybackMode == kModeByTime) {
        *pnSeconds = static_cast<uint32_t>(static_cast<uint64_t>(nFrameTime) - info.nStartTime);
        return 0;
    }
    if (info.pPlayer == nullptr) {
        API_LOG("VORTA_GetRemotePlayedTime", kLogFailure, "[VORTA_EXT]GetRemotePlayedTime pLumoPlayer = NULL");
        return VORTA_EXT_E_NO_STREAM;
    }
    *pnSeconds = info.pPlayer->GetPlayedTimeEx() / 1000;
    return 0;
}

int32_t VORTA_SetRemotePlayedTime(int32_t nPDLLHandle, int32_t nSeq, int32_t nSeconds)
{
    uint64_t nStart = 0, nEnd = 0;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
        if (it == VortaDllExt.m_mapSeqToPlayer.end()) return VORTA_EXT_E_NO_STREAM;
        const PlayInfo& info = it->second;
        if (!info.bPlayback) return 0;
        if (info.nPlaybackMode == kModeByFile) return VORTA_EXT_E_PLAYBACK_MODE;
        if (info.nPlaybackMode != kModeByTime) return VORTA_EXT_E_NO_STREAM;
        nStart = info.nStartTime;
        nEnd = info.nEndTime;
    }
    return VortaDllExt.SeekRemote(nPDLLHandle, nSeq, nStart + static_cast<uint64_t>(static_cast<int64_t>(nSeconds)),
                                  nEnd, kCoreTimeoutMs);
}

int32_t VORTA_SetVORTAStreamCBPFBySeq(int32_t nPDLLHandle, int32_t nSeq, VORTA_StreamDataCallback fnStreamData,
                                      void* pUser)
{
    VortaDllExt.SetStreamDataCallback(nPDLLHandle, nSeq, fnStreamData, pUser);
    return 0;
}

}  // extern "C"
