/*
 * Holds one process-wide clock and a list of listeners, each behind its own mutex. Replacing the
 * clock or stepping a manual one first stores the new state, then calls the listeners on the
 * calling thread, so a listener that reads the clock sees the change. Until a clock is installed,
 * the real one serves.
 */
#include <nxo/DClock.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "ClockListeners.h"

namespace nxo {
namespace {

class SteadyClock : public DClock {
public:
    uint64_t NowMs() override
    {
        using namespace std::chrono;
        return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
};

std::shared_ptr<DClock> RealClock()
{
    static const auto* clock = new std::shared_ptr<DClock>(std::make_shared<SteadyClock>());
    return *clock;
}

std::mutex& ClockMutex()
{
    static std::mutex m;
    return m;
}

// The process-wide objects are never destroyed, so timer managers in static objects may still use
// them while the process exits.
std::shared_ptr<DClock>& CurrentClock()
{
    static auto* clock = new std::shared_ptr<DClock>(RealClock());
    return *clock;
}

// Notification holds this mutex while calling listeners, so removal waits for a call under way.
std::mutex& ListenerMutex()
{
    static std::mutex m;
    return m;
}

std::vector<detail::ClockListener*>& Listeners()
{
    static auto* v = new std::vector<detail::ClockListener*>;
    return *v;
}

}  // namespace

namespace detail {

void AddClockListener(ClockListener* listener)
{
    std::lock_guard<std::mutex> lk(ListenerMutex());
    Listeners().push_back(listener);
}

void RemoveClockListener(ClockListener* listener)
{
    std::lock_guard<std::mutex> lk(ListenerMutex());
    auto& v = Listeners();
    // Drops every registration of this listener; an unknown one changes nothing.
    v.erase(std::remove(v.begin(), v.end(), listener), v.end());
}

void NotifyClockChanged()
{
    std::lock_guard<std::mutex> lk(ListenerMutex());
    // Listeners run with the list locked by a non-recursive mutex, so OnClockChanged must not add
    // or remove listeners or advance a clock.
    for (ClockListener* l : Listeners()) l->OnClockChanged();
}

}  // namespace detail

DClock::~DClock() = default;

DManualClock::DManualClock(uint64_t nStartMs) : m_nNowMs(nStartMs) {}

uint64_t DManualClock::NowMs()
{
    return m_nNowMs.load(std::memory_order_acquire);
}

void DManualClock::Advance(uint64_t nMs)
{
    m_nNowMs.fetch_add(nMs, std::memory_order_acq_rel);
    detail::NotifyClockChanged();
}

void SetClock(std::shared_ptr<DClock> clock)
{
    {
        std::lock_guard<std::mutex> lk(ClockMutex());
        CurrentClock() = clock ? std::move(clock) : RealClock();
    }
    // The clock mutex is released by now, so a listener can call GetClock without deadlock.
    detail::NotifyClockChanged();
}

std::shared_ptr<DClock> GetClock()
{
    // The copy made under the lock keeps the clock alive if SetClock replaces it later.
    std::lock_guard<std::mutex> lk(ClockMutex());
    return CurrentClock();
}

}  // namespace nxo
