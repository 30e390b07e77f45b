// Thread start, join, exit codes, timeouts and detached threads.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include <vwin/Windows.h>

namespace {

// Shared by a test and the thread it starts: the thread stays blocked in opened until the test
// fulfils release, so checks on a running thread cannot race with its end.
struct Gate {
    std::promise<void> release;
    // Members initialise in declaration order, so release has to stand above this line; get_future
    // may be called only once per promise.
    std::shared_future<void> opened{release.get_future().share()};
    std::atomic<DWORD> seenId{0};
};

unsigned WaitAtGate(void* arg)
{
    auto* g = static_cast<Gate*>(arg);
    g->seenId = GetCurrentThreadId();
    g->opened.wait();
    return 42;
}

TEST(Threads, StartWaitAndExitCode)
{
    Gate gate;
    unsigned id = 0;
    HANDLE h = _beginthreadex(nullptr, 0, WaitAtGate, &gate, 0, &id);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());

    // A zero timeout only polls. The gate is still shut, so the thread cannot have ended, however
    // it was scheduled.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    gate.release.set_value();
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(gate.seenId.load(), id);  // the id given out is the one the thread sees
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 42u);
    // A finished thread stays signalled: the earlier wait did not use the signal up.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(GetExitCodeThread(h, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
}

TEST(Threads, ClosedHandleLeavesTheThreadRunning)
{
    struct Arg {
        std::promise<int> done;
    } arg;
    auto body = [](void* p) -> unsigned {
        static_cast<Arg*>(p)->done.set_value(7);
        return 0;
    };
    // A large stack request and none at all both work.
    HANDLE h = _beginthreadex(nullptr, 1 << 20, body, &arg, 0, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(CloseHandle(h));
    // With the handle closed, the promise is what shows that the thread still ran; get blocks
    // until 7 arrives.
    EXPECT_EQ(arg.done.get_future().get(), 7);
}

TEST(Threads, RefusedStarts)
{
    auto body = [](void*) -> unsigned { return 0; };
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(_beginthreadex(nullptr, 0, body, nullptr, 4 /* suspended */, nullptr), nullptr);
}

TEST(Threads, WaitingForItselfFails)
{
    struct Arg {
        std::promise<HANDLE> handle;
        std::atomic<DWORD> result{0};
    } arg;
    auto body = [](void* p) -> unsigned {
        auto* a = static_cast<Arg*>(p);
        // The thread starts before the test has its handle to pass on, so it blocks on the promise
        // until then.
        a->result = WaitForSingleObject(a->handle.get_future().get(), INFINITE);
        return 0;
    };
    HANDLE h = _beginthreadex(nullptr, 0, body, &arg, 0, nullptr);
    ASSERT_NE(h, nullptr);
    arg.handle.set_value(h);
    // Joining first means result has been written before it is read, and arg outlives the thread's
    // use of it.
    ASSERT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(arg.result.load(), WAIT_FAILED);
    CloseHandle(h);
}

}  // namespace
