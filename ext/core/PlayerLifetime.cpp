#include "core/PlayerLifetime.h"

#include <exception>

#include "core/ExtLog.h"
#include "LumoPlayer.h"

namespace {
// The port whose player's callback the thread is running; kNoPort outside callbacks.
thread_local uint32_t t_nCallbackPort = kNoPort;

// Callbacks running per port (ports are below 512: 101..500 and the talk port 99).
constexpr uint32_t kPortSlots = 512;
std::mutex g_mtxRunning;
std::condition_variable g_cvRunning;
int g_nRunning[kPortSlots] = {};

void WaitUntilNoCallbackRuns(uint32_t nPort)
{
    if (nPort >= kPortSlots) return;
    std::unique_lock<std::mutex> lock(g_mtxRunning);
    g_cvRunning.wait(lock, [nPort] { return g_nRunning[nPort] == 0; });
}
}  // namespace

CPlayerCallbackScope::CPlayerCallbackScope(uint32_t nPort) : m_nOuterPort(t_nCallbackPort)
{
    t_nCallbackPort = nPort;
    if (nPort < kPortSlots) {
        std::lock_guard<std::mutex> lock(g_mtxRunning);
        ++g_nRunning[nPort];
    }
}

CPlayerCallbackScope::~CPlayerCallbackScope()
{
    const uint32_t nPort = t_nCallbackPort;
    t_nCallbackPort = m_nOuterPort;
    if (nPort < kPortSlots) {
        {
            std::lock_guard<std::mutex> lock(g_mtxRunning);
            --g_nRunning[nPort];
        }
        g_cvRunning.notify_all();
    }
}

bool CPlayerCallbackScope::InCallbackOf(uint32_t nPort)
{
    return nPort != kNoPort && t_nCallbackPort == nPort;
}

CPlayerLifetime::~CPlayerLifetime()
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_bQuit = true;
    }
    m_cv.notify_all();
    if (m_reaper.joinable()) m_reaper.join();
}

void CPlayerLifetime::Lease(CLumoPlayer* pPlayer)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    ++m_mapLeases[pPlayer];
}

void CPlayerLifetime::Return(CLumoPlayer* pPlayer)
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        auto it = m_mapLeases.find(pPlayer);
        if (it != m_mapLeases.end() && --it->second == 0) m_mapLeases.erase(it);
    }
    m_cv.notify_all();
}

void CPlayerLifetime::Retire(CLumoPlayer* pPlayer, uint32_t nPort, const SeqKey& key)
{
    const Retiree r{pPlayer, nPort, key};
    if (pPlayer == nullptr || !CPlayerCallbackScope::InCallbackOf(nPort)) {
        DeleteWhenUnleased(r);
        return;
    }
    try {
        std::lock_guard<std::mutex> lock(m_mtx);
        if (!m_reaper.joinable()) m_reaper = std::thread(&CPlayerLifetime::ReaperLoop, this);
        m_queue.push_back(r);
        ++m_nPending;
    } catch (const std::exception&) {
        // Deleting here would free the engine under its own feet: the player and its port are
        // given up instead, which is the lesser harm.
        OBJ_LOG("StopPlay", kLogFailure, "[VORTA_EXT]pLumoPlayer of port %u cannot be deleted, kept",
                static_cast<unsigned>(nPort));
        return;
    }
    m_cv.notify_all();
}

void CPlayerLifetime::Drain()
{
    std::unique_lock<std::mutex> lock(m_mtx);
    m_cv.wait(lock, [this] { return m_nPending == 0; });
}

void CPlayerLifetime::DeleteWhenUnleased(const Retiree& r)
{
    if (r.pPlayer != nullptr) {
        {
            std::unique_lock<std::mutex> lock(m_mtx);
            m_cv.wait(lock, [&] { return m_mapLeases.count(r.pPlayer) == 0; });
        }
        // Waits for the player's threads: none of its callbacks runs once this returns.
        delete r.pPlayer;
    }
    // Only now may the port go to another stream: the old player can no longer call back with it.
    if (r.nPort != kNoPort) m_fnRelease(r.nPort, r.key);
}

void CPlayerLifetime::ReaperLoop()
{
    std::unique_lock<std::mutex> lock(m_mtx);
    for (;;) {
        m_cv.wait(lock, [this] { return m_bQuit || !m_queue.empty(); });
        if (m_queue.empty()) return;
        const Retiree r = m_queue.front();
        m_queue.pop_front();
        lock.unlock();
        // The callback that asked for the stop returns first (the player's destructor would wait
        // for it as well; this does not rely on that).
        WaitUntilNoCallbackRuns(r.nPort);
        DeleteWhenUnleased(r);
        lock.lock();
        --m_nPending;
        m_cv.notify_all();
    }
}
