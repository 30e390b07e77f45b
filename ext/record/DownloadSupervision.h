// A download's supervision: its timer and the phase that says what the timer's expiry means.
// Receiving: no data for the disconnect interval, the download is broken off; end armed: the end
// block came 3 s ago (or, for a cascaded camera whose platform sends no end block, its last block),
// the download has finished; paused by the application: the timer does not run; ended: its end has
// been reported, the stop follows. The phase alone decides, never the interval the timer was armed
// with: the disconnect interval may be 3 s itself, or change while a download is stalled.
#pragma once

#include <cstdint>

#include <nxo/DRefObj.h>
#include <nxo/DTimerMgr.h>

#include "core/PlayInfo.h"
#include "core/TimerService.h"

// End of a download: its timer runs this long after the end block (or after silence for "@" ids).
constexpr uint32_t kDownloadEndMs = 3000;

enum class DownloadPhase { kReceiving, kEndArmed, kPaused, kEnded };

class CDownloadSupervision {
public:
    CDownloadSupervision() = default;
    CDownloadSupervision(const CDownloadSupervision&) = delete;
    CDownloadSupervision& operator=(const CDownloadSupervision&) = delete;
    ~CDownloadSupervision() { Reset(); }

    // What an expiry of the timer reports.
    enum class EExpiry { kNothing, kSilent, kFinished };

    // Creates the timer firing into pHandler and starts it with the disconnect interval (receiving).
    // Without a timer manager the download is not supervised.
    void Start(CTimerService& timers, nxo::DTimerHandler* pHandler, uint32_t nDisconnectMs);
    // A block with data: the download is alive for the disconnect interval; for a cascaded camera
    // (bArmsEnd) every block arms the end instead. Data after an end block do not undo that end.
    void OnData(bool bArmsEnd, uint32_t nDisconnectMs);
    // The end block came: the download finishes 3 s from now (from its resume when it is paused).
    // False when its end was reported already.
    bool ArmEnd();
    // The application paused the download: the timer stands still.
    void Pause();
    // The application resumed it: supervision goes on, towards the end when the stream ended during
    // the pause.
    void Resume(bool bStreamEnded, uint32_t nDisconnectMs);
    // The timer fired: what to report. Anything but kNothing ends the supervision (the timer stands
    // still and later expiries report nothing).
    EExpiry Expire();

    DownloadPhase Phase() const { return m_ePhase; }
    uint32_t TimerId() const { return m_nTimerId; }
    // The interval the timer was last armed with (logged at its expiry).
    uint32_t Interval() const { return m_nInterval; }
    // Destroys the timer; the handler reference goes with it.
    void Reset();

private:
    void Restart(uint32_t nMs);

    CTimerService* m_pTimers = nullptr;
    nxo::DRefPtr<nxo::DTimerHandler> m_pHandler;
    uint32_t m_nTimerId = kNoTimer;
    uint32_t m_nInterval = 0;
    DownloadPhase m_ePhase = DownloadPhase::kReceiving;
};
