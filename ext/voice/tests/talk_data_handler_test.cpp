#include "voice/TalkDataHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// Holds copies of the first and last byte, so later checks do not touch the message's memory.
struct Delivery {
    int32_t nUser;
    int32_t nLen;
    uint8_t firstByte;
    uint8_t lastByte;
    std::thread::id thread;
};

// What the send callback saw, in call order.
struct Recorder {
    // Guards calls, which the worker fills and the test thread reads.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Delivery> calls;

    // Bounded only as a watchdog: delivery itself is awaited, not timed.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lk(mu);
        // The predicate also counts deliveries made before the wait began. It accepts more than n,
        // so tests check the exact size after Take.
        return cv.wait_for(lk, std::chrono::seconds(10), [&] { return calls.size() >= n; });
    }
    std::vector<Delivery> Take()
    {
        std::lock_guard<std::mutex> lk(mu);
        // Moving out leaves calls empty, so the next WaitFor counts from zero.
        return std::move(calls);
    }
};
Recorder g_recorder;

int32_t RecordSend(const uint8_t* pData, int32_t nLen, int32_t nUser)
{
    // The data is read only for a positive length. The thread id is that of whichever thread runs
    // the callback.
    Delivery d{nUser, nLen, nLen > 0 ? pData[0] : uint8_t{0}, nLen > 0 ? pData[nLen - 1] : uint8_t{0},
               std::this_thread::get_id()};
    {
        std::lock_guard<std::mutex> lk(g_recorder.mu);
        g_recorder.calls.push_back(d);
    }
    // Notifying after the lock is released lets the waiting thread take the mutex at once.
    g_recorder.cv.notify_all();
    return 0;
}

// Stores nLen unchecked and fills the whole data area whatever the length, so tests can build
// messages with invalid lengths.
nxo::DRefPtr<TalkDataMsg> MakeMsg(VORTA_AUDIO_SEND_CB pfn, int32_t nLen, int32_t nUser, uint8_t fill)
{
    nxo::DRefPtr<TalkDataMsg> msg(new TalkDataMsg());
    msg->m_pfnSend = pfn;
    msg->m_nDataLen = nLen;
    msg->m_nUser = nUser;
    std::memset(msg->m_szData, fill, sizeof(msg->m_szData));
    return msg;
}

class TalkDataHandlerTest : public ::testing::Test {
protected:
    void SetUp() override { g_recorder.Take(); }
    // Runs after a failed ASSERT too, so the next test does not inherit a running worker.
    void TearDown() override { handler.Stop(); }
    CTalkDataHandler& handler = CTalkDataHandler::Instance();
};

TEST_F(TalkDataHandlerTest, DeliversInPushOrderOnOneWorkerThread)
{
    ASSERT_EQ(0, handler.Start());
    constexpr int kCount = 200;
    for (int i = 0; i < kCount; ++i) {
        // Lengths up to the whole area; the last byte proves the callback got the message's own data.
        int32_t nLen = i == kCount - 1 ? TalkDataMsg::kDataSize : 8 + i;
        // User number, length and fill all follow from i: message 3 has user 1003, 11 bytes and
        // fill 3. With 200 messages the fill bytes do not repeat.
        ASSERT_EQ(nxo::kQueueOk, handler.PushMsg(MakeMsg(RecordSend, nLen, 1000 + i, uint8_t(i)).get()));
    }
    ASSERT_TRUE(g_recorder.WaitFor(kCount));
    std::vector<Delivery> calls = g_recorder.Take();
    ASSERT_EQ(size_t(kCount), calls.size());
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(1000 + i, calls[i].nUser);
        EXPECT_EQ(i == kCount - 1 ? TalkDataMsg::kDataSize : 8 + i, calls[i].nLen);
        EXPECT_EQ(uint8_t(i), calls[i].firstByte);
        EXPECT_EQ(uint8_t(i), calls[i].lastByte);
        EXPECT_EQ(calls[0].thread, calls[i].thread);
    }
    // Rules out PushMsg calling the callback directly on the pushing thread.
    EXPECT_NE(std::this_thread::get_id(), calls[0].thread);
}

