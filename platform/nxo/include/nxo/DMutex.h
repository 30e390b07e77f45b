#pragma once
#include <mutex>

#include <nxo/nxo_export.h>

namespace nxo {

// Recursive mutex: the thread that holds it may lock it again (each Lock needs its Unlock), so an
// application callback that calls back into the library on the same thread does not deadlock itself.
class NXO_API DMutex {
public:
    DMutex() = default;
    DMutex(const DMutex&) = delete;
    DMutex& operator=(const DMutex&) = delete;

    void Lock();
    void Unlock();
    // True when the mutex was taken (free, or already held by this thread).
    bool TryLock();

    // std::BasicLockable, so std::unique_lock / std::scoped_lock work too.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds a DMutex for the lifetime of the guard.
class NXO_API DMutexGuard {
public:
    explicit DMutexGuard(DMutex& mutex);
    ~DMutexGuard();
    DMutexGuard(const DMutexGuard&) = delete;
    DMutexGuard& operator=(const DMutexGuard&) = delete;

private:
    DMutex& m_mutex;
};

}  // namespace nxo
