/*
 * Keeps the emulated platform's state in one singleton and applies client calls to it. Loading a
 * configuration closes the open streams, then replaces cameras, sessions, scripts and switch
 * plans. A login yields a handle; an opened stream is keyed by handle and seq, and closing it by
 * seq, camera or logout moves it to a second map where it can still be looked up. m_mutex guards
 * this state, while switch plans and captured client input have mutexes of their own. Streams are
 * started and closed with m_mutex released, because their callbacks may come back here.
 */
#include "Platform.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Clock.h"
#include "DeliveryPool.h"
#include "Log.h"
#include "SiteStreams.h"

namespace vcore {

Platform& Platform::Instance()
{
    static Platform platform;
    return platform;
}

void Platform::SetLastError(const std::string& text)
{
    // Takes m_mutex itself, so a method that already holds it must not call this: the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strLastError = text;
}

std::string Platform::LastError()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_strLastError;
}

// Takes every stream out under the mutex, closes them after it: a close waits for callbacks,
// which may call back into the platform.
void Platform::CloseAll(std::unique_lock<std::mutex>& lk)
{
    std::vector<std::shared_ptr<Stream>> streams;
    for (auto& [key, s] : m_mapOpen) streams.push_back(s);
    // These streams do not go through KeepClosed, so FindAnyStream does not find them afterwards.
    m_mapOpen.clear();
    lk.unlock();
    for (auto& s : streams) s->Close();
    SiteStreams::Instance().CloseAll();
    lk.lock();
}

// Runs with m_mutex held. The handle and seq counters are left running, so a handle from before a
// reload does not match a session made after it.
void Platform::Apply(SimConfig cfg)
{
    m_cfg = std::move(cfg);
    m_mapCameras.clear();
    for (const auto& c : m_cfg.cameras) m_mapCameras[c.strId] = std::make_shared<CameraMedia>(c);
    m_mapSessions.clear();
    m_mapClosed.clear();
    m_mapScripts.clear();
    {
        // Locks m_switchMutex while m_mutex is held. Code that holds SwitchMutex() must therefore
        // not call a method that locks m_mutex, or the two can deadlock.
        std::lock_guard<std::mutex> lock(m_switchMutex);
        m_mapSwitch.clear();
        m_nNextSwitch = 1;
        for (const auto& s : m_cfg.switchPlans) {
            m_mapSwitch[s.nSwitchId] = s;
            // The next id lies above the highest configured one: plans 3 and 7 give 8, and no
            // plans give 1.
            m_nNextSwitch = std::max(m_nNextSwitch, s.nSwitchId + 1);
        }
    }
    m_bLoaded = true;
}

int32_t Platform::LoadConfigText(const std::string& text)
{
    SimConfig cfg;
    std::string err;
    // Parses into a local object, so a refused configuration leaves the running one and its
    // streams untouched. The clock's milliseconds are divided down to seconds.
    if (!ParseSimConfig(text, Clock::Instance().NowMs() / 1000, cfg, err)) {
        SetLastError("configuration refused: " + err);
        VCORE_LOG(6, "configuration refused: %s", err.c_str());
        return VORTA_ERR_CONFIG;
    }
    // Counted here because cfg is moved away before the log line is written.
    const size_t devices = cfg.devices.size(), cameras = cfg.cameras.size();
    std::unique_lock<std::mutex> lk(m_mutex);
    CloseAll(lk);
    Apply(std::move(cfg));
    lk.unlock();
    ClearCaptures();
    VCORE_LOG(4, "configuration loaded: %zu devices, %zu cameras", devices, cameras);
    return VORTA_OK;
}

int32_t Platform::EnsureConfig()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bLoaded) return VORTA_OK;
    }
    // An unset and an empty variable both lead to the default configuration; a path that cannot be
    // opened is an error and does not fall back to it.
    if (const char* path = std::getenv("VORTA_SIM_CONFIG"); path && *path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            SetLastError(std::string("cannot read the configuration file ") + path);
            return VORTA_ERR_CONFIG;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        return LoadConfigText(ss.str());
    }
    return LoadConfigText(DefaultConfigText());
}

int32_t Platform::Threads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cfg.nThreads;
}

int32_t Platform::OpenLatency() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cfg.nOpenLatencyMs;
}

int32_t Platform::Init()
{
    const int32_t r = EnsureConfig();
    // A failed load returns before the count goes up, so only a successful Init needs a matching
    // Cleanup.
    if (r != VORTA_OK) return r;
    DeliveryPool::Instance().EnsureStarted(Threads());
    ++m_nInit;
    return VORTA_OK;
}