// Messages that must not reach a callback; the marker after them shows the worker went past them.
TEST_F(TalkDataHandlerTest, SkipsMessagesWithoutCallbackOrWithLengthOutsideTheArea)
{
    ASSERT_EQ(0, handler.Start());
    struct Case {
        VORTA_AUDIO_SEND_CB pfn;
        int32_t nLen;
    } cases[] = {
        {nullptr, 16},                             // the core gave no send callback
        {RecordSend, -1},                          // negative length
        {RecordSend, TalkDataMsg::kDataSize + 1},  // would read past the data area
    };
    // The push itself succeeds for these messages; they are dropped on the way to the callback.
    for (const Case& c : cases) ASSERT_EQ(nxo::kQueueOk, handler.PushMsg(MakeMsg(c.pfn, c.nLen, 1, 0x11).get()));
    // The marker also shows that length 0 is valid and is delivered. User 2 tells it from the
    // cases, which carry user 1.
    ASSERT_EQ(nxo::kQueueOk, handler.PushMsg(MakeMsg(RecordSend, 0, 2, 0x22).get()));
    ASSERT_TRUE(g_recorder.WaitFor(1));
    std::vector<Delivery> calls = g_recorder.Take();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(2, calls[0].nUser);
    EXPECT_EQ(0, calls[0].nLen);
}

TEST_F(TalkDataHandlerTest, StartIsIdempotentAndStopThenStartDeliversAgain)
{
    EXPECT_EQ(0, handler.Start());
    EXPECT_TRUE(handler.IsRunning());
    EXPECT_EQ(0, handler.Start());
    ASSERT_EQ(nxo::kQueueOk, handler.PushMsg(MakeMsg(RecordSend, 8, 1, 0).get()));
    ASSERT_TRUE(g_recorder.WaitFor(1));

    handler.Stop();
    EXPECT_FALSE(handler.IsRunning());
    // A push to a stopped handler is refused and not kept for later: user 2 is missing from the
    // deliveries checked at the end.
    EXPECT_EQ(nxo::kQueueErrNotRunning, handler.PushMsg(MakeMsg(RecordSend, 8, 2, 0).get()));

    EXPECT_EQ(0, handler.Start());
    ASSERT_EQ(nxo::kQueueOk, handler.PushMsg(MakeMsg(RecordSend, 8, 3, 0).get()));
    // Nothing was taken since the first delivery, so 2 counts both runs.
    ASSERT_TRUE(g_recorder.WaitFor(2));
    std::vector<Delivery> calls = g_recorder.Take();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(1, calls[0].nUser);
    EXPECT_EQ(3, calls[1].nUser);
}

// Built over dirty memory, so zeroing is the constructor's doing and not the allocator's.
TEST(TalkDataMsgTest, NewMessageIsType1WithZeroedFullSizeDataArea)
{
    // Gives the message a public destructor, which the test needs to end the object itself.
    struct Probe : TalkDataMsg {
        ~Probe() override = default;
    };
    static_assert(sizeof(TalkDataMsg::m_szData) == 65536);
    // Placement new needs storage aligned for Probe. Being static keeps more than 64 KiB off the
    // stack.
    alignas(Probe) static unsigned char storage[sizeof(Probe)];
    std::memset(storage, 0xA5, sizeof(storage));
    Probe* p = new (storage) Probe();
    EXPECT_EQ(1, p->GetMsgType());
    EXPECT_EQ(nullptr, p->m_pfnSend);
    EXPECT_EQ(0, p->m_nDataLen);
    EXPECT_EQ(0, p->m_nUser);
    size_t nonZero = 0;
    for (uint8_t b : p->m_szData) nonZero += b != 0;
    EXPECT_EQ(0u, nonZero);
    // The storage did not come from new, so the object is destroyed in place and not deleted.
    p->~Probe();
}

}  // namespace
