// The timers of remote playback: every playback's 100 ms flow timer, each handle's position timer,
// and the one-shot speed restore after a backward speed change. All fire on the timer thread.
#include <array>
#include <utility>

#include "core/ExtLog.h"
#include "LumoPlayer.h"
#include "stream/MediaDataPath.h"
#include "core/PDLLVortaExt.h"
#include "playback/PlaybackService.h"
#include "Vorta_Core.h"

namespace {

// One position report gathered under the play registry lock, made after it is released.
struct PosReport {
    int32_t nSeq;
    uint32_t nPos;
    int32_t bEnd;
};
// No login has more streams than there are ports.
constexpr size_t kMaxReports = 400;
constexpr int32_t kCoreTimeoutMs = 10000;

// Position of one playback and whether it is at its end; false for a stream that has no player.
bool PositionOf(const SeqKey& key, const PlayInfo& info, uint64_t& nPos, int32_t& bEnd)
{
    nPos = 0;
    bEnd = 0;
    if (info.bLocal) {
        if (info.pPlayer == nullptr) return false;
        nPos = info.pPlayer->GetPlayedTimeEx() / 1000;
        // The file's length runs to the end of its last picture, which begins up to a second earlier:
        // the last picture on screen is the end too.
        bEnd = nPos >= info.pPlayer->GetFileTime() || info.pPlayer->getPlayPos() >= 1.0 ? 1 : 0;
        return true;
    }
    int64_t nFrameTime = 0;
    if (VORTA_GetFrameTime(key.nPDLLHandle, key.nSeq, &nFrameTime) == 0 && nFrameTime > 0) {
        nPos = static_cast<uint64_t>(nFrameTime);
    }
    bEnd = info.nEndTime - nPos <= 2 ? 1 : 0;
    nPos = nPos > info.nStartTime ? nPos - info.nStartTime : 0;
    return true;
}

}  // namespace

void CPlaybackTimerHandler::OnTimer(uint32_t nTimerId)
{
    m_pService->OnPlaybackTimer(nTimerId);
}

void CResumePlaybackSpeedHandler::OnTimer(uint32_t nTimerId)
{
    m_pService->OnResumeSpeedTimer(nTimerId);
}

void CPlaybackService::AddFlow(const SeqKey& key)
{
    auto pRecord = std::make_unique<PlaybackTimerRecord>();
    pRecord->nPDLLHandle = key.nPDLLHandle;
    pRecord->bEnabled = 1;
    pRecord->pHandler = new CPlaybackTimerHandler(this);
    pRecord->nFlowTimerId = m_platform.timers.Create(pRecord->pHandler.get());
    m_platform.timers.Start(pRecord->nFlowTimerId, kFlowTimerMs);
    std::unique_ptr<PlaybackTimerRecord> pOld;
    {
        nxo::DMutexGuard guard(m_mtxPlaybackInfo);
        std::swap(m_mapPlaybackInfo[key], pRecord);
        pOld = std::move(pRecord);
    }
    // A core SDK that hands out a seq again: the record it replaces must not keep its timer.
    if (pOld) m_platform.timers.Disarm(pOld->nFlowTimerId);
}

void CPlaybackService::RemoveFlow(const SeqKey& key)
{
    std::unique_ptr<PlaybackTimerRecord> pRecord;
    {
        nxo::DMutexGuard guard(m_mtxPlaybackInfo);
        auto it = m_mapPlaybackInfo.find(key);
        if (it == m_mapPlaybackInfo.end()) return;
        pRecord = std::move(it->second);
        m_mapPlaybackInfo.erase(it);
    }
    m_platform.timers.Disarm(pRecord->nFlowTimerId);
}

void CPlaybackService::ClearPositionRecords()
{
    nxo::DMutexGuard guard(m_mtxPBCBInfo);
    for (auto& entry : m_mapPBCBInfo) m_platform.timers.Disarm(entry.second->nPosTimerId);
    m_mapPBCBInfo.clear();
}

void CPlaybackService::ClearFlowRecords()
{
    nxo::DMutexGuard guard(m_mtxPlaybackInfo);
    for (auto& entry : m_mapPlaybackInfo) m_platform.timers.Disarm(entry.second->nFlowTimerId);
    m_mapPlaybackInfo.clear();
}

void CPlaybackService::ClearResumeSpeedRecords()
{
    nxo::DMutexGuard guard(m_mtxResumeSpeed);
    for (auto& entry : m_mapResumeSpeed) {
        uint32_t id = entry.first;
        m_platform.timers.Disarm(id);
    }
    m_mapResumeSpeed.clear();
}

