#include <nxo/DMessageQueue.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace nxo {

DMessage::DMessage(int nMsgType) : m_nMsgType(nMsgType) {}
int DMessage::GetMsgType() const
{
    return m_nMsgType;
}

namespace {
// The queue whose worker the current thread is, so Stop and Start can refuse to join themselves.
thread_local const DMessageQueue::Impl* tlsWorkerOf = nullptr;
}  // namespace

struct DMessageQueue::Impl {
    Impl(unsigned workers, unsigned maxQueue) : nWorkers(workers ? workers : 1), nMaxQueue(maxQueue) {}

    const unsigned nWorkers;
    const unsigned nMaxQueue;
    std::mutex control;  // serialises Start and Stop (held while joining, never by a worker)
    std::mutex mu;       // guards everything below
    std::condition_variable cv;
    std::deque<DRefPtr<DMessage>> queue;
    std::vector<std::thread> threads;
    bool running = false;
    bool stopping = false;

    // Workers keep the Impl alive, so a queue released from its own worker can let them finish.
    static void Work(std::shared_ptr<Impl> self, DMessageQueue* owner)
    {
        tlsWorkerOf = self.get();
        std::unique_lock<std::mutex> lk(self->mu);
        for (;;) {
            self->cv.wait(lk, [&] { return self->stopping || !self->queue.empty(); });
            if (self->stopping) break;
            DRefPtr<DMessage> msg = std::move(self->queue.front());
            self->queue.pop_front();
            lk.unlock();
            owner->OnMessage(msg.get());
            msg.reset();  // may delete the message: outside the lock
            lk.lock();
        }
        tlsWorkerOf = nullptr;
    }

    void Signal()
    {
        {
            std::lock_guard<std::mutex> lk(mu);
            running = false;
            stopping = true;
        }
        cv.notify_all();
    }

    // Joins the workers of the last run and drops what they left. Caller holds control and is not a worker.
    void JoinAndDrop()
    {
        std::vector<std::thread> old;
        std::deque<DRefPtr<DMessage>> dropped;
        {
            std::lock_guard<std::mutex> lk(mu);
            old.swap(threads);
            dropped.swap(queue);
        }
        for (std::thread& t : old) t.join();
    }
};

DMessageQueue::DMessageQueue(unsigned nWorkers, unsigned nMaxQueue)
    : m_impl(std::make_shared<Impl>(nWorkers, nMaxQueue))
{}

DMessageQueue::~DMessageQueue()
{
    if (tlsWorkerOf == m_impl.get()) {
        // Released from inside OnMessage: the workers cannot be joined here; they end on their
        // own after this message and hold the Impl until then.
        m_impl->Signal();
        std::lock_guard<std::mutex> lk(m_impl->mu);
        for (std::thread& t : m_impl->threads) t.detach();
        m_impl->threads.clear();
        return;
    }
    Stop();
}

int DMessageQueue::Start()
{
    if (tlsWorkerOf == m_impl.get()) return IsRunning() ? kQueueOk : kQueueErrStopping;
    std::lock_guard<std::mutex> control(m_impl->control);
    {
        std::lock_guard<std::mutex> lk(m_impl->mu);
        if (m_impl->running) return kQueueOk;
    }
    // Workers of a run ended by SignalStop alone are joined first; their leftovers are dropped.
    m_impl->JoinAndDrop();
    {
        std::lock_guard<std::mutex> lk(m_impl->mu);
        m_impl->stopping = false;
        m_impl->running = true;
    }
    try {
        for (unsigned i = 0; i < m_impl->nWorkers; ++i) {
            std::thread t(&Impl::Work, m_impl, this);
            std::lock_guard<std::mutex> lk(m_impl->mu);
            m_impl->threads.push_back(std::move(t));
        }
    } catch (const std::system_error&) {
        m_impl->Signal();
        m_impl->JoinAndDrop();
        return kQueueErrThread;
    }
    return kQueueOk;
}

void DMessageQueue::SignalStop()
{
    m_impl->Signal();
}

void DMessageQueue::Stop()
{
    m_impl->Signal();
    if (tlsWorkerOf == m_impl.get()) return;  // a worker cannot join itself; the next Start or Stop joins
    std::lock_guard<std::mutex> control(m_impl->control);
    m_impl->JoinAndDrop();
}

int DMessageQueue::PushMsg(DMessage* pMsg)
{
    if (!pMsg) return kQueueErrNullMsg;
    {
        std::lock_guard<std::mutex> lk(m_impl->mu);
        if (!m_impl->running) return kQueueErrNotRunning;
        if (m_impl->nMaxQueue && m_impl->queue.size() >= m_impl->nMaxQueue) return kQueueErrFull;
        m_impl->queue.emplace_back(pMsg);
    }
    m_impl->cv.notify_one();
    return kQueueOk;
}

unsigned DMessageQueue::QueueSize()
{
    std::lock_guard<std::mutex> lk(m_impl->mu);
    return static_cast<unsigned>(m_impl->queue.size());
}

bool DMessageQueue::IsRunning() const
{
    std::lock_guard<std::mutex> lk(m_impl->mu);
    return m_impl->running;
}

}  // namespace nxo
