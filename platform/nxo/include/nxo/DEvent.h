#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <nxo/nxo_export.h>

namespace nxo {

constexpr uint32_t kWaitInfinite = 0xFFFFFFFF;

// Event flag with Windows-like semantics.
// Auto-reset (the default): Set releases exactly one waiter (or the next one to wait) and the event
// returns to unsignalled. Manual-reset: Set releases every waiter and stays signalled until Reset.
// Wait timeouts are measured on the real steady clock (never on the replaceable timer clock).
class NXO_API DEvent {
public:
    explicit DEvent(bool bManualReset = false, bool bInitialState = false);
    DEvent(const DEvent&) = delete;
    DEvent& operator=(const DEvent&) = delete;

    void Set();
    void Reset();
    // Waits until signalled or nTimeoutMs elapsed (kWaitInfinite: no limit; 0: just test).
    // Returns true when signalled, false on timeout.
    bool Wait(uint32_t nTimeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    const bool m_bManualReset;
    bool m_bSignalled;
};

}  // namespace nxo
