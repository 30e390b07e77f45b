#include <nxo/DClock.h>
#include <nxo/DEvent.h>
#include <nxo/DMutex.h>
#include <nxo/DTimerMgr.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace {

using nxo::DRefPtr;

class FnHandler : public nxo::DTimerHandler {
public:
    explicit FnHandler(std::function<void(uint32_t)> fn, std::atomic<int>* deleted = nullptr)
        : m_fn(std::move(fn)), m_deleted(deleted)
    {}
    void OnTimer(uint32_t id) override { m_fn(id); }

protected:
    ~FnHandler() override
    {
        if (m_deleted) ++*m_deleted;
    }

private:
    std::function<void(uint32_t)> m_fn;
    std::atomic<int>* m_deleted;
};

// Every test runs on a manual clock; firings are recorded in order.
class TimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<nxo::DManualClock>(1000);
        nxo::SetClock(clock);
        mgr = std::make_unique<nxo::DTimerMgr>();
    }
    void TearDown() override
    {
        mgr.reset();
        nxo::SetClock(nullptr);
    }

    DRefPtr<FnHandler> Recorder(std::function<void(uint32_t)> extra = {})
    {
        return DRefPtr<FnHandler>(new FnHandler([this, extra](uint32_t id) {
            {
                std::lock_guard<std::mutex> lk(mu);
                fired.push_back(id);
            }
            if (extra) extra(id);
        }));
    }
    // Advances the clock and returns what fired because of it.
    std::vector<uint32_t> Step(uint64_t ms)
    {
        clock->Advance(ms);
        EXPECT_TRUE(mgr->WaitIdleForTest());
        std::lock_guard<std::mutex> lk(mu);
        return std::exchange(fired, {});
    }

    std::shared_ptr<nxo::DManualClock> clock;
    std::unique_ptr<nxo::DTimerMgr> mgr;
    std::mutex mu;
    std::vector<uint32_t> fired;
};

using Ids = std::vector<uint32_t>;

TEST_F(TimerTest, IdsAndArgumentErrors)
{
    auto h = Recorder();
    std::set<uint32_t> ids;
    for (int i = 0; i < 100; ++i) {
        uint32_t id = mgr->CreateTimer(h.get());
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, nxo::kInvalidTimerId);
        EXPECT_TRUE(ids.insert(id).second);
        // a destroyed id is not handed out again soon
        EXPECT_TRUE(mgr->DestroyTimer(id));
    }
    EXPECT_EQ(mgr->CreateTimer(nullptr), 0u);
    uint32_t id = mgr->CreateTimer(h.get());
    EXPECT_FALSE(mgr->StartTimer(id, 0));
    EXPECT_FALSE(mgr->StartTimer(id + 1, 100));
    EXPECT_FALSE(mgr->PauseTimer(id + 1));
    EXPECT_FALSE(mgr->DestroyTimer(id + 1));
    EXPECT_FALSE(mgr->DestroyTimer(0));
    EXPECT_TRUE(mgr->DestroyTimer(id));
    EXPECT_FALSE(mgr->DestroyTimer(id));
    EXPECT_FALSE(mgr->StartTimer(id, 100));
}

TEST_F(TimerTest, PeriodicFiringInDueOrderAndSkipsMissedPeriods)
{
    auto h = Recorder();
    uint32_t a = mgr->CreateTimer(h.get());
    uint32_t b = mgr->CreateTimer(h.get());
    uint32_t never = mgr->CreateTimer(h.get());  // created, never started
    ASSERT_TRUE(mgr->StartTimer(a, 3000));
    ASSERT_TRUE(mgr->StartTimer(b, 1000));
    EXPECT_EQ(Step(999), Ids{});
    EXPECT_EQ(Step(1), (Ids{b}));
    EXPECT_EQ(Step(1999), (Ids{b}));  // t=2999
    EXPECT_EQ(Step(1), (Ids{a, b}));  // t=3000: both due, in id order
    ASSERT_TRUE(mgr->PauseTimer(b));
    EXPECT_EQ(Step(3000), (Ids{a}));  // t=6000
    // 9000 ms late: one firing, then back on the period grid (due 18000 after start)
    EXPECT_EQ(Step(9000), (Ids{a}));  // t=15000
    EXPECT_EQ(Step(2999), Ids{});
    EXPECT_EQ(Step(1), (Ids{a}));  // t=18000
    (void)never;
}