void CPlaybackService::OnPlaybackTimer(uint32_t nTimerId)
{
    // Position reports. The reports are gathered under the play registry lock and made after it is
    // released, so a callback may stop a playback (whose core close waits for a media data callback
    // that takes that lock). The position record lock stays held while the callback runs.
    {
        nxo::DMutexGuard guard(m_mtxPBCBInfo);
        PlaybackTimerRecord* pRecord = nullptr;
        for (auto& entry : m_mapPBCBInfo) {
            if (entry.second->nPosTimerId == nTimerId) {
                pRecord = entry.second.get();
                break;
            }
        }
        if (pRecord != nullptr) {
            const int32_t h = pRecord->nPDLLHandle;
            std::array<PosReport, kMaxReports> reports;
            size_t nReports = 0;
            {
                nxo::DMutexGuard playGuard(m_streams.m_mtxSeqToPlayer);
                for (auto it = m_streams.m_mapSeqToPlayer.lower_bound(SeqKey{h, INT32_MIN});
                     it != m_streams.m_mapSeqToPlayer.end() && it->first.nPDLLHandle == h && nReports < kMaxReports;
                     ++it) {
                    PlayInfo& info = it->second;
                    if (!info.bPlayback) continue;
                    uint64_t nPos = 0;
                    int32_t bEnd = 0;
                    if (!PositionOf(it->first, info, nPos, bEnd)) continue;
                    // A position is told once, and again when it turns out to be the end.
                    if (nPos == info.nLastPos && (bEnd == 0 || info.bLastPosEnd)) continue;
                    info.nLastPos = nPos;
                    info.bLastPosEnd = bEnd != 0;
                    reports[nReports++] = {it->first.nSeq, static_cast<uint32_t>(nPos), bEnd};
                }
            }
            for (size_t i = 0; i < nReports; ++i) {
                // The callback may have replaced or removed its own record.
                auto it = m_mapPBCBInfo.find(h);
                if (it == m_mapPBCBInfo.end() || it->second->nPosTimerId != nTimerId || it->second->fnPos == nullptr)
                    break;
                it->second->fnPos(h, reports[i].nSeq, reports[i].nPos, reports[i].bEnd, it->second->pUser);
            }
        }
    }
    // Flow control of the playback whose flow timer this is. The core pause and resume return at
    // once, also while a media data callback of the stream is running.
    nxo::DMutexGuard guard(m_mtxPlaybackInfo);
    for (auto& entry : m_mapPlaybackInfo) {
        const PlaybackTimerRecord& record = *entry.second;
        if (record.nFlowTimerId != nTimerId || !record.bEnabled) continue;
        nxo::DMutexGuard playGuard(m_streams.m_mtxSeqToPlayer);
        auto it = m_streams.m_mapSeqToPlayer.find(entry.first);
        if (it != m_streams.m_mapSeqToPlayer.end()) {
            FlowControl(record.nPDLLHandle, static_cast<int32_t>(it->second.nSeq), &it->second, 0);
        }
        break;
    }
}

void CPlaybackService::OnResumeSpeedTimer(uint32_t nTimerId)
{
    std::unique_ptr<ResumeSpeedRecord> pRecord;
    {
        nxo::DMutexGuard guard(m_mtxResumeSpeed);
        auto it = m_mapResumeSpeed.find(nTimerId);
        if (it == m_mapResumeSpeed.end()) return;
        pRecord = std::move(it->second);
        m_mapResumeSpeed.erase(it);
    }
    m_platform.core.SetRecordStreamSpeed(pRecord->nPDLLHandle, pRecord->nSeq, pRecord->nSpeed, kCoreTimeoutMs);
    uint32_t id = nTimerId;
    m_platform.timers.Disarm(id);
}

void CPlaybackService::ScheduleSpeedRestore(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed)
{
    auto pRecord = std::make_unique<ResumeSpeedRecord>();
    pRecord->nPDLLHandle = nPDLLHandle;
    pRecord->nSeq = nSeq;
    pRecord->nSpeed = nSpeed;
    pRecord->pHandler = new CResumePlaybackSpeedHandler(this);
    const uint32_t nTimerId = m_platform.timers.Create(pRecord->pHandler.get());
    if (nTimerId == kNoTimer) return;
    nxo::DMutexGuard guard(m_mtxResumeSpeed);
    m_mapResumeSpeed[nTimerId] = std::move(pRecord);
    m_platform.timers.Start(nTimerId, kResumeSpeedMs);
}

ExtStatus CPlaybackService::SetPositionCallback(int32_t nPDLLHandle, VORTA_PlaybackPosCallback fnPos, void* pUser,
                                                uint32_t nPeriodMs)
{
    if (fnPos != nullptr && nPeriodMs == 0) return {ExtResult::kBadArgument};
    nxo::DMutexGuard guard(m_mtxPBCBInfo);
    auto it = m_mapPBCBInfo.find(nPDLLHandle);
    if (fnPos == nullptr) {
        if (it != m_mapPBCBInfo.end()) {
            m_platform.timers.Disarm(it->second->nPosTimerId);
            m_mapPBCBInfo.erase(it);
        }
        return {};
    }
    if (it != m_mapPBCBInfo.end()) {
        PlaybackTimerRecord& record = *it->second;
        m_platform.timers.Pause(record.nPosTimerId);
        record.fnPos = fnPos;
        record.pUser = pUser;
        m_platform.timers.Start(record.nPosTimerId, nPeriodMs);
        return {};
    }
    auto pRecord = std::make_unique<PlaybackTimerRecord>();
    pRecord->nPDLLHandle = nPDLLHandle;
    pRecord->fnPos = fnPos;
    pRecord->pUser = pUser;
    pRecord->pHandler = new CPlaybackTimerHandler(this);
    pRecord->nPosTimerId = m_platform.timers.Create(pRecord->pHandler.get());
    m_platform.timers.Start(pRecord->nPosTimerId, nPeriodMs);
    m_mapPBCBInfo[nPDLLHandle] = std::move(pRecord);
    return {};
}
