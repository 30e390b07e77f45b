/*
 * Serves the time from the system clock or from a manual value, both guarded by one mutex. Each
 * change of mode or time releases that mutex before calling the listener, so the listener may read
 * the clock itself.
 */
#include "Clock.h"

#include <chrono>

namespace vcore {

Clock& Clock::Instance()
{
    static Clock clock;
    return clock;
}

int64_t Clock::NowMs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bManual) return m_nManualMs;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Clock::IsManual() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bManual;
}

void Clock::UseManual(int64_t startMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bManual = true;
        m_nManualMs = startMs;
    }
    Notify();
}

void Clock::Advance(int64_t ms)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // While system time is in use this has no visible effect, and UseManual later overwrites
        // the value.
        m_nManualMs += ms;
    }
    Notify();
}

void Clock::UseSystem()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bManual = false;
    }
    Notify();
}

void Clock::SetChangeListener(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fnChanged = std::move(fn);
}

void Clock::Notify()
{
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Called from a copy, so SetChangeListener can replace the function meanwhile.
        fn = m_fnChanged;
    }
    if (fn) fn();
}

}  // namespace vcore
