#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include <nxo/nxo_export.h>

namespace nxo {

// Monotonic millisecond clock the timers run on. The process has one current clock (SetClock);
// by default it is the real steady clock.
class NXO_API DClock {
public:
    virtual ~DClock();
    virtual uint64_t NowMs() = 0;
};

// A clock that moves only when told to. Advance wakes every timer manager so that timers due at the
// new time fire promptly; it returns without waiting for their callbacks (use
// DTimerMgr::WaitIdleForTest for that), so it may be called from any thread, even a timer callback.
class NXO_API DManualClock : public DClock {
public:
    explicit DManualClock(uint64_t nStartMs = 0);
    uint64_t NowMs() override;
    void Advance(uint64_t nMs);

private:
    std::atomic<uint64_t> m_nNowMs;
};

// Installs the process-wide clock; null restores the real steady clock. Timer managers that exist
// are woken and continue on the new clock: each running timer keeps the time it had left (a timer
// 2 s from firing fires 2 s after the switch, on the new clock). Thread-safe.
NXO_API void SetClock(std::shared_ptr<DClock> clock);
// The current process-wide clock (never null).
NXO_API std::shared_ptr<DClock> GetClock();

}  // namespace nxo
