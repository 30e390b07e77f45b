// A download's supervision timer and phase.
#include "record/DownloadSupervision.h"

void CDownloadSupervision::Start(CTimerService& timers, nxo::DTimerHandler* pHandler, uint32_t nDisconnectMs)
{
    Reset();
    m_pTimers = &timers;
    m_pHandler = pHandler;
    m_nTimerId = timers.Create(pHandler);
    m_ePhase = DownloadPhase::kReceiving;
    Restart(nDisconnectMs);
}

void CDownloadSupervision::Restart(uint32_t nMs)
{
    if (m_pTimers != nullptr) m_pTimers->Restart(m_nTimerId, nMs);
    m_nInterval = nMs;
}

void CDownloadSupervision::OnData(bool bArmsEnd, uint32_t nDisconnectMs)
{
    if (m_ePhase == DownloadPhase::kPaused || m_ePhase == DownloadPhase::kEnded) return;
    if (bArmsEnd) {
        m_ePhase = DownloadPhase::kEndArmed;
        Restart(kDownloadEndMs);
    } else if (m_ePhase == DownloadPhase::kReceiving) {
        Restart(nDisconnectMs);
    }
}

bool CDownloadSupervision::ArmEnd()
{
    if (m_ePhase == DownloadPhase::kEnded) return false;
    // A paused download keeps its timer still; its resume arms the end (the stream has ended).
    if (m_ePhase == DownloadPhase::kPaused) {
        m_nInterval = kDownloadEndMs;
    } else {
        m_ePhase = DownloadPhase::kEndArmed;
        Restart(kDownloadEndMs);
    }
    return true;
}

void CDownloadSupervision::Pause()
{
    if (m_ePhase == DownloadPhase::kEnded) return;
    m_ePhase = DownloadPhase::kPaused;
    if (m_pTimers != nullptr) m_pTimers->Pause(m_nTimerId);
}

void CDownloadSupervision::Resume(bool bStreamEnded, uint32_t nDisconnectMs)
{
    if (m_ePhase != DownloadPhase::kPaused) return;
    m_ePhase = bStreamEnded ? DownloadPhase::kEndArmed : DownloadPhase::kReceiving;
    Restart(bStreamEnded ? kDownloadEndMs : nDisconnectMs);
}

CDownloadSupervision::EExpiry CDownloadSupervision::Expire()
{
    // A pause or an end already reported: an expiry that raced with them reports nothing.
    if (m_ePhase == DownloadPhase::kPaused || m_ePhase == DownloadPhase::kEnded) return EExpiry::kNothing;
    // A periodic timer: it must not report again while the stop that follows runs.
    if (m_pTimers != nullptr) m_pTimers->Pause(m_nTimerId);
    const bool bSilent = m_ePhase == DownloadPhase::kReceiving;
    m_ePhase = DownloadPhase::kEnded;
    return bSilent ? EExpiry::kSilent : EExpiry::kFinished;
}

void CDownloadSupervision::Reset()
{
    if (m_pTimers != nullptr) m_pTimers->Disarm(m_nTimerId);
    m_nTimerId = kNoTimer;
    m_pTimers = nullptr;
    m_pHandler = nullptr;
}
