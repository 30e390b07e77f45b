// The extension's one timer service: the only owner of the timer manager. Every family creates,
// starts, pauses and destroys its timers here; each call is a no-op (or kNoTimer / false) while the
// service is closed, so a late call after the shutdown finds nothing instead of a freed manager.
#pragma once

#include <cstdint>
#include <utility>

#include <nxo/DMutex.h>
#include <nxo/DTimerMgr.h>

class CTimerService {
public:
    CTimerService() = default;
    CTimerService(const CTimerService&) = delete;
    CTimerService& operator=(const CTimerService&) = delete;
    ~CTimerService() { Close(); }

    // Creates the timer manager (and its thread) unless it exists.
    void Open();
    // Deletes the timer manager: taken out under the lock, deleted outside it, since deleting joins
    // the timer thread, whose callbacks call this service too.
    void Close();
    bool IsOpen();

    // A stopped timer of pHandler, or kNoTimer (closed, no handler, or refused).
    uint32_t Create(nxo::DTimerHandler* pHandler);
    // False when closed, for kNoTimer or an unknown id.
    bool Start(uint32_t nTimerId, uint32_t nIntervalMs);
    // Pause, then start again with the interval (a running timer counts from now).
    void Restart(uint32_t nTimerId, uint32_t nIntervalMs);
    // Stops the timer; Start runs it again. False when closed, for kNoTimer or an unknown id.
    bool Pause(uint32_t nTimerId);
    // Pause and destroy; the id is set to kNoTimer.
    void Disarm(uint32_t& nTimerId);

    // Tests on a manual clock: waits until every timer due has fired (true when closed).
    bool WaitIdleForTest();

private:
    nxo::DMutex m_mtx;  // leaf lock: only guards the pointer while one timer call runs
    nxo::DTimerMgr* m_pMgr = nullptr;
};

// A timer of the service that a record holds: disarmed (paused and destroyed) when the lease goes
// or is reset, so a record let go takes its timer with it.
class CTimerLease {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    CTimerLease() = default;
    // Takes over nTimerId (kNone: holds nothing).
    CTimerLease(CTimerService& service, uint32_t nTimerId) : m_pService(&service), m_nId(nTimerId) {}
    CTimerLease(CTimerLease&& other) noexcept
        : m_pService(std::exchange(other.m_pService, nullptr)), m_nId(std::exchange(other.m_nId, kNone))
    {}
    CTimerLease& operator=(CTimerLease&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_pService = std::exchange(other.m_pService, nullptr);
            m_nId = std::exchange(other.m_nId, kNone);
        }
        return *this;
    }
    CTimerLease(const CTimerLease&) = delete;
    CTimerLease& operator=(const CTimerLease&) = delete;
    ~CTimerLease() { Reset(); }

    // The timer's id, kNone when none is held.
    uint32_t Id() const { return m_nId; }
    void Reset()
    {
        if (m_pService != nullptr && m_nId != kNone) m_pService->Disarm(m_nId);
        m_nId = kNone;
    }

private:
    CTimerService* m_pService = nullptr;
    uint32_t m_nId = kNone;
};