TEST_F(TimerTest, RestartResetsThePeriodAndPauseHolds)
{
    auto h = Recorder();
    uint32_t id = mgr->CreateTimer(h.get());
    ASSERT_TRUE(mgr->StartTimer(id, 3000));
    EXPECT_EQ(Step(2000), Ids{});
    ASSERT_TRUE(mgr->StartTimer(id, 3000));  // restart at 2000 of 3000
    EXPECT_EQ(Step(2000), Ids{});
    EXPECT_EQ(Step(1000), (Ids{id}));
    ASSERT_TRUE(mgr->StartTimer(id, 10000));  // a new interval
    EXPECT_EQ(Step(9999), Ids{});
    EXPECT_EQ(Step(1), (Ids{id}));
    ASSERT_TRUE(mgr->PauseTimer(id));
    EXPECT_EQ(Step(100000), Ids{});
    ASSERT_TRUE(mgr->PauseTimer(id));  // pausing a paused timer is harmless
    ASSERT_TRUE(mgr->StartTimer(id, 30000));
    EXPECT_EQ(Step(29999), Ids{});
    EXPECT_EQ(Step(1), (Ids{id}));
}

TEST_F(TimerTest, CallbackManagesItsOwnAndOtherTimers)
{
    uint32_t self = 0, other = 0, late = 0;
    bool idleFromCallback = true;
    auto h = Recorder([&](uint32_t id) {
        if (id != self) return;
        EXPECT_TRUE(mgr->DestroyTimer(other));    // due at the same moment: must not fire
        EXPECT_TRUE(mgr->StartTimer(late, 500));  // started from here, fires later
        EXPECT_TRUE(mgr->DestroyTimer(self));
        idleFromCallback = mgr->WaitIdleForTest(0);  // would wait for itself: refused
    });
    self = mgr->CreateTimer(h.get());
    other = mgr->CreateTimer(h.get());
    late = mgr->CreateTimer(h.get());
    ASSERT_TRUE(mgr->StartTimer(self, 1000));
    ASSERT_TRUE(mgr->StartTimer(other, 1001));
    EXPECT_EQ(Step(1000), (Ids{self}));
    EXPECT_FALSE(idleFromCallback);
    EXPECT_EQ(Step(1), Ids{});
    EXPECT_EQ(Step(499), (Ids{late}));
    EXPECT_EQ(Step(5000), (Ids{late}));  // self is gone; late stays periodic
}

