/*
 * Puts a mutex in front of one heap-allocated timer manager, which exists between Open and Close.
 * The forwarding calls test the pointer and use the manager under the same lock, so Close cannot
 * delete it halfway through a call. Close and WaitIdleForTest only fetch the pointer under the
 * lock and do the blocking part outside it.
 */
#include "core/TimerService.h"

#include <utility>

#include "core/PlayInfo.h"

void CTimerService::Open()
{
    nxo::DMutexGuard guard(m_mtx);
    if (m_pMgr == nullptr) m_pMgr = new nxo::DTimerMgr();
}

void CTimerService::Close()
{
    nxo::DTimerMgr* pMgr = nullptr;
    {
        nxo::DMutexGuard guard(m_mtx);
        // From here callbacks still running see a closed service, and a second Close deletes only
        // null.
        std::swap(pMgr, m_pMgr);
    }
    delete pMgr;
}

bool CTimerService::IsOpen()
{
    nxo::DMutexGuard guard(m_mtx);
    return m_pMgr != nullptr;
}

uint32_t CTimerService::Create(nxo::DTimerHandler* pHandler)
{
    nxo::DMutexGuard guard(m_mtx);
    if (m_pMgr == nullptr || pHandler == nullptr) return kNoTimer;
    const uint32_t id = m_pMgr->CreateTimer(pHandler);
    // A refusal arrives as 0; callers need to compare with kNoTimer alone.
    return id == 0 ? kNoTimer : id;
}

bool CTimerService::Start(uint32_t nTimerId, uint32_t nIntervalMs)
{
    if (nTimerId == kNoTimer) return false;
    nxo::DMutexGuard guard(m_mtx);
    return m_pMgr != nullptr && m_pMgr->StartTimer(nTimerId, nIntervalMs);
}

void CTimerService::Restart(uint32_t nTimerId, uint32_t nIntervalMs)
{
    if (nTimerId == kNoTimer) return;
    nxo::DMutexGuard guard(m_mtx);
    if (m_pMgr == nullptr) return;
    // The result is ignored, so a timer that was already stopped is started all the same.
    m_pMgr->PauseTimer(nTimerId);
    m_pMgr->StartTimer(nTimerId, nIntervalMs);
}

bool CTimerService::Pause(uint32_t nTimerId)
{
    if (nTimerId == kNoTimer) return false;
    nxo::DMutexGuard guard(m_mtx);
    return m_pMgr != nullptr && m_pMgr->PauseTimer(nTimerId);
}

void CTimerService::Disarm(uint32_t& nTimerId)
{
    if (nTimerId == kNoTimer) return;
    {
        nxo::DMutexGuard guard(m_mtx);
        if (m_pMgr != nullptr) {
            m_pMgr->PauseTimer(nTimerId);
            m_pMgr->DestroyTimer(nTimerId);
        }
    }
    // Cleared even when the service is closed, so a repeated Disarm returns at the top.
    nTimerId = kNoTimer;
}

bool CTimerService::WaitIdleForTest()
{
    nxo::DTimerMgr* pMgr = nullptr;
    {
        nxo::DMutexGuard guard(m_mtx);
        pMgr = m_pMgr;
    }
    // Not under the lock: the firing callbacks take it.
    return pMgr == nullptr || pMgr->WaitIdleForTest();
}
