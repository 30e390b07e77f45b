#pragma once
#include <cstdint>
#include <memory>

#include <nxo/DRefObj.h>
#include <nxo/nxo_export.h>

namespace nxo {

// Receives the firings of the timers created for it.
class NXO_API DTimerHandler : public virtual DRefObj {
public:
    virtual void OnTimer(uint32_t nTimerId) = 0;
};

constexpr uint32_t kInvalidTimerId = 0xFFFFFFFF;

// Periodic timers fired by ONE thread of the manager, on the process-wide clock (GetClock()).
//
// - CreateTimer takes a reference on the handler, held while the timer exists; the firing thread
//   holds another one while the callback runs, so a handler may be released by its owner at any time
//   (its destructor then runs on whichever thread drops the last reference, possibly the timer thread).
// - PauseTimer and DestroyTimer never wait for a callback that is already running (callers may hold
//   locks that callbacks take). Once they return, that timer does not fire again; a firing already
//   under way runs to its end.
// - Callbacks may create, start, pause or destroy any timer, including their own.
// - A timer that fell behind (a busy callback, a large manual clock step) fires once, and its next
//   firing is the next whole period after the current time, so firings are never queued up.
// - Timers due at the same moment fire in id order. No lock of the manager is held while a
//   callback runs, so callbacks may take any lock; a slow callback delays the other timers.
// - Tests: install a DManualClock with SetClock, Advance it, then WaitIdleForTest to know that
//   every callback due by then has run.
class NXO_API DTimerMgr {
public:
    // Starts the firing thread.
    DTimerMgr();
    // Stops and joins the firing thread, then releases the handlers of the timers left.
    // Must not be called from a timer callback of this manager (that would wait for itself): it is
    // a programming error and aborts the process with a log line.
    ~DTimerMgr();
    DTimerMgr(const DTimerMgr&) = delete;
    DTimerMgr& operator=(const DTimerMgr&) = delete;

    // Creates a stopped timer. Returns its id (never 0 nor kInvalidTimerId; ids count upwards and
    // are reused only after the 32-bit range wraps), or 0 for a null handler or a manager without
    // a running thread.
    uint32_t CreateTimer(DTimerHandler* pHandler);
    // (Re)starts the timer with a period of nIntervalMs (> 0): the first firing is nIntervalMs after
    // now, then every nIntervalMs. Starting a running timer restarts its period.
    // False for an unknown id or an interval of 0.
    bool StartTimer(uint32_t nTimerId, uint32_t nIntervalMs);
    // Stops the timer; StartTimer runs it again. False for an unknown id.
    bool PauseTimer(uint32_t nTimerId);
    // Removes the timer and drops its handler reference (after the manager's lock is released, so a
    // handler destructor may use the manager). False for an unknown id.
    bool DestroyTimer(uint32_t nTimerId);

    // For tests driving a DManualClock: returns true once the firing thread has fired every timer
    // that is due at the clock's time of this call (and their callbacks have returned).
    // False on timeout (nTimeoutMs of real time) or when called from a timer callback of this manager.
    bool WaitIdleForTest(uint32_t nTimeoutMs = 10000);

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace nxo
