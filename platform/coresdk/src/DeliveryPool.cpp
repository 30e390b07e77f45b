/*
 * Runs streams on a small set of worker threads, in order of due time on the core's clock. Streams
 * enter through Push, or through PushDelayed, which first holds them back for a span of real time;
 * workers move them on to the main queue, take the earliest due entry and run its stream with the
 * mutex released. One mutex guards both queues and the stop flag, and one condition variable wakes
 * workers for new entries, clock changes and shutdown.
 */
#include "DeliveryPool.h"

#include <chrono>

#include "Clock.h"
#include "Stream.h"

namespace vcore {

DeliveryPool& DeliveryPool::Instance()
{
    static DeliveryPool pool;
    return pool;
}

DeliveryPool::~DeliveryPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
        while (!m_queue.empty()) m_queue.pop();
        m_delayed.clear();
    }
    // Notified and joined with the mutex released, since a waiting worker must retake it to see
    // the stop flag and leave.
    m_cv.notify_all();
    for (auto& t : m_threads) t.join();
}

void DeliveryPool::EnsureStarted(int threads)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_threads.empty()) return;
    Clock::Instance().SetChangeListener([this] { Notify(); });
    for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { Worker(); });
}

void DeliveryPool::Push(int64_t due, uint64_t gen, std::shared_ptr<Stream> stream)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop) return;
        // The running order number breaks ties, so entries with the same due time leave in the
        // order they were pushed.
        m_queue.push(Entry{due, m_nOrder++, gen, std::move(stream)});
    }
    m_cv.notify_one();
}

void DeliveryPool::PushDelayed(int32_t delayMs, int64_t due, uint64_t gen, std::shared_ptr<Stream> stream)
{
    if (delayMs <= 0) return Push(due, gen, std::move(stream));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bStop) return;
        m_delayed.emplace_back(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs),
                               Entry{due, m_nOrder++, gen, std::move(stream)});
    }
    m_cv.notify_one();
}

void DeliveryPool::Notify()
{
    {
        // Taking the mutex, though nothing is changed, keeps the wake-up from falling between a
        // worker's clock check and its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_cv.notify_all();
}

void DeliveryPool::Worker()
{
    Clock& clock = Clock::Instance();
    std::unique_lock<std::mutex> lk(m_mutex);
    while (!m_bStop) {
        const auto steadyNow = std::chrono::steady_clock::now();
        while (!m_delayed.empty() && m_delayed.front().first <= steadyNow) {
            m_queue.push(std::move(m_delayed.front().second));
            m_delayed.pop_front();
        }
        // Real time until the next delayed start, if any.
        const auto delayedWait =
            m_delayed.empty()
                ? std::chrono::milliseconds(1000)
                : std::chrono::duration_cast<std::chrono::milliseconds>(m_delayed.front().first - steadyNow) +
                      std::chrono::milliseconds(1);
        if (m_queue.empty()) {
            if (m_delayed.empty())
                m_cv.wait(lk);
            else
                m_cv.wait_for(lk, delayedWait);
            continue;
        }
        const int64_t now = clock.NowMs();
        const int64_t due = m_queue.top().due;
        // On a running clock the wait is capped at one second: a block due in 5000 ms is looked at
        // again after 1000, one due in 40 ms after 40.
        if (due > now) {
            // A manual clock moves only through Advance, which notifies.
            if (clock.IsManual() && m_delayed.empty())
                m_cv.wait(lk);
            else if (clock.IsManual())
                m_cv.wait_for(lk, delayedWait);
            else
                m_cv.wait_for(lk, std::min(std::chrono::milliseconds(std::min<int64_t>(due - now, 1000)), delayedWait));
            continue;
        }
        Entry e = m_queue.top();
        m_queue.pop();
        lk.unlock();
        e.stream->Run(e.gen);
        // Let go before relocking, so a last reference does not destroy the stream under the
        // pool's mutex.
        e.stream.reset();
        lk.lock();
    }
}

}  // namespace vcore
