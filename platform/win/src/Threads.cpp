// Thread start, wait and sleep on POSIX threads.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Registry.h"
#include "vwin/Windows.h"

namespace vwin {
namespace {

// Shared by the handle and the running thread, so either may go first.
struct ThreadState : Object {
    std::mutex mutex;
    std::condition_variable cv;
    bool started = false;
    bool done = false;
    DWORD tid = 0;
    DWORD exitCode = STILL_ACTIVE;
    _beginthreadex_proc_type start = nullptr;
    void* arg = nullptr;
};

// Takes over the heap-allocated shared pointer that _beginthreadex passes through void*, so the
// state outlives a handle closed early. It publishes the id, runs the start function, then
// publishes the exit code.
void* ThreadMain(void* p)
{
    auto* holder = static_cast<std::shared_ptr<ThreadState>*>(p);
    std::shared_ptr<ThreadState> state = std::move(*holder);
    delete holder;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->tid = GetCurrentThreadId();
        state->started = true;
    }
    state->cv.notify_all();
    // Runs without the mutex; otherwise timed waits and GetExitCodeThread would block until the
    // thread ends.
    unsigned code = state->start(state->arg);
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->exitCode = code;
        state->done = true;
    }
    state->cv.notify_all();
    return nullptr;
}

constexpr size_t kMinStack = 64 * 1024;

}  // namespace
}  // namespace vwin

using vwin::Kind;
using vwin::Registry;
using vwin::ThreadState;

HANDLE _beginthreadex(void* /*security*/, unsigned stack_size, _beginthreadex_proc_type start, void* arg,
                      unsigned initflag, unsigned* thrdaddr)
{
    // Only an init flag of 0 is accepted, so a thread starts running at once.
    if (start == nullptr || initflag != 0) {
        errno = EINVAL;
        return nullptr;
    }
    auto state = std::make_shared<ThreadState>();
    state->start = start;
    state->arg = arg;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        errno = ENOMEM;
        return nullptr;
    }
    // Nobody joins these threads; waiters use the done flag and condition variable in the state
    // instead.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0) {
        // A request for 1000 bytes is raised to 65536, while 0 keeps the system's default size.
        pthread_attr_setstacksize(&attr, std::max<size_t>(stack_size, vwin::kMinStack));
    }
    auto* holder = new std::shared_ptr<ThreadState>(state);
    pthread_t th;
    int rc = pthread_create(&th, &attr, vwin::ThreadMain, holder);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // ThreadMain deletes the holder once the thread exists; only a failed start leaves it to
        // this function.
        delete holder;
        errno = rc;
        return nullptr;
    }
    if (thrdaddr != nullptr) {
        // The id is the kernel's, known only once the thread runs.
        std::unique_lock<std::mutex> lock(state->mutex);
        state->cv.wait(lock, [&] { return state->started; });
        *thrdaddr = state->tid;
    }
    // The thread may already have finished here, which does no harm: its result stays in the
    // shared state.
    return Registry::Get().Add(Kind::Thread, state);
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms)
{
    auto state = Registry::Get().Find<ThreadState>(h, Kind::Thread);
    if (!state) return WAIT_FAILED;
    std::unique_lock<std::mutex> lock(state->mutex);
    auto ended = [&] { return state->done; };
    if (ms == INFINITE) {
        // A thread waiting for its own end would never wake, so it fails at once. The id means
        // something only after started is set.
        if (state->started && !state->done && state->tid == GetCurrentThreadId()) return WAIT_FAILED;
        state->cv.wait(lock, ended);
        return WAIT_OBJECT_0;
    }
    // The result is the predicate's final value, so 0 ms simply polls whether the thread has
    // ended.
    return state->cv.wait_for(lock, std::chrono::milliseconds(ms), ended) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeThread(HANDLE h, DWORD* exitCode)
{
    if (exitCode == nullptr) return FALSE;
    auto state = Registry::Get().Find<ThreadState>(h, Kind::Thread);
    if (!state) return FALSE;
    std::lock_guard<std::mutex> lock(state->mutex);
    *exitCode = state->exitCode;
    return TRUE;
}

BOOL CloseHandle(HANDLE h)
{
    // Drops only the table's share: a running thread carries on with its own. Handles of other
    // kinds give FALSE.
    return Registry::Get().Remove(h, Kind::Thread) != nullptr ? TRUE : FALSE;
}

void Sleep(DWORD ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DWORD GetCurrentThreadId(void)
{
    thread_local DWORD tid = static_cast<DWORD>(gettid());
    return tid;
}
