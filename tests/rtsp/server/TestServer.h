// The RTSP/ONVIF test server: two ONVIF RTSP servers on free loopback ports sharing one set of
// mounts, one asking for Basic, the other for Digest authentication, plus the malformed-reply peer.
//
// Mounts (every one needs the credentials):
//   /live/h264   CIF H.264, several slices a picture, G.711 A-law      /live/h265  CIF H.265, G.711 mu-law
//   /live/aac    CIF H.264 with AAC (mpeg4-generic)                      /live/hd    1080p H.264, 8 slices (--hd)
//   /live/shared the CIF H.264 stream shared by every client (fast to open: open/close rounds)
//   /replay      ONVIF replay of the recording (Range: clock=, Scale, Rate-Control), H.264
//   /replay/large the same in RTP packets of up to 60000 bytes
//   /talk        G.711 A-law from the camera and an ONVIF audio back channel (PCMA) that counts packets
//   /talk/pcmu   the same with mu-law
//   /fault/stall H.264 that stops sending 2 s after it started playing, the session kept open
//   /fault/foreign H.264 with packets of a foreign SSRC and of a foreign payload type in between
//   /fault/close closes the connection at DESCRIBE; /fault/503 answers DESCRIBE 503; /fault/461
//   answers SETUP 461; /fault/454 answers PLAY 454; any other path 404.
#pragma once

#include "ClipLibrary.h"
#include "MalformedPeer.h"
#include "ReplayFeeder.h"
#include "ServerStats.h"

#include <gst/rtsp-server/rtsp-server.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rtsptest {

struct ServerOptions {
    std::string strUser = "viewer";
    std::string strPassword;  // the cameras' password
    bool bHd = false;
    int nReplaySeconds = 10;
    bool bReplayHd = false;
    uint32_t nReplayRepeat = 1;
    int64_t nRecordBeginUnix = 0;
    std::string strTimeline;  // file for the send time of each live picture's last packet
    // file for the RTP packets the AAC back channel (/talk/aac) receives, each after its length
    // (16 bits, big-endian)
    std::string strTalkDump;
};

class TestServer {
public:
    explicit TestServer(ServerOptions options);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Encodes the clips and attaches the servers to the default main context. False on failure.
    bool Start();
    int BasicPort() const { return m_nBasicPort; }
    int DigestPort() const { return m_nDigestPort; }
    int RawPort() const { return m_raw ? m_raw->Port() : 0; }
    const ServerOptions& Options() const { return m_options; }
    const Recording& Record() const { return m_recording; }
    uint32_t LiveClipFrames() const { return static_cast<uint32_t>(m_cif->vecUnits.size()); }
    ServerStats& Stats() { return m_stats; }

    struct Mount;  // what one path serves
    // The last packet of live picture nFrame of pMount left for the network (the timeline file).
    void RecordSentFrame(const char* pMount, uint32_t nFrame);

private:
    bool EncodeClips();
    void AddMounts();
    void AddMount(std::unique_ptr<Mount> mount);
    GstRTSPServer* NewServer(GstRTSPAuthMethod eMethod, int& nPort);
    static void OnMediaConfigure(GstRTSPMediaFactory* pFactory, GstRTSPMedia* pMedia, gpointer pUser);
    static void OnClientConnected(GstRTSPServer* pServer, GstRTSPClient* pClient, gpointer pUser);

    ServerOptions m_options;
    std::unique_ptr<Clip> m_cif, m_hevc, m_hd, m_replayClip, m_alaw, m_mulaw, m_aac;
    std::unique_ptr<Clip> m_recordingUnits;  // the recording's pictures, length-prefixed
    Recording m_recording;
    std::vector<std::unique_ptr<Mount>> m_vecMounts;
    GstRTSPMountPoints* m_pMounts = nullptr;
    GstRTSPServer* m_pBasic = nullptr;
    GstRTSPServer* m_pDigest = nullptr;
    int m_nBasicPort = 0;
    int m_nDigestPort = 0;
    std::unique_ptr<MalformedPeer> m_raw;
    ServerStats m_stats;
    FILE* m_pTimeline = nullptr;
    std::mutex m_mutexTimeline;
};

}  // namespace rtsptest
