// A few delivery threads serve every stream: a queue of streams ordered by when their next block is
// due on the core's clock. A stream is in the queue at most once (a generation number drops stale
// entries), so 400 streams cost 400 queue entries, not 400 threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace vcore {

class Stream;

class DeliveryPool {
public:
    static DeliveryPool& Instance();
    ~DeliveryPool();

    // Starts the threads on first use; the count is fixed from then on.
    void EnsureStarted(int threads);
    void Push(int64_t due, uint64_t gen, std::shared_ptr<Stream> stream);
    // As Push, but not before delayMs of real time (a new stream's first block: the opener has
    // time to register it, as a network round trip would give it).
    void PushDelayed(int32_t delayMs, int64_t due, uint64_t gen, std::shared_ptr<Stream> stream);
    void Notify();  // the clock changed

private:
    struct Entry {
        int64_t due;
        uint64_t order;
        uint64_t gen;
        std::shared_ptr<Stream> stream;
        bool operator>(const Entry& o) const { return due != o.due ? due > o.due : order > o.order; }
    };
    void Worker();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> m_queue;
    std::deque<std::pair<std::chrono::steady_clock::time_point, Entry>> m_delayed;  // in time order
    std::vector<std::thread> m_threads;
    uint64_t m_nOrder = 0;
    bool m_bStop = false;
};

}  // namespace vcore