int32_t Platform::Cleanup()
{
    int32_t n = m_nInit.load();
    // On failure compare_exchange_weak reloads n, and the check runs again. If two threads call
    // this at count 1, one takes it to 0 and the other sees 0 and gets VORTA_ERR_NOT_INIT, so the
    // count does not go negative.
    do {
        if (n <= 0) return VORTA_ERR_NOT_INIT;
    } while (!m_nInit.compare_exchange_weak(n, n - 1));
    // Only the call that takes the count from 1 to 0 tears down. The configuration stays loaded,
    // so a later Init finds it and does not read it again.
    if (n == 1) {
        std::unique_lock<std::mutex> lk(m_mutex);
        CloseAll(lk);
        m_mapSessions.clear();
    }
    return VORTA_OK;
}

void Platform::AddScript(const std::string& op, int32_t result, int32_t times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& q = m_mapScripts[op];
    // Results queue up behind earlier ones for the same operation: result 5 with times 2 serves
    // two TakeScript calls, and the third returns false. Zero or negative times add nothing.
    for (int32_t i = 0; i < times; ++i) q.push_back(result);
}

void Platform::ClearScripts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mapScripts.clear();
}

bool Platform::TakeScript(const char* op, int32_t& result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapScripts.find(op);
    // A used-up queue stays in the map, so an empty one has to count as no script; front() on it
    // would be undefined.
    if (it == m_mapScripts.end() || it->second.empty()) return false;
    result = it->second.front();
    it->second.pop_front();
    return true;
}

int32_t Platform::Login(const std::string& address, int32_t port, const std::string& user, const std::string& password,
                        int32_t& handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto local = [](const std::string& a) { return a == "localhost" ? std::string("127.0.0.1") : a; };
    if (local(address) != local(m_cfg.strAddress) || port != m_cfg.nPort) return VORTA_ERR_CONNECT;
    for (const auto& u : m_cfg.users) {
        if (u.strName == user && u.strPassword == password) {
            handle = m_nNextHandle++;
            m_mapSessions[handle].strUser = user;
            return VORTA_OK;
        }
    }
    // An unknown user and a wrong password give the same result.
    return VORTA_ERR_LOGIN;
}

int32_t Platform::Logout(int32_t handle)
{
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The session goes and its streams are taken under one lock; a second Logout of the same
        // handle finds nothing to erase and stops here.
        if (!m_mapSessions.erase(handle)) return VORTA_ERR_INVALID_HANDLE;
        streams = TakeOpenStreams(
            [handle](const std::pair<int32_t, int32_t>& key, const Stream&) { return key.first == handle; });
    }
    for (auto& s : streams) s->Close();
    SiteStreams::Instance().CloseOfHandle(handle);
    return VORTA_OK;
}

std::vector<std::shared_ptr<Stream>>
Platform::TakeOpenStreams(const std::function<bool(const std::pair<int32_t, int32_t>&, const Stream&)>& match)
{
    std::vector<std::shared_ptr<Stream>> taken;
    for (auto it = m_mapOpen.begin(); it != m_mapOpen.end();) {
        if (match(it->first, *it->second)) {
            taken.push_back(it->second);
            // Must come before the erase, since both arguments refer into the map node that erase
            // destroys.
            KeepClosed(it->first, it->second);
            it = m_mapOpen.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

// Called with m_mutex held. Eviction starts at the smallest key, that is the lowest handle and
// then the lowest seq, not at the stream closed first.
void Platform::KeepClosed(const std::pair<int32_t, int32_t>& key, const std::shared_ptr<Stream>& s)
{
    m_mapClosed[key] = s;
    // Counters of closed streams stay readable for a while, not forever.
    constexpr size_t kKeepClosed = 10000;
    while (m_mapClosed.size() > kKeepClosed) m_mapClosed.erase(m_mapClosed.begin());
}

bool Platform::HasSession(int32_t handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mapSessions.count(handle) != 0;
}

std::shared_ptr<CameraMedia> Platform::Camera(const std::string& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapCameras.find(id);
    return it == m_mapCameras.end() ? nullptr : it->second;
}

bool Platform::Device(const std::string& id, DeviceCfg& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const DeviceCfg* d = m_cfg.FindDevice(id);
    if (!d) return false;
    out = *d;
    return true;
}

std::vector<std::shared_ptr<CameraMedia>> Platform::Cameras()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<CameraMedia>> out;
    for (const auto& c : m_cfg.cameras) out.push_back(m_mapCameras[c.strId]);
    return out;
}

std::vector<DeviceCfg> Platform::Devices()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cfg.devices;
}

// prepare runs under m_mutex before the stream starts, so it must not call methods that lock the
// platform. pnSeq must not be null.
int32_t Platform::OpenStream(StreamParams p, int32_t* pnSeq, const std::function<void(Stream&)>& prepare)
{
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only open streams count towards the limit; a refusal uses up no seq and leaves *pnSeq
        // unwritten.
        if (static_cast<int32_t>(m_mapOpen.size()) >= m_cfg.nMaxStreams) return VORTA_ERR_TOO_MANY_STREAMS;
        p.nSeq = NewSeq();
        *pnSeq = p.nSeq;
        stream = std::make_shared<Stream>(std::move(p));
        if (prepare) prepare(*stream);
        m_mapOpen[{stream->Handle(), stream->Seq()}] = stream;
    }
    // Outside the block because OpenLatency locks m_mutex again, which would deadlock within it.
    stream->Start(DeliveryPool::Instance(), Clock::Instance().NowMs(), OpenLatency());
    return VORTA_OK;
}

