// Remote playback: recorded streams opened in the core SDK, controlled there and on the player,
// stopped.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/ExtLog.h"
#include "LumoPlayer.h"
#include "stream/MediaDataPath.h"
#include "core/PDLLVortaExt.h"
#include "playback/PlaybackService.h"
#include "Vorta_Core.h"

// Runs playbacks of recorded streams by keeping three things in step: the core's stream, the
// record in m_streams and the camera id map, all keyed by handle and sequence number. A start goes
// to the core first, then registers the stream, then sets the optional data callback and the map
// entry. Pause and speed changes go to the core before the player, and a core failure ends them
// there. Playbacks that IsLocal recognises skip the core. The map, guarded by m_mtxPlaybackCamera,
// lets a stop by camera id find streams opened under other handles.
static_assert(sizeof(VORTA_PLAYBACK_REQUEST) == sizeof(VORTA_RECORDSTREAM_REQ), "the request is the core's record");
// StartPlayback reads the request in place as the core's type, so equal size is not enough: two
// swapped fields of the same width would pass the size check and still be misread.
static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nSource) == offsetof(VORTA_RECORDSTREAM_REQ, nSource),
              "the request is the core's record");
static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nStartTime) == offsetof(VORTA_RECORDSTREAM_REQ, nStartTime),
              "the request is the core's record");
static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nEndTime) == offsetof(VORTA_RECORDSTREAM_REQ, nEndTime),
              "the request is the core's record");

namespace {

// Used where the caller passes no timeout of its own, as in SetRemotePlayedTime.
constexpr int32_t kCoreTimeoutMs = 10000;
// These values are stored in nPlaybackMode and later decide how a played time is read and whether
// it can be set.
constexpr uint32_t kModeByFile = 1;
constexpr uint32_t kModeByTime = 2;

}  // namespace

// Opens the stream by file, time or stream type and returns the first failing code. A refused open
// registers nothing. pnSeq must not be null, because the new sequence number is read back through
// it.
ExtStatus CPlaybackService::StartPlayback(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST& req,
                                          const StartRequest& a)
{
    const auto* pCoreReq = reinterpret_cast<const VORTA_RECORDSTREAM_REQ*>(&req);
    int32_t nRet;
    // Whichever way it opens, the core gets the address of m_streams along with MediaDataCallback,
    // so that object must stay in place while streams are open.
    switch (a.by) {
        case OpenBy::kFile:
            nRet = m_platform.core.GetRecordStreamByFile(nPDLLHandle, pnSeq, pCoreReq, MediaDataCallback, &m_streams,
                                                         a.nTimeout);
            break;
        case OpenBy::kTime:
            nRet = m_platform.core.GetRecordStreamByTime(nPDLLHandle, pnSeq, pCoreReq, MediaDataCallback, &m_streams,
                                                         a.nTimeout);
            break;
        default:
            nRet = m_platform.core.GetRecordStreamByStreamType(nPDLLHandle, pnSeq, pCoreReq, a.nStreamType,
                                                               MediaDataCallback, &m_streams, a.nReserved, a.nTimeout,
                                                               a.bReserved);
            break;
    }
    // The camera id field may lack its terminator: never read past the 64 bytes.
    const std::string strCameraId(req.szCameraId, strnlen(req.szCameraId, sizeof req.szCameraId));
    // Logged before nRet is checked, so a refused open by time leaves a line too.
    if (a.by == OpenBy::kTime) {
        API_LOG("VORTA_StartPlaybackByTime", kLogProgress,
                "[VORTA_EXT]VORTA_StartPlaybackByTime CameraID=%s, source=%d, mode=%d, nRet=%d, nSeq=%d",
                strCameraId.c_str(), req.nSource, req.nMode, nRet, *pnSeq);
    }
    if (nRet != 0) return ExtStatus::Forward(nRet);
    const int32_t nSeq = *pnSeq;
    // An open by stream type is registered as by time: everything but kFile gets mode 2, so its
    // played time is counted from nStartTime.
    nRet = m_streams.AddPlayInfo({.nPDLLHandle = nPDLLHandle,
                                  .nSeq = nSeq,
                                  .hWnd = a.hWnd,
                                  .bDecCallback = a.bWithCallback,
                                  .bPlayback = true,
                                  .nStartTime = req.nStartTime,
                                  .nEndTime = req.nEndTime,
                                  .nPlaybackMode = a.by == OpenBy::kFile ? kModeByFile : kModeByTime,
                                  .szCameraId = strCameraId.c_str()});
    if (nRet != 0) return ExtStatus::Forward(nRet);
    // Comes after AddPlayInfo because the callback is kept in the record that call creates.
    if (a.bWithCallback) SetStreamDataCallback(nPDLLHandle, nSeq, a.fnStreamData, a.pStreamUser);
    {
        nxo::DMutexGuard guard(m_mtxPlaybackCamera);
        m_mapPlaybackCamera[SeqKey{nPDLLHandle, nSeq}] = strCameraId;
    }
    m_streams.UpdateDeviceType(nPDLLHandle, nSeq, strCameraId.c_str());
    return {};
}

