// Slot locks of the handle table: recursive, like the critical sections they stand for.
#pragma once

#include <mutex>

namespace Zentro::StreamParser {

class CSPMutex {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

class CSPAutoMutexLock {
public:
    explicit CSPAutoMutexLock(CSPMutex& m) : m_mutex(m) { m_mutex.Lock(); }
    ~CSPAutoMutexLock() { m_mutex.Unlock(); }
    CSPAutoMutexLock(const CSPAutoMutexLock&) = delete;
    CSPAutoMutexLock& operator=(const CSPAutoMutexLock&) = delete;

private:
    CSPMutex& m_mutex;
};

}  // namespace Zentro::StreamParser
