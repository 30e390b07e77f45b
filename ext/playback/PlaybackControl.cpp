// The player side of pause, resume and speed, shared by remote and local playback.
#include "core/ExtLog.h"
#include "LumoPlayer.h"
#include "core/PDLLVortaExt.h"
#include "playback/PlaybackService.h"

namespace {

// The player's speed steps double or halve: only powers of two are reached from normal (8).
bool IsSpeedStep(int32_t nSpeed)
{
    return nSpeed > 0 && (nSpeed & (nSpeed - 1)) == 0;
}

// Steps the player from speed step nFrom to nTo; both are speed steps, so the loop ends.
void StepPlayerSpeed(CLumoPlayer* pPlayer, int32_t nFrom, int32_t nTo)
{
    for (int32_t nStep = IsSpeedStep(nFrom) ? nFrom : 8; nStep != nTo;) {
        if (nStep < nTo) {
            pPlayer->fast();
            nStep *= 2;
        } else {
            pPlayer->slow();
            nStep /= 2;
        }
    }
}

}  // namespace

ExtStatus CPlaybackService::LocalPause(int32_t nPDLLHandle, int32_t nSeq, bool bPause)
{
    // The player calls are made under the registry lock: none of them waits for the player's
    // threads, and a stop on another thread cannot delete the player in between.
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    auto it = m_streams.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == m_streams.m_mapSeqToPlayer.end()) return {ExtResult::kNoStream};
    PlayInfo& info = it->second;
    // A paused stream is not supervised; a resumed remote one is again from now on. A local file
    // gets no data from the core, so it never has a media data timer.
    info.timer.Reset();
    if (!bPause && !info.bLocal) {
        info.timer = CTimerLease(m_platform.timers, m_streams.CreateMediaDataTimer());
        m_platform.timers.Start(info.timer.Id(), m_streams.m_IntervalTime.load());
    }
    if (info.nPort == kNoPort || info.pPlayer == nullptr) return {ExtResult::kNoStream};
    info.pPlayer->Pause(bPause ? 1 : 0);
    return {};
}

ExtStatus CPlaybackService::LocalSpeedStep(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, uint32_t nDirection)
{
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    auto it = m_streams.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == m_streams.m_mapSeqToPlayer.end() || it->second.nPort == kNoPort || it->second.pPlayer == nullptr)
        return {ExtResult::kNoStream};
    if (!IsSpeedStep(nSpeed)) {
        OBJ_LOG("LocalSpeedStep", kLogFailure, "[VORTA_EXT]speed %d is no speed step, nSeq = %d", nSpeed, nSeq);
        return {ExtResult::kUnsupported};
    }
    PlayInfo& info = it->second;
    CLumoPlayer* pPlayer = info.pPlayer;
    pPlayer->SetPlayDirection(static_cast<int32_t>(nDirection));
    pPlayer->Pause(0);
    StepPlayerSpeed(pPlayer, info.nSpeed, nSpeed);
    info.nSpeed = nSpeed;
    info.nDirection = nDirection;
    return {};
}

bool CPlaybackService::IsLocal(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    auto it = m_streams.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    return it != m_streams.m_mapSeqToPlayer.end() && it->second.bLocal;
}

void CPlaybackService::SetStreamDataCallback(int32_t nPDLLHandle, int32_t nSeq, VORTA_StreamDataCallback fn,
                                             void* pUser)
{
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    auto it = m_streams.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == m_streams.m_mapSeqToPlayer.end()) return;
    it->second.pfnStreamData = fn;
    it->second.pStreamUser = pUser;
}

ExtStatus CPlaybackService::SeekRemote(int32_t nPDLLHandle, int32_t nSeq, uint64_t nSeekTime, uint64_t nEndTime,
                                       int32_t nTimeout)
{
    CLumoPlayer* pOld = nullptr;
    int nRet;
    {
        // Under the registry lock no block is fed meanwhile: every block after the seek goes to the
        // new player. The core's seek returns at once, also while a media data callback waits here.
        nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
        nRet = m_platform.core.SeekRecordStreamBySeq(nPDLLHandle, nSeq, nSeekTime, nEndTime, nTimeout);
        auto it = m_streams.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
        if (nRet != 0 || it == m_streams.m_mapSeqToPlayer.end() || it->second.pPlayer == nullptr)
            return ExtStatus::Forward(nRet);
        PlayInfo& info = it->second;
        pOld = info.pPlayer;
        if (info.ivs.Shown()) pOld->setIVSCallBack(nullptr, nullptr);
        // The same port and provider type; the next frame opens it as the first one did, without a
        // second first-frame report. Direction, speed, volume and colour carry over.
        CLumoPlayer* pNew = m_platform.players.Create(static_cast<int32_t>(info.nPort), info.nProviderType);
        info.pPlayer = pNew;
        info.bWaitHeader = 1;
        pNew->SetPlayDirection(static_cast<int32_t>(info.nDirection));
        StepPlayerSpeed(pNew, 8, IsSpeedStep(info.nSpeed) ? info.nSpeed : 8);
        pNew->setVolume(pOld->getVolume());
        int32_t c[4] = {0, 0, 0, 0};
        if (pOld->getColor(0, &c[0], &c[1], &c[2], &c[3]) != 0) pNew->setColor(0, c[0], c[1], c[2], c[3]);
    }
    // Stopping waits for the player's threads, whose callbacks may call exports: outside the lock.
    pOld->stop();
    pOld->closeStream();
    delete pOld;
    return {};
}
