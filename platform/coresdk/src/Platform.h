// The simulated platform's state: configuration, cameras, logins, open streams, the switch-plan
// store, scripted results, and what clients sent (audio, PTZ commands).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CameraMedia.h"
#include "SimConfig.h"
#include "Stream.h"

namespace vcore {

struct Session {
    std::string strUser;
    std::map<std::string, std::vector<VORTA_RECORD_FILE>> mapQueries;  // last query per camera
};

class Platform {
public:
    static Platform& Instance();

    // ---- configuration
    int32_t LoadConfigText(const std::string& text);
    // Loads $VORTA_SIM_CONFIG or the default when nothing is loaded yet.
    int32_t EnsureConfig();
    int32_t Threads() const;
    int32_t OpenLatency() const;

    // ---- lifecycle
    int32_t Init();
    int32_t Cleanup();
    bool Initialised() const { return m_nInit.load() > 0; }

    // ---- scripts
    void AddScript(const std::string& op, int32_t result, int32_t times);
    void ClearScripts();
    bool TakeScript(const char* op, int32_t& result);

    // ---- logins
    int32_t Login(const std::string& address, int32_t port, const std::string& user, const std::string& password,
                  int32_t& handle);
    int32_t Logout(int32_t handle);
    bool HasSession(int32_t handle);
    // Runs f on the handle's session under the platform lock; VORTA_ERR_INVALID_HANDLE when the
    // handle has logged out meanwhile.
    template <class F>
    int32_t WithSession(int32_t handle, F&& f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_mapSessions.find(handle);
        if (it == m_mapSessions.end()) return VORTA_ERR_INVALID_HANDLE;
        return f(it->second);
    }

    // ---- platform objects (copies, safe to use after a reload)
    std::shared_ptr<CameraMedia> Camera(const std::string& id);
    bool Device(const std::string& id, DeviceCfg& out);
    std::vector<std::shared_ptr<CameraMedia>> Cameras();
    std::vector<DeviceCfg> Devices();
    int32_t NewSeq() { return m_nNextSeq.fetch_add(1); }

    // ---- streams
    // Registers the stream under a new seq, writes it to *pnSeq, then starts delivery (so the seq is
    // out before any block). VORTA_ERR_TOO_MANY_STREAMS at the limit.
    int32_t OpenStream(StreamParams p, int32_t* pnSeq, const std::function<void(Stream&)>& prepare = {});
    std::shared_ptr<Stream> FindStream(int32_t handle, int32_t seq, StreamKind kind);
    std::shared_ptr<Stream> FindAnyStream(int32_t handle, int32_t seq);
    // Closes one stream of that kind; VORTA_ERR_INVALID_SEQ when there is none.
    int32_t CloseStream(int32_t handle, int32_t seq, StreamKind kind);
    // Closes every stream of the handle and kind for a camera; returns how many.
    int32_t CloseStreamsOfCamera(int32_t handle, const std::string& camera, StreamKind kind);
    std::vector<std::shared_ptr<Stream>> StreamsOfCamera(const std::string& camera);

    // ---- switch plans
    std::map<int32_t, VORTA_SWITCH_INFO>& SwitchPlans() { return m_mapSwitch; }
    int32_t NextSwitchId() { return m_nNextSwitch++; }
    std::mutex& SwitchMutex() { return m_switchMutex; }

    // ---- what clients sent
    int32_t CaptureAudio(int32_t user, const uint8_t* data, int32_t len);
    int32_t AudioSent(int32_t user, uint8_t* buf, int32_t size, int32_t* total, int32_t* blocks);
    void AddPtzCommand(nlohmann::json cmd);
    std::string PtzCommands();
    void ClearCaptures();

    void SetLastError(const std::string& text);
    std::string LastError();

private:
    void CloseAll(std::unique_lock<std::mutex>& lk);
    void KeepClosed(const std::pair<int32_t, int32_t>& key, const std::shared_ptr<Stream>& s);
    // Under m_mutex: moves the open streams that match to the closed ones and returns them, so the
    // caller closes them after the lock (closing waits for their callbacks).
    std::vector<std::shared_ptr<Stream>>
    TakeOpenStreams(const std::function<bool(const std::pair<int32_t, int32_t>&, const Stream&)>& match);
    void Apply(SimConfig cfg);

    mutable std::mutex m_mutex;
    bool m_bLoaded = false;
    SimConfig m_cfg;
    std::map<std::string, std::shared_ptr<CameraMedia>> m_mapCameras;
    std::map<int32_t, Session> m_mapSessions;
    std::map<std::pair<int32_t, int32_t>, std::shared_ptr<Stream>> m_mapOpen, m_mapClosed;
    std::map<std::string, std::deque<int32_t>> m_mapScripts;
    std::atomic<int32_t> m_nInit{0};
    std::atomic<int32_t> m_nNextSeq{1};
    int32_t m_nNextHandle = 1;

    std::mutex m_switchMutex;
    std::map<int32_t, VORTA_SWITCH_INFO> m_mapSwitch;
    int32_t m_nNextSwitch = 1;

    struct Capture {
        std::vector<uint8_t> bytes;
        int64_t nTotal = 0;
        int32_t nBlocks = 0;
    };
    std::mutex m_captureMutex;
    std::map<int32_t, Capture> m_mapCaptures;
    nlohmann::json m_ptz = nlohmann::json::array();
    std::string m_strLastError;
};

}  // namespace vcore