// Erasing an absent key does nothing, so a stop of an unknown sequence number needs no check
// first.
void CPlaybackService::ForgetPlaybackCamera(const SeqKey& key)
{
    nxo::DMutexGuard guard(m_mtxPlaybackCamera);
    m_mapPlaybackCamera.erase(key);
}

// Returns StopPlay's result for a local playback and the core's result for a remote one. For a
// local one nTimeout only appears in the log.
ExtStatus CPlaybackService::StopBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout, bool bSynchro)
{
    int32_t nRet;
    if (IsLocal(nPDLLHandle, nSeq)) {
        nRet = m_streams.StopPlay(nPDLLHandle, nSeq, true);
        if (bSynchro) {
            API_LOG("VORTA_SynchroStopPlaybackBySeq", kLogProgress,
                    "[VORTA_EXT] LOCAL VORTA_SynchroStopPlaybackBySeq nPlaybackSeq=%d, nTimeout=%d, nRet=%d", nSeq,
                    nTimeout, nRet);
        }
    } else {
        nRet = bSynchro ? m_platform.core.SynchroCloseRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout)
                        : m_platform.core.CloseRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout);
        if (bSynchro) {
            API_LOG("VORTA_SynchroStopPlaybackBySeq", kLogProgress,
                    "[VORTA_EXT]VORTA_SynchroStopPlaybackBySeq nPlaybackSeq=%d, nTimeout=%d, nRet=%d", nSeq, nTimeout,
                    nRet);
        }
        // Runs after the core close and whatever that returned, so the player and record are
        // released even when the core reports an error.
        m_streams.StopPlay(nPDLLHandle, nSeq, false);
    }
    ForgetPlaybackCamera(SeqKey{nPDLLHandle, nSeq});
    return ExtStatus::Forward(nRet);
}

// The result is that of the core call for the given handle; results of the closes for other
// handles are dropped. szCameraId must not be null, since it is compared with a std::string.
ExtStatus CPlaybackService::StopByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout, bool bSynchro)
{
    const int32_t nRet = bSynchro
                             ? m_platform.core.SynchroCloseRecordStreamByCameraId(nPDLLHandle, szCameraId, nTimeout)
                             : m_platform.core.CloseRecordStreamByCameraId(nPDLLHandle, szCameraId, nTimeout);
    // Keys are gathered and erased under the lock and stopped after it is released, so no core
    // call or StopPlay runs with the mutex held.
    std::vector<SeqKey> keys;
    {
        nxo::DMutexGuard guard(m_mtxPlaybackCamera);
        for (auto it = m_mapPlaybackCamera.begin(); it != m_mapPlaybackCamera.end();) {
            if (it->second == szCameraId) {
                keys.push_back(it->first);
                // erase returns the next valid iterator; incrementing the erased one would be
                // undefined.
                it = m_mapPlaybackCamera.erase(it);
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
                m_platform.core.SynchroCloseRecordStreamBySeq(key.nPDLLHandle, key.nSeq, nTimeout);
            } else {
                m_platform.core.CloseRecordStreamBySeq(key.nPDLLHandle, key.nSeq, nTimeout);
            }
        }
        m_streams.StopPlay(key.nPDLLHandle, key.nSeq, false);
    }
    return ExtStatus::Forward(nRet);
}

