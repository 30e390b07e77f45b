#include <nxo/DTimerMgr.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <nxo/DClock.h>
#include <nxo/DPrintLog.h>

#include "ClockListeners.h"

namespace nxo {

namespace {
constexpr uint64_t kNotWaiting = 0;
constexpr uint64_t kWaitForever = std::numeric_limits<uint64_t>::max();
}  // namespace

struct DTimerMgr::Impl final : detail::ClockListener {
    struct Timer {
        DRefPtr<DTimerHandler> handler;
        bool active = false;
        uint32_t interval = 0;
        uint64_t due = 0;
    };

    std::mutex mu;
    std::condition_variable wakeCv;
    std::condition_variable idleCv;
    std::map<uint32_t, Timer> timers;
    std::set<std::pair<uint64_t, uint32_t>> schedule;  // (due, id) of the active timers
    uint32_t lastId = 0;
    bool stop = false;
    bool threadOk = false;
    // Bumped by whatever may make the thread's current wait too long (clock change, earlier timer).
    uint64_t wakeSeq = 0;
    // The due time the thread sleeps towards; kNotWaiting while it scans or runs a callback (it
    // rescans afterwards anyway), kWaitForever with nothing scheduled.
    uint64_t waitingFor = kNotWaiting;
    uint64_t idleRequested = 0;
    uint64_t idleServed = 0;
    std::thread thread;
    std::thread::id threadId;
    std::shared_ptr<DClock> clock;  // the clock the due times refer to

    // The current time; when the process clock was replaced, first moves every active timer onto
    // the new clock with the time it had left, so a switch neither fires timers early nor strands them.
    uint64_t NowLocked()
    {
        std::shared_ptr<DClock> current = GetClock();
        if (current != clock) {
            if (clock) {
                const uint64_t oldNow = clock->NowMs();
                const uint64_t newNow = current->NowMs();
                schedule.clear();
                for (auto& [id, t] : timers) {
                    if (!t.active) continue;
                    t.due = newNow + (t.due > oldNow ? t.due - oldNow : 0);
                    schedule.insert({t.due, id});
                }
            }
            clock = std::move(current);
        }
        return clock->NowMs();
    }

    // Called by SetClock and DManualClock::Advance before they return, so the move onto a new
    // clock happens at the moment of the switch.
    void OnClockChanged() override
    {
        std::unique_lock<std::mutex> lk(mu);
        NowLocked();
        WakeLocked(std::move(lk));
    }

    void WakeLocked(std::unique_lock<std::mutex>)
    {
        ++wakeSeq;
        wakeCv.notify_all();
    }

    uint32_t NextId()
    {
        // Counting upwards makes an id come back only after the 32-bit range wrapped.
        do {
            ++lastId;
        } while (lastId == 0 || lastId == kInvalidTimerId || timers.count(lastId));
        return lastId;
    }

    void Unschedule(uint32_t id, Timer& t)
    {
        if (t.active) schedule.erase({t.due, id});
        t.active = false;
    }

