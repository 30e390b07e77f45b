/*
 * Tests the message queue's delivery order, dispatch by type, refusals, restart and use with
 * several workers. TestQueue passes messages on to replaceable functions, which a test sets before
 * Start so that no worker reads them while they change. Handlers signal events, and the test
 * thread waits on these instead of sleeping.
 */
#include <nxo/DEvent.h>
#include <nxo/DMessageQueue.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using nxo::DMessage;
using nxo::DRefPtr;

constexpr int kData = 1;

// Counts its own destruction, which shows a test when the last reference is gone. The counter must
// outlive the message.
struct SeqMsg : DMessage {
    SeqMsg(int type, int s, std::atomic<int>* d) : DMessage(type), seq(s), deleted(d) {}
    ~SeqMsg() override
    {
        if (deleted) ++*deleted;
    }
    int seq;
    std::atomic<int>* deleted;
};

class TestQueue : public nxo::DMessageQueueTpl<TestQueue> {
public:
    TestQueue(unsigned workers, unsigned maxQueue) : DMessageQueueTpl(workers, maxQueue)
    {
        RegisterHandler(kData, &TestQueue::OnData);
    }
    std::function<void(SeqMsg*)> onData = [](SeqMsg*) {};
    std::function<void(DMessage*)> onOther = [](DMessage*) {};

protected:
    // Workers call onData and onOther, which are destroyed before the base class destructor runs,
    // so the queue has to be stopped here.
    ~TestQueue() override { Stop(); }
    void DefaultHandler(DMessage* m) override { onOther(m); }

private:
    // The cast relies on kData messages being SeqMsg objects, which is what Push creates.
    void OnData(DMessage* m) { onData(static_cast<SeqMsg*>(m)); }
};

int Push(TestQueue& q, int type, int seq, std::atomic<int>* deleted = nullptr)
{
    // This reference ends on return: an accepted message lives on through the queue's reference, a
    // refused one is deleted at once.
    DRefPtr<SeqMsg> m(new SeqMsg(type, seq, deleted));
    return q.PushMsg(m.get());
}

TEST(MessageQueue, OneWorkerDeliversInPushOrderOnOneThreadAndDispatchesByType)
{
    DRefPtr<TestQueue> q(new TestQueue(1, 0));
    std::vector<int> seen, other;
    std::set<std::thread::id> threads;
    nxo::DEvent done;
    constexpr int kCount = 2000;
    q->onData = [&](SeqMsg* m) {
        // No lock is needed: a single worker writes these containers, and the test reads them
        // after Stop has joined it.
        seen.push_back(m->seq);
        threads.insert(std::this_thread::get_id());
    };
    q->onOther = [&](DMessage* m) {
        other.push_back(static_cast<SeqMsg*>(m)->seq);
        if (m->GetMsgType() == 99) done.Set();
    };
    ASSERT_EQ(q->Start(), nxo::kQueueOk);
    EXPECT_TRUE(q->IsRunning());
    EXPECT_EQ(q->Start(), nxo::kQueueOk);  // already running
    std::atomic<int> deleted{0};
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(Push(*q, i % 100 == 7 ? 5 : kData, i, &deleted), nxo::kQueueOk);
    // Pushed last, so with one worker its delivery means the earlier messages were handled. It has
    // no counter, which is why deleted ends at kCount and not one higher.
    ASSERT_EQ(Push(*q, 99, kCount), nxo::kQueueOk);
    ASSERT_TRUE(done.Wait(10000));
    q->Stop();
    ASSERT_EQ(seen.size() + other.size(), size_t(kCount) + 1);
    for (size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]);
    // Numbers 7, 107 up to 1907 go out as type 5, which makes 20, and the closing type 99 message
    // makes 21.
    EXPECT_EQ(other.size(), size_t(kCount / 100 + 1));  // unregistered types reach DefaultHandler
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(deleted, kCount);  // every message released after delivery
}

