// The RTSP test server seen by outside clients (ffmpeg, ffprobe): what it serves, how it asks for
// credentials and the faults it answers with, so that the SDK's tests against it test the SDK.
#include "RtspServerProcess.h"
#include "WaitUntil.h"

#include <Vorta_SimPattern.h>

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Runs a shell command; its stdout and stderr together.
std::string Shell(const std::string& cmd)
{
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The frame numbers of the first nFrames pictures ffmpeg decodes from url (-1: no pattern), and the
// codecs of its streams as ffmpeg names them, in order.
struct Decoded {
    std::vector<int> vecNumbers;
    std::vector<std::string> vecCodecs;
};
Decoded DecodeFrameNumbers(const std::string& url, int nWidth, int nHeight, int nFrames)
{
    Decoded d;
    const std::string log = ::testing::TempDir() + "rtsp-ffmpeg.log";
    const std::string cmd = "timeout 20 ffmpeg -v info -analyzeduration 1000000 -rtsp_transport tcp -i '" + url +
                            "' -map 0:v -frames:v " + std::to_string(nFrames) +
                            " -fps_mode passthrough -f rawvideo -pix_fmt gray pipe:1 2>" + log;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return d;
    std::vector<uint8_t> picture(static_cast<size_t>(nWidth) * nHeight);
    while (fread(picture.data(), 1, picture.size(), p) == picture.size())
        d.vecNumbers.push_back(VSIM_PatternRead(picture.data(), nWidth, nWidth, nHeight));
    pclose(p);
    // "  Stream #0:0: Video: h264 (Constrained Baseline), yuv420p..." of the input only.
    const std::string text = Shell("sed -n '/^Input #0/,/^Output #0/p' " + log);
    for (size_t at = 0; (at = text.find("Stream #0:", at)) != std::string::npos; ++at) {
        const size_t kind = text.find(": ", at) + 2;
        if (text.compare(kind, 7, "Video: ") != 0 && text.compare(kind, 7, "Audio: ") != 0) continue;
        const size_t end = text.find_first_of(" ,\n", kind + 7);
        d.vecCodecs.push_back(text.substr(kind + 7, end - kind - 7));
    }
    return d;
}

// A bare RTSP client over one TCP connection with Basic credentials: requests, and the interleaved
// packets that follow PLAY. Enough to ask the replay mount for a range, a scale and a rate control
// and to read what comes back packet by packet.
class BareRtspClient {
public:
    BareRtspClient(int nPort, const std::string& strUser, const std::string& strPassword) : m_nPort(nPort)
    {
        m_nFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(nPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv = {10, 0};
        setsockopt(m_nFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        if (connect(m_nFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(m_nFd);
            m_nFd = -1;
        }
        gchar* pB64 = g_base64_encode(reinterpret_cast<const guchar*>((strUser + ":" + strPassword).c_str()),
                                      strUser.size() + 1 + strPassword.size());
        m_strAuth = std::string("Basic ") + pB64;
        g_free(pB64);
    }
    ~BareRtspClient()
    {
        if (m_nFd >= 0) close(m_nFd);
    }
    std::string Url(const std::string& path) const { return "rtsp://127.0.0.1:" + std::to_string(m_nPort) + path; }

    // The reply's status line and headers; its body (if any) into *pBody.
    std::string Request(const std::string& method, const std::string& url, const std::string& headers,
                        std::string* pBody = nullptr)
    {
        const std::string req = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_nCSeq) +
                                "\r\nAuthorization: " + m_strAuth + "\r\nRequire: onvif-replay\r\n" + headers + "\r\n";
        if (m_nFd < 0 || write(m_nFd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return "";
        size_t end;
        while ((end = m_buf.find("\r\n\r\n")) == std::string::npos)
            if (!Fill()) return "";
        const std::string head = m_buf.substr(0, end + 2);
        m_buf.erase(0, end + 4);
        const size_t at = head.find("Content-Length: ");
        const size_t len = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
        while (m_buf.size() < len)
            if (!Fill()) return "";
        if (pBody != nullptr) *pBody = m_buf.substr(0, len);
        m_buf.erase(0, len);
        return head;
    }
    // The next interleaved packet: false at the end of the connection or a time-out.
    bool Packet(int& nChannel, std::string& packet)
    {
        while (m_buf.size() < 4 || m_buf.size() < 4 + static_cast<size_t>(static_cast<uint8_t>(m_buf[2]) << 8 |
                                                                          static_cast<uint8_t>(m_buf[3])))
            if (!Fill()) return false;
        if (m_buf[0] != '$') return false;
        nChannel = static_cast<uint8_t>(m_buf[1]);
        const size_t len = static_cast<uint8_t>(m_buf[2]) << 8 | static_cast<uint8_t>(m_buf[3]);
        packet = m_buf.substr(4, len);
        m_buf.erase(0, 4 + len);
        return true;
    }

private:
    bool Fill()
    {
        char buf[65536];
        const ssize_t n = m_nFd < 0 ? -1 : read(m_nFd, buf, sizeof buf);
        if (n <= 0) return false;
        m_buf.append(buf, static_cast<size_t>(n));
        return true;
    }
    int m_nPort;
    int m_nFd = -1;
    int m_nCSeq = 0;
    std::string m_strAuth;
    std::string m_buf;
};

// One picture as the replay sent it: its time in the recording (from the ONVIF extension, seconds
// since the recording's begin) and whether the extension marked it a clean point (C: key picture).
struct ReplayPicture {
    double dSeconds;
    bool bClean;
};

// Plays [nFrom, nTo) seconds of the recording at dScale with the given rate control: the pictures
// in the order they came, and whether the server ended the range with RTCP BYE.
std::vector<ReplayPicture> Replay(RtspServerProcess& server, int nFrom, int nTo, const char* pScale,
                                  const char* pRateControl, bool& bBye)
{
    const auto& dev = server.Device("rtsp-basic");
    BareRtspClient c(dev["rtspPort"].get<int>(), dev["user"], dev["password"]);
    std::vector<ReplayPicture> pictures;
    bBye = false;
    std::string sdp;
    if (c.Request("DESCRIBE", c.Url("/replay"), "Accept: application/sdp\r\n", &sdp).find(" 200 ") == std::string::npos)
        return pictures;
    const size_t ctl = sdp.find("a=control:", sdp.find("m=video"));
    std::string control = sdp.substr(ctl + 10, sdp.find_first_of("\r\n", ctl) - ctl - 10);
    if (control.rfind("rtsp://", 0) != 0) control = c.Url("/replay/" + control);
    const std::string setup = c.Request("SETUP", control, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    const size_t at = setup.find("Session: ");
    if (at == std::string::npos) return pictures;
    const std::string session = setup.substr(at + 9, setup.find_first_of(";\r", at + 9) - at - 9);
    const int64_t nBegin = server.Info()["recordBegin"].get<int64_t>();
    auto clock = [&](int64_t s) {
        const time_t t = static_cast<time_t>(nBegin + s);
        tm utc;
        gmtime_r(&t, &utc);
        char sz[32];
        strftime(sz, sizeof sz, "%Y%m%dT%H%M%SZ", &utc);
        return std::string(sz);
    };
    const std::string play = c.Request("PLAY", c.Url("/replay"),
                                       "Session: " + session + "\r\nRange: clock=" + clock(nFrom) + "-" + clock(nTo) +
                                           "\r\nScale: " + pScale + "\r\nRate-Control: " + pRateControl + "\r\n");
    if (play.find(" 200 ") == std::string::npos) return pictures;
    int nChannel;
    ReplayPicture pending = {};
    bool bPending = false;
    for (std::string p; c.Packet(nChannel, p);) {
        const auto* b = reinterpret_cast<const uint8_t*>(p.data());
        if (nChannel == 1) {
            // Compound RTCP: look for a BYE (packet type 203).
            for (size_t i = 0; i + 4 <= p.size(); i += (static_cast<size_t>(b[i + 2] << 8 | b[i + 3]) + 1) * 4)
                if (b[i + 1] == 203) bBye = true;
            if (bBye) break;
            continue;
        }
        // The extension (profile 0xABAC) comes on the picture's first packet (GStreamer may put it on
        // more); the marker bit ends the picture.
        if (p.size() < 12) continue;
        const size_t x = 12 + 4 * (b[0] & 0x0f);
        if ((b[0] & 0x10) != 0 && !bPending && p.size() >= x + 16 && b[x] == 0xAB && b[x + 1] == 0xAC) {
            const uint32_t nSec = static_cast<uint32_t>(b[x + 4] << 24 | b[x + 5] << 16 | b[x + 6] << 8 | b[x + 7]);
            const uint32_t nFrac = static_cast<uint32_t>(b[x + 8] << 24 | b[x + 9] << 16 | b[x + 10] << 8 | b[x + 11]);
            const double dUnix = static_cast<double>(nSec) - 2208988800.0 + nFrac / 4294967296.0;
            pending = {dUnix - static_cast<double>(nBegin), (b[x + 12] & 0x80) != 0};
            bPending = true;
        }
        if ((b[1] & 0x80) != 0 && bPending) {
            pictures.push_back(pending);
            bPending = false;
        }
    }
    return pictures;
}

// GStreamer (the back channel client) is set up once and torn down at the end, so that what it keeps
// for the process's life is released before the leak check.
class GStreamerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { gst_init(nullptr, nullptr); }
    void TearDown() override { gst_deinit(); }
};
const auto* const g_pGStreamer = ::testing::AddGlobalTestEnvironment(new GStreamerEnvironment);

class RtspTestServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new RtspServerProcess(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    static RtspServerProcess* s_server;
};
RtspServerProcess* RtspTestServerTest::s_server = nullptr;

TEST_F(RtspTestServerTest, PrintsASiteOfItsCameras)
{
    ASSERT_TRUE(s_server->Ok());
    const auto& site = s_server->Site()["site"];
    ASSERT_TRUE(site["devices"].is_array());
    ASSERT_TRUE(site["cameras"].is_array());
    EXPECT_NE(s_server->Device("rtsp-basic")["rtspPort"], s_server->Device("rtsp-digest")["rtspPort"]);
    // A password of its own each run, never empty.
    EXPECT_GE(s_server->Device("rtsp-basic")["password"].get<std::string>().size(), 16u);
    const auto& rec = site["cameras"][0]["records"][0];
    EXPECT_EQ(rec["begin"], s_server->Info()["recordBegin"]);
    EXPECT_EQ(rec["seconds"].get<int>() * 25, s_server->Info()["recordFrames"].get<int>());
}

// Each live mount: the codecs it announces, and pictures that come in order by their frame number.
TEST_F(RtspTestServerTest, LiveMountsSendPicturesInOrder)
{
    ASSERT_TRUE(s_server->Ok());
    struct Case {
        const char* pPath;
        const char* pVideo;
        const char* pAudio;
        int nFrames;
    };
    const int nClip = s_server->Info()["liveClipFrames"];
    // Across the end of the clip for one of them, where the camera begins it again.
    for (const Case& c : {Case{"/live/h264", "h264", "pcm_alaw", nClip + 5},
                          Case{"/live/h265", "hevc", "pcm_mulaw", 20}, Case{"/live/aac", "h264", "aac", 20}}) {
        SCOPED_TRACE(c.pPath);
        const Decoded d = DecodeFrameNumbers(s_server->Url("rtsp-basic", c.pPath), 352, 288, c.nFrames);
        EXPECT_EQ(d.vecCodecs, (std::vector<std::string>{c.pVideo, c.pAudio}));
        ASSERT_EQ(d.vecNumbers.size(), static_cast<size_t>(c.nFrames));
        // The stream starts with the clip's first picture and runs on through its repetition.
        EXPECT_EQ(d.vecNumbers[0], 0);
        for (size_t i = 1; i < d.vecNumbers.size(); ++i)
            EXPECT_EQ(d.vecNumbers[i], (d.vecNumbers[i - 1] + 1) % nClip) << i;
    }
}

TEST_F(RtspTestServerTest, AsksForCredentialsBasicOrDigest)
{
    ASSERT_TRUE(s_server->Ok());
    auto describe = [&](const std::string& url) {
        return Shell("timeout 20 ffprobe -v error -analyzeduration 500000 -rtsp_transport tcp -show_entries "
                     "stream=codec_name -of csv=p=0 '" +
                     url + "'");
    };
    EXPECT_EQ(describe(s_server->Url("rtsp-basic", "/live/h264")), "h264\npcm_alaw\n");
    EXPECT_EQ(describe(s_server->Url("rtsp-digest", "/live/h264")), "h264\npcm_alaw\n");
    for (const char* pDevice : {"rtsp-basic", "rtsp-digest"})
        EXPECT_NE(describe(s_server->Url(pDevice, "/live/h264", false)).find("DESCRIBE failed: 401"),
                  std::string::npos);
    EXPECT_NE(describe(s_server->Url("rtsp-wrong-password", "/live/h264")).find("DESCRIBE failed: 401"),
              std::string::npos);
    // The Basic server does not take Digest and the other way round: ffmpeg answers the challenge it
    // gets, so what it sent is seen in the server's own challenge.
    const std::string basic =
        Shell("timeout 10 ffprobe -v debug '" + s_server->Url("rtsp-basic", "/live/h264", false) + "'");
    const std::string digest =
        Shell("timeout 10 ffprobe -v debug '" + s_server->Url("rtsp-digest", "/live/h264", false) + "'");
    EXPECT_NE(basic.find("WWW-Authenticate: Basic"), std::string::npos);
    EXPECT_EQ(basic.find("WWW-Authenticate: Digest"), std::string::npos);
    EXPECT_NE(digest.find("WWW-Authenticate: Digest"), std::string::npos);
    EXPECT_EQ(digest.find("WWW-Authenticate: Basic"), std::string::npos);
}

TEST_F(RtspTestServerTest, FaultMountsAnswerAsTheirNamesSay)
{
    ASSERT_TRUE(s_server->Ok());
    struct Case {
        const char* pDevice;
        const char* pPath;
        const char* pExpected;  // in ffprobe's output
    };
    for (const Case& c :
         {Case{"rtsp-basic", "/fault/503", "DESCRIBE failed: 503"},
          Case{"rtsp-basic", "/fault/461", "SETUP failed: 461"}, Case{"rtsp-basic", "/fault/454", "PLAY failed: 454"},
          Case{"rtsp-basic", "/no/such/path", "DESCRIBE failed: 404"},
          Case{"rtsp-basic", "/fault/close", "Invalid data found"},
          Case{"rtsp-raw", "/bad-reply", "Invalid data found"}, Case{"rtsp-raw", "/bad-sdp", "SETUP failed: 404"}}) {
        SCOPED_TRACE(c.pPath);
        const std::string out =
            Shell("timeout 20 ffprobe -v error -rtsp_transport tcp '" + s_server->Url(c.pDevice, c.pPath) + "'");
        EXPECT_NE(out.find(c.pExpected), std::string::npos) << out;
    }
}

// The foreign packets reach the client: ffmpeg reports them as out of its sequence.
TEST_F(RtspTestServerTest, ForeignMountSendsStrangersBetweenThePackets)
{
    ASSERT_TRUE(s_server->Ok());
    const std::string out = Shell("timeout 20 ffmpeg -v warning -rtsp_transport tcp -i '" +
                                  s_server->Url("rtsp-basic", "/fault/foreign") + "' -frames:v 20 -f null -");
    EXPECT_NE(out.find("bad cseq"), std::string::npos) << out;
    const std::string clean = Shell("timeout 20 ffmpeg -v warning -rtsp_transport tcp -i '" +
                                    s_server->Url("rtsp-basic", "/live/h264") + "' -frames:v 20 -f null -");
    EXPECT_EQ(clean.find("bad cseq"), std::string::npos) << clean;
}

TEST_F(RtspTestServerTest, CountsWhatItServes)
{
    ASSERT_TRUE(s_server->Ok());
    ASSERT_EQ(DecodeFrameNumbers(s_server->Url("rtsp-basic", "/fault/stall"), 352, 288, 5).vecNumbers.size(), 5u);
    // The media of a client that left is closed again.
    nlohmann::json stats;
    for (int i = 0; i < 200; ++i) {
        stats = s_server->Stats();
        if (stats.is_object() && stats["mounts"]["/fault/stall"]["open"] == 0) break;
        usleep(20000);
    }
    ASSERT_TRUE(stats.is_object());
    EXPECT_GE(stats["mounts"]["/fault/stall"]["opened"].get<int>(), 1);
    EXPECT_EQ(stats["mounts"]["/fault/stall"]["open"], 0);
}

// GStreamer's RTSP client with the ONVIF back channel: it finds the talk mount's sendonly audio and
// sends G.711 A-law packets on it; the server counts what it received.
TEST_F(RtspTestServerTest, BackChannelCountsWhatAClientSends)
{
    ASSERT_TRUE(s_server->Ok());
    struct Client {
        GstElement* pPipeline = gst_pipeline_new(nullptr);
        std::atomic<int> nBackChannel{-1};
        std::atomic<int> nPads{0};
    } client;
    GstElement* pSrc = gst_element_factory_make("rtspsrc", nullptr);
    ASSERT_NE(pSrc, nullptr);
    const auto& dev = s_server->Device("rtsp-basic");
    g_object_set(pSrc, "location", s_server->Url("rtsp-basic", "/talk", false).c_str(), "user-id",
                 dev["user"].get<std::string>().c_str(), "user-pw", dev["password"].get<std::string>().c_str(),
                 "backchannel", 1, "protocols", 4 /* TCP */, nullptr);
    gst_bin_add(GST_BIN(client.pPipeline), pSrc);
    g_signal_connect(pSrc, "select-stream", G_CALLBACK(+[](GstElement*, guint nStream, GstCaps* pCaps, gpointer p) {
                         if (gst_structure_has_field(gst_caps_get_structure(pCaps, 0), "a-sendonly"))
                             static_cast<Client*>(p)->nBackChannel = static_cast<int>(nStream);
                         return TRUE;
                     }),
                     &client);
    g_signal_connect(pSrc, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pPad, gpointer p) {
                         GstElement* pSink = gst_element_factory_make("fakesink", nullptr);
                         gst_bin_add(GST_BIN(static_cast<Client*>(p)->pPipeline), pSink);
                         gst_element_sync_state_with_parent(pSink);
                         GstPad* pSinkPad = gst_element_get_static_pad(pSink, "sink");
                         gst_pad_link(pPad, pSinkPad);
                         gst_object_unref(pSinkPad);
                         ++static_cast<Client*>(p)->nPads;
                     }),
                     &client);
    gst_element_set_state(client.pPipeline, GST_STATE_PLAYING);
    // The client plays once the camera's own audio pad came; the back channel was chosen before.
    ASSERT_TRUE(WaitUntil([&] { return client.nPads > 0; }));
    ASSERT_GE(client.nBackChannel.load(), 0);
    GstCaps* pCaps = gst_caps_from_string("application/x-rtp,media=audio,payload=8,clock-rate=8000,encoding-name=PCMA");
    constexpr int kPackets = 25;
    for (int i = 0; i < kPackets; ++i) {
        GstBuffer* pBuf = gst_rtp_buffer_new_allocate(160, 0, 0);
        GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
        gst_rtp_buffer_map(pBuf, GST_MAP_WRITE, &rtp);
        gst_rtp_buffer_set_payload_type(&rtp, 8);
        gst_rtp_buffer_set_seq(&rtp, static_cast<guint16>(i));
        gst_rtp_buffer_set_timestamp(&rtp, static_cast<guint32>(i * 160));
        gst_rtp_buffer_set_ssrc(&rtp, 0x1234);
        memset(gst_rtp_buffer_get_payload(&rtp), 0xd5, 160);  // A-law silence
        gst_rtp_buffer_unmap(&rtp);
        GST_BUFFER_PTS(pBuf) = i * 20 * GST_MSECOND;
        GstSample* pSample = gst_sample_new(pBuf, pCaps, nullptr, nullptr);
        gst_buffer_unref(pBuf);
        GstFlowReturn eRet = GST_FLOW_ERROR;
        g_signal_emit_by_name(pSrc, "push-backchannel-sample", static_cast<guint>(client.nBackChannel.load()), pSample,
                              &eRet);
        EXPECT_EQ(eRet, GST_FLOW_OK) << i;
    }
    gst_caps_unref(pCaps);
    nlohmann::json stats;
    for (int i = 0; i < 250; ++i) {
        stats = s_server->Stats();
        if (stats.is_object() && stats["mounts"]["/talk"]["talkPackets"].get<int>() >= kPackets) break;
        usleep(20000);
    }
    gst_element_set_state(client.pPipeline, GST_STATE_NULL);
    gst_object_unref(client.pPipeline);
    ASSERT_TRUE(stats.is_object());
    EXPECT_EQ(stats["mounts"]["/talk"]["talkPackets"], kPackets);
    EXPECT_EQ(stats["mounts"]["/talk"]["talkBytes"], kPackets * 160);
    EXPECT_EQ(stats["mounts"]["/talk"]["talkPayloadType"], 8);
}

// The replay mount: a range forward as fast as TCP takes it, from the key picture at its start to
// the picture before its end, every picture with its recording time; backward, group by group from
// the range's end, each group in decoding order; both ended with RTCP BYE.
TEST_F(RtspTestServerTest, ReplaySendsTheRangeForwardAndBackward)
{
    ASSERT_TRUE(s_server->Ok());
    bool bBye = false;
    std::vector<ReplayPicture> f = Replay(*s_server, 2, 5, "1.0", "no", bBye);
    EXPECT_TRUE(bBye);
    ASSERT_EQ(f.size(), 75u);
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_NEAR(f[i].dSeconds, 2.0 + 0.04 * static_cast<double>(i), 0.002) << i;
        EXPECT_EQ(f[i].bClean, i % 25 == 0) << i;
    }
    std::vector<ReplayPicture> r = Replay(*s_server, 6, 3, "-1.0", "no", bBye);
    EXPECT_TRUE(bBye);
    ASSERT_EQ(r.size(), 75u);
    for (size_t i = 0; i < r.size(); ++i) {
        // Groups 5, 4, 3 s; inside each the pictures forward.
        const double dExpected = 5.0 - static_cast<double>(i / 25) + 0.04 * static_cast<double>(i % 25);
        EXPECT_NEAR(r[i].dSeconds, dExpected, 0.002) << i;
        EXPECT_EQ(r[i].bClean, i % 25 == 0) << i;
    }
}

}  // namespace