    void Run();
};

void DTimerMgr::Impl::Run()
{
    std::unique_lock<std::mutex> lk(mu);
    while (!stop) {
        const uint64_t scanRequest = idleRequested;
        const uint64_t seenWake = wakeSeq;
        const uint64_t now = NowLocked();
        if (!schedule.empty() && schedule.begin()->first <= now) {
            const uint32_t id = schedule.begin()->second;
            Timer& t = timers[id];
            // The schedule's node is moved to the new due time, not freed and made again: a firing
            // allocates nothing.
            auto node = schedule.extract(schedule.begin());
            // Missed periods are skipped: the next firing is the first whole period after now.
            const uint64_t periods = (now - t.due) / t.interval + 1;
            t.due += periods * t.interval;
            node.value() = {t.due, id};
            schedule.insert(std::move(node));
            DRefPtr<DTimerHandler> handler = t.handler;
            lk.unlock();
            handler->OnTimer(id);
            handler.reset();  // may delete the handler: outside the lock
            lk.lock();
            continue;
        }
        idleServed = scanRequest;
        idleCv.notify_all();
        auto woken = [&] { return stop || wakeSeq != seenWake; };
        if (schedule.empty()) {
            waitingFor = kWaitForever;
            wakeCv.wait(lk, woken);
        } else {
            // With a manual clock this real-time wait is only an upper bound; Advance wakes us.
            waitingFor = schedule.begin()->first;
            wakeCv.wait_for(lk, std::chrono::milliseconds(waitingFor - now), woken);
        }
        waitingFor = kNotWaiting;
    }
    idleCv.notify_all();
}

DTimerMgr::DTimerMgr() : m_impl(std::make_shared<Impl>())
{
    Impl* impl = m_impl.get();
    try {
        impl->thread = std::thread([impl] { impl->Run(); });
        impl->threadId = impl->thread.get_id();
        impl->threadOk = true;
    } catch (const std::system_error&) {
        DPrintLog::Instance().Log("DTimerMgr", __LINE__, "DTimerMgr::DTimerMgr", "", kLogError,
                                  "cannot start the timer thread");
        return;
    }
    detail::AddClockListener(impl);
}

DTimerMgr::~DTimerMgr()
{
    Impl* impl = m_impl.get();
    if (!impl->threadOk) return;
    if (std::this_thread::get_id() == impl->threadId) {
        DPrintLog::Instance().Log("DTimerMgr", __LINE__, "DTimerMgr::~DTimerMgr", "", kLogError,
                                  "timer manager destroyed from its own timer callback");
        std::abort();
    }
    detail::RemoveClockListener(impl);
    {
        std::lock_guard<std::mutex> lk(impl->mu);
        impl->stop = true;
    }
    impl->wakeCv.notify_all();
    impl->thread.join();
    // Handler destructors run here, without the manager's lock.
    std::map<uint32_t, Impl::Timer> left;
    {
        std::lock_guard<std::mutex> lk(impl->mu);
        left.swap(impl->timers);
        impl->schedule.clear();
    }
}

uint32_t DTimerMgr::CreateTimer(DTimerHandler* pHandler)
{
    if (!pHandler) return 0;
    std::lock_guard<std::mutex> lk(m_impl->mu);
    if (!m_impl->threadOk || m_impl->stop) return 0;
    const uint32_t id = m_impl->NextId();
    m_impl->timers[id].handler = pHandler;
    return id;
}

bool DTimerMgr::StartTimer(uint32_t nTimerId, uint32_t nIntervalMs)
{
    if (nIntervalMs == 0) return false;
    std::unique_lock<std::mutex> lk(m_impl->mu);
    auto it = m_impl->timers.find(nTimerId);
    if (it == m_impl->timers.end()) return false;
    const uint64_t now = m_impl->NowLocked();
    Impl::Timer& t = it->second;
    m_impl->Unschedule(nTimerId, t);
    t.active = true;
    t.interval = nIntervalMs;
    t.due = now + nIntervalMs;
    m_impl->schedule.insert({t.due, nTimerId});
    // The media path restarts timers for every frame: wake the thread only when it would sleep
    // past this timer.
    if (m_impl->waitingFor != kNotWaiting && t.due < m_impl->waitingFor) m_impl->WakeLocked(std::move(lk));
    return true;
}

bool DTimerMgr::PauseTimer(uint32_t nTimerId)
{
    std::lock_guard<std::mutex> lk(m_impl->mu);
    auto it = m_impl->timers.find(nTimerId);
    if (it == m_impl->timers.end()) return false;
    m_impl->Unschedule(nTimerId, it->second);
    return true;
}

bool DTimerMgr::DestroyTimer(uint32_t nTimerId)
{
    DRefPtr<DTimerHandler> handler;  // released after the lock
    std::lock_guard<std::mutex> lk(m_impl->mu);
    auto it = m_impl->timers.find(nTimerId);
    if (it == m_impl->timers.end()) return false;
    m_impl->Unschedule(nTimerId, it->second);
    handler = std::move(it->second.handler);
    m_impl->timers.erase(it);
    return true;
}

bool DTimerMgr::WaitIdleForTest(uint32_t nTimeoutMs)
{
    std::unique_lock<std::mutex> lk(m_impl->mu);
    if (!m_impl->threadOk || std::this_thread::get_id() == m_impl->threadId) return false;
    const uint64_t request = ++m_impl->idleRequested;
    ++m_impl->wakeSeq;
    m_impl->wakeCv.notify_all();
    return m_impl->idleCv.wait_for(lk, std::chrono::milliseconds(nTimeoutMs), [&] {
        return m_impl->idleServed >= request || m_impl->stop;
    }) && m_impl->idleServed >= request;
}

}  // namespace nxo
