// A real RTSP server (gst-rtsp-server) on 127.0.0.1 for the site back end's tests: mounts of
// launch lines, Basic or Digest authentication, a short session timeout, an ONVIF back channel
// that counts what it receives.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GstRTSPServer GstRTSPServer;

namespace vcoretest {

enum class RtspAuth { None, Basic, Digest };
// What a back channel takes: G.711 (payload bytes counted after the depayloader) or AAC
// ("MPEG4-GENERIC", 16000 Hz mono, payload type 96; its RTP packets are kept as they came).
enum class BackChannelCodec { ALaw, ULaw, Aac16k };

class RtspTestServer {
public:
    // user/password: the only account when auth is not None. sessionTimeoutS: 0 = the server's default.
    explicit RtspTestServer(RtspAuth auth = RtspAuth::None, int sessionTimeoutS = 0);
    ~RtspTestServer();

    // A mount of a launch line "( ... rtph264pay name=pay0 ... )"; shared: one media for every client.
    void AddMount(const std::string& path, const std::string& launch, bool shared = false);
    // An ONVIF mount whose back channel counts the RTP payload bytes it receives.
    void AddBackChannelMount(const std::string& path, const std::string& launch, BackChannelCodec codec);

    int Port() const { return m_nPort; }
    std::string Uri(const std::string& path) const;
    // Payload bytes and packets the back channel received so far.
    uint64_t BackChannelBytes() const { return m_nBackBytes.load(); }
    uint64_t BackChannelPackets() const { return m_nBackPackets.load(); }
    // The RTP packets an AAC back channel received, in order.
    std::vector<std::vector<uint8_t>> BackChannelRtp() const
    {
        std::lock_guard<std::mutex> lock(m_backMutex);
        return m_backRtp;
    }
    // Sessions the server closed for want of a keep-alive.
    int ExpiredSessions() const { return m_nExpired.load(); }
    // GET_PARAMETER and OPTIONS requests within a session (the RTSP keep-alives).
    int KeepAlives() const { return m_nKeepAlives.load(); }

    static const char* User() { return "cam"; }
    static const char* Password() { return "s3cret-Pw"; }

private:
    void Secure(void* factory);

    RtspAuth m_eAuth;
    GMainContext* m_ctx = nullptr;
    GMainLoop* m_loop = nullptr;
    GstRTSPServer* m_server = nullptr;
    std::thread m_thread;
    int m_nPort = 0;

public:
    // Reached from the server's callbacks.
    std::atomic<uint64_t> m_nBackBytes{0}, m_nBackPackets{0};
    mutable std::mutex m_backMutex;
    std::vector<std::vector<uint8_t>> m_backRtp;
    std::atomic<int> m_nExpired{0}, m_nKeepAlives{0};
    int m_nSessionTimeout = 0;
};

}  // namespace vcoretest