// If the core refuses, the player is left as it was, so the two do not drift apart.
ExtStatus CPlaybackService::Pause(int32_t nPDLLHandle, int32_t nSeq, bool bPause, int32_t nTimeout)
{
    if (!IsLocal(nPDLLHandle, nSeq)) {
        const int32_t nRet = bPause ? m_platform.core.PauseRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout)
                                    : m_platform.core.ResumeRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout);
        if (nRet != 0) return ExtStatus::Forward(nRet);
    }
    return LocalPause(nPDLLHandle, nSeq, bPause);
}

// For a local playback this succeeds without moving anything.
ExtStatus CPlaybackService::Seek(int32_t nPDLLHandle, int32_t nSeq, uint64_t nSeekTime, uint64_t nEndTime,
                                 int32_t nTimeout)
{
    if (IsLocal(nPDLLHandle, nSeq)) return {};
    return SeekRemote(nPDLLHandle, nSeq, nSeekTime, nEndTime, nTimeout);
}

// Forward, core and player get the same speed. Backward, the core is first set to
// kCoreFastestSpeed and the asked speed is scheduled for later, while the player steps to nSpeed
// at once with direction 1.
ExtStatus CPlaybackService::SetSpeed(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, bool bBackward,
                                     int32_t nTimeout)
{
    if (!IsLocal(nPDLLHandle, nSeq)) {
        const int32_t nRet =
            m_platform.core.SetRecordStreamSpeed(nPDLLHandle, nSeq, bBackward ? kCoreFastestSpeed : nSpeed, nTimeout);
        if (nRet != 0) return ExtStatus::Forward(nRet);
        if (bBackward) ScheduleSpeedRestore(nPDLLHandle, nSeq, nSpeed);
    }
    return LocalSpeedStep(nPDLLHandle, nSeq, nSpeed, bBackward ? 1 : 0);
}

// By time, the result is the frame time less the start time: a start at 1000 and a frame at 1007
// give 7. Otherwise it is the player's milliseconds cut to whole seconds, so 5400 gives 5.
ExtStatus CPlaybackService::GetRemotePlayedTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds)
{
    int64_t nFrameTime = 0;
    const int nRet = VORTA_GetFrameTime(nPDLLHandle, nSeq, &nFrameTime);
    if (nRet != 0) return ExtStatus::Forward(nRet);
    // Held to the end because info refers into the map and its player is called below.
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    auto it = m_streams.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == m_streams.m_mapSeqToPlayer.end()) return {ExtResult::kNoStream};
    const PlayInfo& info = it->second;
    // A stream that is no playback returns success and leaves *pnSeconds unwritten.
    if (!info.bPlayback) return {};
    if (info.nPlaybackMode == kModeByTime) {
        *pnSeconds = static_cast<uint32_t>(static_cast<uint64_t>(nFrameTime) - info.nStartTime);
        return {};
    }
    if (info.pPlayer == nullptr) {
        API_LOG("VORTA_GetRemotePlayedTime", kLogFailure, "[VORTA_EXT]GetRemotePlayedTime pLumoPlayer = NULL");
        return {ExtResult::kNoPlayer};
    }
    *pnSeconds = info.pPlayer->GetPlayedTimeEx() / 1000;
    return {};
}

// Turns an offset from the playback's start into an absolute seek that keeps the registered end
// time.
ExtStatus CPlaybackService::SetRemotePlayedTime(int32_t nPDLLHandle, int32_t nSeq, int32_t nSeconds)
{
    uint64_t nStart = 0, nEnd = 0;
    {
        // The times are copied out so that SeekRemote runs without this lock.
        nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
        auto it = m_streams.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
        if (it == m_streams.m_mapSeqToPlayer.end()) return {ExtResult::kNoStream};
        const PlayInfo& info = it->second;
        if (!info.bPlayback) return {};
        if (info.nPlaybackMode == kModeByFile) return {ExtResult::kWrongMode};
        if (info.nPlaybackMode != kModeByTime) return {ExtResult::kNoStream};
        nStart = info.nStartTime;
        nEnd = info.nEndTime;
    }
    // Widening through int64_t keeps the sign: with a start of 1000, -5 gives 995 after unsigned
    // wrap-around. The range is not checked here.
    return SeekRemote(nPDLLHandle, nSeq, nStart + static_cast<uint64_t>(static_cast<int64_t>(nSeconds)), nEnd,
                      kCoreTimeoutMs);
}
