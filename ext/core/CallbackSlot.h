// One application callback that a setter may replace while other threads are calling it.
//
// The callback runs without any lock of the extension held, so it may block or call any export
// without stalling the other streams. The setter keeps the old promise all the same: once it has
// returned, no call of the callback it replaced is still running. A setter called from inside any
// callback of this library does not wait (it could be waiting for itself, or for a callback that
// waits for it); the replaced callback may then still be finishing on another thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

// Depth of callback slot calls on this thread.
inline thread_local int t_nCallbackSlotDepth = 0;

// An application callback and its user data, copied and called under the owner's own mutex.
template <class Fn>
struct CallbackPair {
    Fn fn = nullptr;
    void* pUser = nullptr;
};

template <class Fn>
class CCallbackSlot {
public:
    CCallbackSlot() = default;
    // A process-wide slot dies at exit, perhaps just after a detached asynchronous worker's last
    // call: taking the lock orders its destruction after that call's end.
    ~CCallbackSlot() { std::lock_guard<std::mutex> lock(m_mtx); }
    CCallbackSlot(const CCallbackSlot&) = delete;
    CCallbackSlot& operator=(const CCallbackSlot&) = delete;

    void Set(Fn fn, void* pUser)
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        m_fn = fn;
        m_pUser = pUser;
        // Calls running now use what was replaced; the ones that start from now on use the new pair.
        ++m_nGeneration;
        m_nOlder += m_nCurrent;
        m_nCurrent = 0;
        if (t_nCallbackSlotDepth > 0) return;
        m_cv.wait(lock, [this] { return m_nOlder == 0; });
    }

    bool IsSet()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_fn != nullptr;
    }

    // Calls fn(args..., user) when a callback is set; false when none is.
    template <class... Args>
    bool Call(Args&&... args)
    {
        Fn fn;
        void* pUser;
        uint64_t nGeneration;
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            if (m_fn == nullptr) return false;
            fn = m_fn;
            pUser = m_pUser;
            nGeneration = m_nGeneration;
            ++m_nCurrent;
        }
        struct Depth {
            Depth() { ++t_nCallbackSlotDepth; }
            ~Depth() { --t_nCallbackSlotDepth; }
        };
        {
            Depth depth;
            fn(std::forward<Args>(args)..., pUser);
        }
        // Notified under the lock: once a call has released it, it no longer touches the slot.
        std::lock_guard<std::mutex> lock(m_mtx);
        if (nGeneration == m_nGeneration) {
            --m_nCurrent;
        } else {
            --m_nOlder;
        }
        m_cv.notify_all();
        return true;
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    Fn m_fn = nullptr;
    void* m_pUser = nullptr;
    uint64_t m_nGeneration = 0;
    int m_nCurrent = 0;  // calls running that started with the present pair
    int m_nOlder = 0;    // calls running that started before the last Set
};