TEST(MessageQueue, RefusesNullFullAndStoppedPushes)
{
    DRefPtr<TestQueue> q(new TestQueue(1, 3));
    std::atomic<int> deleted{0};
    EXPECT_EQ(Push(*q, kData, 0), nxo::kQueueErrNotRunning);
    ASSERT_EQ(q->Start(), nxo::kQueueOk);
    EXPECT_EQ(q->PushMsg(nullptr), nxo::kQueueErrNullMsg);

    nxo::DEvent inHandler, release;
    std::atomic<int> delivered{0};
    q->onData = [&](SeqMsg*) {
        ++delivered;
        inHandler.Set();
        // Keeps the single worker busy with message 0, so the queue fills up to its limit of 3
        // without depending on timing.
        release.Wait(nxo::kWaitInfinite);
    };
    ASSERT_EQ(Push(*q, kData, 0, &deleted), nxo::kQueueOk);
    ASSERT_TRUE(inHandler.Wait(10000));  // the worker holds message 0; three more fit
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(Push(*q, kData, i, &deleted), nxo::kQueueOk);
    EXPECT_EQ(q->QueueSize(), 3u);
    DRefPtr<SeqMsg> refused(new SeqMsg(kData, 4, &deleted));
    EXPECT_EQ(q->PushMsg(refused.get()), nxo::kQueueErrFull);
    EXPECT_EQ(refused->GetRefCount(), 1);  // a refused message is not referenced

    // SignalStop only asks: it returns at once while the worker is still busy.
    q->SignalStop();
    EXPECT_FALSE(q->IsRunning());
    EXPECT_EQ(Push(*q, kData, 5), nxo::kQueueErrNotRunning);
    release.Set();
    q->Stop();  // joins; the three waiting messages are dropped undelivered
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(q->QueueSize(), 0u);
    // Messages 0 to 3 are gone: one delivered, three dropped. Message 4 is still held by refused,
    // and message 5 had no counter.
    EXPECT_EQ(deleted, 4);
}

TEST(MessageQueue, RestartsAfterStopAndAfterStopFromItsOwnWorker)
{
    DRefPtr<TestQueue> q(new TestQueue(1, 0));
    nxo::DEvent got;
    std::atomic<int> last{-1};
    q->onData = [&](SeqMsg* m) {
        last = m->seq;
        // Stop comes before got.Set, so once the test thread wakes, the queue already refuses
        // message 3.
        if (m->seq == 2) q->Stop();  // from the worker: acts as SignalStop, must not hang
        got.Set();
    };
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(q->Start(), nxo::kQueueOk);
        ASSERT_EQ(Push(*q, kData, run), nxo::kQueueOk);
        ASSERT_TRUE(got.Wait(10000));
        EXPECT_EQ(last, run);
        q->Stop();
        EXPECT_FALSE(q->IsRunning());
    }
    ASSERT_EQ(q->Start(), nxo::kQueueOk);
    ASSERT_EQ(Push(*q, kData, 2), nxo::kQueueOk);
    ASSERT_TRUE(got.Wait(10000));
    EXPECT_EQ(Push(*q, kData, 3), nxo::kQueueErrNotRunning);
    ASSERT_EQ(q->Start(), nxo::kQueueOk);  // joins the worker that stopped itself
    ASSERT_EQ(Push(*q, kData, 4), nxo::kQueueOk);
    ASSERT_TRUE(got.Wait(10000));
    EXPECT_EQ(last, 4);
}

TEST(MessageQueue, SeveralWorkersDeliverEveryMessageOnce)
{
    DRefPtr<TestQueue> q(new TestQueue(4, 0));
    std::mutex mu;
    std::vector<int> seen;
    std::set<std::thread::id> threads;
    nxo::DEvent all;
    constexpr int kCount = 4000;
    q->onData = [&](SeqMsg* m) {
        // Four workers may run this handler at the same time.
        std::lock_guard<std::mutex> lk(mu);
        seen.push_back(m->seq);
        threads.insert(std::this_thread::get_id());
        if (seen.size() == kCount) all.Set();
    };
    ASSERT_EQ(q->Start(), nxo::kQueueOk);
    std::vector<std::thread> pushers;
    for (int t = 0; t < 4; ++t)
        pushers.emplace_back([&, t] {
            // Pusher 1 sends 1, 5, 9 and so on; together the four send each number from 0 to 3999
            // once.
            for (int i = t; i < kCount; i += 4) EXPECT_EQ(Push(*q, kData, i), nxo::kQueueOk);
        });
    for (auto& t : pushers) t.join();
    ASSERT_TRUE(all.Wait(10000));
    q->Stop();
    std::set<int> unique(seen.begin(), seen.end());
    // A duplicate could bring seen to 4000 while another message was lost; the set would then be
    // too small.
    EXPECT_EQ(unique.size(), size_t(kCount));
    // An upper bound only, since a worker may happen to get no message.
    EXPECT_LE(threads.size(), 4u);
}

}  // namespace
