// The RTSP test server seen by outside clients (ffmpeg, ffprobe): what it serves, how it asks for
// credentials and the faults it answers with, so that the SDK's tests against it test the SDK.
#include "RtspServerProcess.h"
#include "WaitUntil.h"

#include <Vorta_SimPattern.h>

#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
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

}  // namespace
