// DMutex, DEvent, DRefObj and DRefPtr.
#include <nxo/DEvent.h>
#include <nxo/DMutex.h>
#include <nxo/DRefObj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using nxo::DRefPtr;

TEST(DMutex, IsRecursiveAndExcludesOtherThreads)
{
    nxo::DMutex m;
    // The probe needs its own thread: the mutex is recursive, so a TryLock on the owning thread
    // would succeed and show nothing. It gives back what it gets, and join() makes the result safe
    // to read here.
    auto otherThreadGets = [&] {
        bool got = false;
        std::thread([&] {
            got = m.TryLock();
            if (got) m.Unlock();
        }).join();
        return got;
    };
    m.Lock();
    {
        nxo::DMutexGuard again(m);  // the same thread locks it again without deadlock
        // Third level of ownership: this Unlock brings the depth from 3 to 2 and the guard's end
        // to 1, so the other thread is still shut out until the last Unlock.
        EXPECT_TRUE(m.TryLock());
        m.Unlock();
    }
    EXPECT_FALSE(otherThreadGets());  // still held once
    m.Unlock();
    EXPECT_TRUE(otherThreadGets());
}

TEST(DEvent, AutoResetReleasesOneWaitAndManualResetStays)
{
    nxo::DEvent autoEv;
    EXPECT_FALSE(autoEv.Wait(0));
    EXPECT_FALSE(autoEv.Wait(5));  // times out
    autoEv.Set();
    EXPECT_TRUE(autoEv.Wait(0));
    EXPECT_FALSE(autoEv.Wait(0));  // consumed by the first wait

    nxo::DEvent manual(true, true);
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(nxo::kWaitInfinite));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));

    // Set releases every waiter of a manual event.
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    // A waiter may reach Wait before or after Set. Both pass because the event stays set; if one
    // wait consumed it, the other joins would hang.
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (manual.Wait(nxo::kWaitInfinite)) ++woke;
        });
    manual.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke, 4);
}

TEST(DEvent, SetOnAnotherThreadWakesAnInfiniteWait)
{
    nxo::DEvent ev;
    // Either order works: a Set that comes before the Wait is remembered by the event.
    std::thread setter([&] { ev.Set(); });
    EXPECT_TRUE(ev.Wait(nxo::kWaitInfinite));
    setter.join();
}

struct Counted : nxo::DRefObj {
    explicit Counted(std::atomic<int>* d) : deleted(d) {}
    // The counter lives outside the object, so it can still be read after the deletion.
    ~Counted() override { ++*deleted; }
    std::atomic<int>* deleted;
};

TEST(DRefPtr, CountsAttachDetachAndCopies)
{
    std::atomic<int> deleted{0};
    {
        DRefPtr<Counted> a(new Counted(&deleted));
        EXPECT_EQ(a->GetRefCount(), 1);
        DRefPtr<Counted> b = a;
        EXPECT_EQ(a->GetRefCount(), 2);
        DRefPtr<Counted>& alias = b;
        b = alias;  // self-assignment keeps the count
        EXPECT_EQ(a->GetRefCount(), 2);
        DRefPtr<Counted> c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(a->GetRefCount(), 2);
        // From here raw carries a counted reference that no DRefPtr will release. Without the
        // Attach below, the object would outlive the block and deleted would stay 0.
        Counted* raw = c.Detach();  // the reference goes to us
        EXPECT_FALSE(c);
        EXPECT_EQ(raw->GetRefCount(), 2);
        DRefPtr<Counted> d;
        d.Attach(raw);  // and back, without a new reference
        EXPECT_EQ(raw->GetRefCount(), 2);
        d = nullptr;
        EXPECT_EQ(a->GetRefCount(), 1);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1);
}

TEST(DRefObj, ConcurrentReferencesDeleteOnceAtTheLastRelease)
{
    std::atomic<int> deleted{0};
    for (int round = 0; round < 20; ++round) {
        DRefPtr<Counted> shared(new Counted(&deleted));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([copy = shared] {
                for (int i = 0; i < 1000; ++i) {
                    DRefPtr<Counted> local = copy;
                    // A balanced pair: local keeps its reference throughout, so this Release is
                    // not the last one.
                    local->AddRef();
                    local->Release();
                }
            });
        shared.reset();  // the threads may now hold the last references
        for (auto& t : threads) t.join();
    }
    // One object per round: fewer than 20 means a leak, more means a double delete.
    EXPECT_EQ(deleted, 20);
}

}  // namespace
