// When a stream's player may be deleted. Never on a thread that is inside one of the player's own
// callbacks (its engine would run on in freed memory once the callback returns), and never while a
// control works on it outside the registry lock. Every player of a stream is deleted through here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "core/PlayInfo.h"

class CLumoPlayer;

// Marks the calling thread as running a callback of the player on nPort while the scope lives.
class CPlayerCallbackScope {
public:
    explicit CPlayerCallbackScope(uint32_t nPort);
    ~CPlayerCallbackScope();
    CPlayerCallbackScope(const CPlayerCallbackScope&) = delete;
    CPlayerCallbackScope& operator=(const CPlayerCallbackScope&) = delete;

    // True on a thread inside a callback of the player on nPort.
    static bool InCallbackOf(uint32_t nPort);

private:
    uint32_t m_nOuterPort;
};

class CPlayerLifetime {
public:
    // Runs once a retired player is gone: gives its port (and the port's map entry) back.
    using PortRelease = void (*)(uint32_t nPort, const SeqKey& key);

    explicit CPlayerLifetime(PortRelease fnRelease) : m_fnRelease(fnRelease) {}
    ~CPlayerLifetime();
    CPlayerLifetime(const CPlayerLifetime&) = delete;
    CPlayerLifetime& operator=(const CPlayerLifetime&) = delete;

    // A lease keeps a player alive while a control uses it without the registry lock. Taken while
    // the registry lock is held and the player is still in its record; throws std::bad_alloc only.
    void Lease(CLumoPlayer* pPlayer);
    void Return(CLumoPlayer* pPlayer);

    // Deletes a player already taken out of its record (stopped and closed as its owner wants),
    // then releases nPort for key. On a thread inside one of the player's own callbacks both are
    // handed to the reaper thread and happen after that callback has returned; elsewhere they
    // happen before Retire returns, once every lease is back.
    void Retire(CLumoPlayer* pPlayer, uint32_t nPort, const SeqKey& key);

    // Waits until every player handed to the reaper is deleted. Not from a player callback.
    void Drain();

private:
    struct Retiree {
        CLumoPlayer* pPlayer;
        uint32_t nPort;
        SeqKey key;
    };
    void DeleteWhenUnleased(const Retiree& r);
    void ReaperLoop();

    PortRelease m_fnRelease;
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::map<CLumoPlayer*, int> m_mapLeases;
    std::deque<Retiree> m_queue;
    int m_nPending = 0;  // handed to the reaper and not yet deleted
    bool m_bQuit = false;
    std::thread m_reaper;
};

// Holds a lease for the scope's lifetime (a null player holds nothing).
class CPlayerLease {
public:
    CPlayerLease(CPlayerLifetime& lifetime, CLumoPlayer* pPlayer) : m_lifetime(lifetime), m_pPlayer(pPlayer)
    {
        if (m_pPlayer != nullptr) m_lifetime.Lease(m_pPlayer);
    }
    ~CPlayerLease()
    {
        if (m_pPlayer != nullptr) m_lifetime.Return(m_pPlayer);
    }
    CPlayerLease(const CPlayerLease&) = delete;
    CPlayerLease& operator=(const CPlayerLease&) = delete;

private:
    CPlayerLifetime& m_lifetime;
    CLumoPlayer* m_pPlayer;
};