TEST_F(TimerTest, HandlerIsHeldWhileTimerExistsAndReleasedOutsideTheLock)
{
    std::atomic<int> deleted{0};
    uint32_t id = 0;
    nxo::DEvent firedOnce;
    {
        DRefPtr<FnHandler> h(new FnHandler([&](uint32_t) { firedOnce.Set(); }, &deleted));
        id = mgr->CreateTimer(h.get());
        EXPECT_EQ(h->GetRefCount(), 2);
        ASSERT_TRUE(mgr->StartTimer(id, 100));
    }
    EXPECT_EQ(deleted, 0);  // the owner let go; the timer still holds it
    clock->Advance(100);
    EXPECT_TRUE(firedOnce.Wait(10000));
    ASSERT_TRUE(mgr->WaitIdleForTest());
    // A handler whose destructor uses the manager: deleting it under the manager's lock would deadlock.
    uint32_t spare = mgr->CreateTimer(DRefPtr<FnHandler>(new FnHandler([](uint32_t) {})).get());
    struct Reentrant : FnHandler {
        Reentrant(nxo::DTimerMgr* m, uint32_t s) : FnHandler([](uint32_t) {}), mgr(m), spare(s) {}
        ~Reentrant() override { mgr->DestroyTimer(spare); }
        nxo::DTimerMgr* mgr;
        uint32_t spare;
    };
    uint32_t re = mgr->CreateTimer(DRefPtr<Reentrant>(new Reentrant(mgr.get(), spare)).get());
    EXPECT_TRUE(mgr->DestroyTimer(re));
    EXPECT_FALSE(mgr->DestroyTimer(spare));  // the destructor removed it
    EXPECT_TRUE(mgr->DestroyTimer(id));
    EXPECT_EQ(deleted, 1);
    // Timers left at the manager's end release their handlers too.
    DRefPtr<FnHandler> kept(new FnHandler([](uint32_t) {}, &deleted));
    mgr->StartTimer(mgr->CreateTimer(kept.get()), 1000);
    mgr.reset();
    EXPECT_EQ(kept->GetRefCount(), 1);
}

// The caller of Pause/Destroy holds a lock that the running callback waits for; the call must
// return without waiting for the callback, and the timer must not fire afterwards.
TEST_F(TimerTest, StopWhileCallbackRunsAndWaitsForCallersLock)
{
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "DestroyTimer" : "PauseTimer");
        nxo::DMutex lock;
        nxo::DEvent entered, finished;
        std::atomic<int> runs{0};
        DRefPtr<FnHandler> h(new FnHandler([&](uint32_t) {
            ++runs;
            entered.Set();
            nxo::DMutexGuard g(lock);  // what OnMediaDataTimeout-like callbacks do
            finished.Set();
        }));
        uint32_t id = mgr->CreateTimer(h.get());
        ASSERT_TRUE(mgr->StartTimer(id, 1000));
        lock.Lock();
        clock->Advance(1000);
        ASSERT_TRUE(entered.Wait(10000));
        // Waiting here for the callback would deadlock (ctest's timeout is the watchdog).
        bool ok = destroy ? mgr->DestroyTimer(id) : mgr->PauseTimer(id);
        EXPECT_TRUE(ok);
        lock.Unlock();
        ASSERT_TRUE(finished.Wait(10000));
        ASSERT_TRUE(mgr->WaitIdleForTest());
        clock->Advance(10000);
        ASSERT_TRUE(mgr->WaitIdleForTest());
        EXPECT_EQ(runs, 1);
    }
}

TEST_F(TimerTest, ClockSwitchKeepsTheTimeLeft)
{
    auto h = Recorder();
    uint32_t id = mgr->CreateTimer(h.get());
    ASSERT_TRUE(mgr->StartTimer(id, 3000));
    EXPECT_EQ(Step(1000), Ids{});  // 2000 ms left
    // a clock far ahead must not fire the timer at once, nor one far behind strand it
    for (uint64_t start : {uint64_t(1000000), uint64_t(0)}) {
        clock = std::make_shared<nxo::DManualClock>(start);
        nxo::SetClock(clock);
        EXPECT_EQ(Step(1999), Ids{});
        EXPECT_EQ(Step(1), (Ids{id}));
        EXPECT_EQ(Step(1000), Ids{});  // 2000 ms left again
    }
}

TEST(TimerRealClock, FiresPeriodicallyOnTheSteadyClock)
{
    nxo::SetClock(nullptr);
    nxo::DTimerMgr mgr;
    nxo::DEvent third;
    std::atomic<int> n{0};
    DRefPtr<FnHandler> h(new FnHandler([&](uint32_t) {
        if (++n == 3) third.Set();
    }));
    uint32_t id = mgr.CreateTimer(h.get());
    ASSERT_TRUE(mgr.StartTimer(id, 5));
    EXPECT_TRUE(third.Wait(10000));
    EXPECT_TRUE(mgr.DestroyTimer(id));
}

}  // namespace
