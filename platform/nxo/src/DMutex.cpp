/*
 * Wraps a mutex in lock, unlock and try-lock calls, with a guard that holds it for a scope.
 */
#include <nxo/DMutex.h>

namespace nxo {

void DMutex::Lock()
{
    m_mutex.lock();
}
void DMutex::Unlock()
{
    m_mutex.unlock();
}
bool DMutex::TryLock()
{
    return m_mutex.try_lock();
}

DMutexGuard::DMutexGuard(DMutex& mutex) : m_mutex(mutex)
{
    m_mutex.Lock();
}
DMutexGuard::~DMutexGuard()
{
    m_mutex.Unlock();
}

}  // namespace nxo