std::shared_ptr<Stream> Platform::FindStream(int32_t handle, int32_t seq, StreamKind kind)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapOpen.find({handle, seq});
    // A stream of another kind is reported like a missing one.
    if (it == m_mapOpen.end() || it->second->Kind() != kind) return nullptr;
    return it->second;
}

std::shared_ptr<Stream> Platform::FindAnyStream(int32_t handle, int32_t seq)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_mapOpen.find({handle, seq});
    if (it != m_mapOpen.end()) return it->second;
    it = m_mapClosed.find({handle, seq});
    return it == m_mapClosed.end() ? nullptr : it->second;
}

int32_t Platform::CloseStream(int32_t handle, int32_t seq, StreamKind kind)
{
    std::shared_ptr<Stream> s;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapOpen.find({handle, seq});
        if (it != m_mapOpen.end() && it->second->Kind() == kind) {
            s = it->second;
            KeepClosed(it->first, s);
            m_mapOpen.erase(it);
        }
    }
    // Not the emulator's: a site camera's stream, closed outside the platform lock as well.
    if (!s) return SiteStreams::Instance().Close(handle, seq, kind);
    s->Close();
    return VORTA_OK;
}

int32_t Platform::CloseStreamsOfCamera(int32_t handle, const std::string& camera, StreamKind kind)
{
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Capturing by reference is fine here: the match runs only during this call.
        streams = TakeOpenStreams([&](const std::pair<int32_t, int32_t>& key, const Stream& s) {
            return key.first == handle && s.Kind() == kind && s.CameraId() == camera;
        });
    }
    for (auto& s : streams) s->Close();
    return static_cast<int32_t>(streams.size()) + SiteStreams::Instance().CloseOfCamera(handle, camera, kind);
}

std::vector<std::shared_ptr<Stream>> Platform::StreamsOfCamera(const std::string& camera)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<Stream>> out;
    for (auto& [key, s] : m_mapOpen)
        if (s->CameraId() == camera) out.push_back(s);
    return out;
}

int32_t Platform::CaptureAudio(int32_t user, const uint8_t* data, int32_t len)
{
    // Null data is accepted with length 0, which stores no bytes but still counts as a block.
    if ((!data && len > 0) || len < 0) return VORTA_ERR_PARAM;
    constexpr size_t kKeep = 16u << 20;
    std::lock_guard<std::mutex> lock(m_captureMutex);
    Capture& c = m_mapCaptures[user];
    // Keeps the first 16 MiB per user (16777216 bytes). With 16777000 stored, a block of 320 adds
    // 216 bytes, while nTotal still grows by 320.
    const size_t room = kKeep > c.bytes.size() ? kKeep - c.bytes.size() : 0;
    c.bytes.insert(c.bytes.end(), data, data + std::min<size_t>(room, static_cast<size_t>(len)));
    c.nTotal += len;
    ++c.nBlocks;
    return VORTA_OK;
}

int32_t Platform::AudioSent(int32_t user, uint8_t* buf, int32_t size, int32_t* total, int32_t* blocks)
{
    std::lock_guard<std::mutex> lock(m_captureMutex);
    auto it = m_mapCaptures.find(user);
    const Capture empty;
    // An unknown user reads as zero bytes and blocks, without gaining a map entry.
    const Capture& c = it == m_mapCaptures.end() ? empty : it->second;
    // An empty capture has no storage: copying from its null data is undefined, even 0 bytes of it.
    const size_t n = buf && size > 0 ? std::min<size_t>(static_cast<size_t>(size), c.bytes.size()) : 0;
    if (n > 0) std::memcpy(buf, c.bytes.data(), n);
    // The total counts bytes beyond the stored ones too and is capped at INT32_MAX to fit the
    // output.
    if (total) *total = static_cast<int32_t>(std::min<int64_t>(c.nTotal, INT32_MAX));
    if (blocks) *blocks = c.nBlocks;
    return VORTA_OK;
}

void Platform::AddPtzCommand(nlohmann::json cmd)
{
    std::lock_guard<std::mutex> lock(m_captureMutex);
    m_ptz.push_back(std::move(cmd));
}

std::string Platform::PtzCommands()
{
    std::lock_guard<std::mutex> lock(m_captureMutex);
    // With the replace handler, invalid UTF-8 in a client's text becomes a replacement character;
    // the default handler would throw.
    return m_ptz.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void Platform::ClearCaptures()
{
    std::lock_guard<std::mutex> lock(m_captureMutex);
    m_mapCaptures.clear();
    // An explicit empty array, so that the dump reads "[]"; a default json value would read
    // "null".
    m_ptz = nlohmann::json::array();
}

}  // namespace vcore
