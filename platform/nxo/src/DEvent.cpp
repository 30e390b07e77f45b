#include <nxo/DEvent.h>

#include <chrono>

namespace nxo {

DEvent::DEvent(bool bManualReset, bool bInitialState) : m_bManualReset(bManualReset), m_bSignalled(bInitialState) {}

void DEvent::Set()
{
    // Notifying under the lock lets a woken waiter destroy the event as soon as Wait returns
    // (the usual pattern for an event on the waiter's stack).
    std::lock_guard<std::mutex> lk(m_mutex);
    m_bSignalled = true;
    // An auto-reset event frees one waiter; the others would only find it taken again.
    if (m_bManualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void DEvent::Reset()
{
    std::lock_guard<std::mutex> lk(m_mutex);
    m_bSignalled = false;
}

bool DEvent::Wait(uint32_t nTimeoutMs)
{
    std::unique_lock<std::mutex> lk(m_mutex);
    auto signalled = [this] { return m_bSignalled; };
    if (nTimeoutMs == kWaitInfinite)
        m_cond.wait(lk, signalled);
    else if (!m_cond.wait_for(lk, std::chrono::milliseconds(nTimeoutMs), signalled))
        return false;
    if (!m_bManualReset) m_bSignalled = false;
    return true;
}

}  // namespace nxo
