// The site back end against a real gst-rtsp-server on 127.0.0.1: login and lists from the site
// file, live streams in the RTSP interleaved packaging over TCP and UDP with Basic and Digest
// authentication, refusals mapped to results, keep-alive past the session timeout, the ONVIF back
// channel, and closes (also from inside a callback) without leftovers.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nxo/nxo_log.h>

#include "RtspTestServer.h"
#include "Vorta_Core.h"
#include "Vorta_Sim.h"

using namespace vcoretest;
using Clock = std::chrono::steady_clock;

namespace {

std::string LastError()
{
    char buf[1024] = {0};
    VSIM_GetLastError(buf, sizeof buf);
    return buf;
}

std::string Journal()
{
    int32_t needed = 0;
    VSIM_GetJournal(nullptr, 0, &needed);
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    VSIM_GetJournal(text.data(), static_cast<int32_t>(text.size()), &needed);
    return text;
}

const char* kVideo = "( videotestsrc is-live=true ! video/x-raw,width=176,height=144,framerate=25/1 ! "
                     "x264enc tune=zerolatency key-int-max=25 speed-preset=ultrafast ! rtph264pay name=pay0 pt=96 "
                     "audiotestsrc is-live=true samplesperbuffer=160 ! alawenc ! rtppcmapay name=pay1 )";
const char* kVoice = "( audiotestsrc is-live=true samplesperbuffer=160 ! mulawenc ! rtppcmupay name=pay0 )";

std::string SiteConfig(const RtspTestServer& server, const std::string& transport, const std::string& password,
                       const std::string& extraCameras = "")
{
    return R"({"platform": {"address": "127.0.0.1", "port": 9000},
  "users": [{"name": "admin", "password": "admin-Pw1"}],
  "site": {
    "devices": [{"id": "nvr", "name": "Test NVR", "type": 7, "address": "127.0.0.1", "rtspPort": )" +
           std::to_string(server.Port()) + R"(, "user": "cam", "password": ")" + password + R"(", "transport": ")" +
           transport + R"(", "timeoutMs": 3000}],
    "cameras": [
      {"id": "gate", "device": "nvr", "name": "Gate", "main": "/live", "sub": "/live",
       "video": {"codec": "h264", "width": 176, "height": 144, "fps": 25}, "audio": "alaw",
       "backchannel": "/talk",
       "records": [{"index": 3, "begin": 1700000000, "seconds": 60, "sizeKB": 512, "uri": "/replay"}]},
      {"id": "missing", "device": "nvr", "main": "/nothing-here"})" +
           extraCameras + R"(
    ]}})";
}

// What a stream's callback got, split into the packaging's records.
struct Packaging {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint8_t> bytes;
    int blocks = 0, concurrent = 0, inside = 0, mediaType = 0;
    bool afterClose = false;
    std::atomic<bool> closed{false};

    static int32_t Callback(int32_t, int32_t, int32_t mediaType, void*, int32_t, const uint8_t* data, int32_t len,
                            void* user)
    {
        auto* p = static_cast<Packaging*>(user);
        if (p->inside++) ++p->concurrent;
        {
            std::lock_guard<std::mutex> lock(p->mutex);
            if (p->closed) p->afterClose = true;
            p->mediaType = mediaType;
            p->bytes.insert(p->bytes.end(), data, data + len);
            ++p->blocks;
        }
        p->cv.notify_all();
        --p->inside;
        return 0;
    }

    struct Record {
        uint8_t channel;
        std::vector<uint8_t> body;
    };
    // Every record in order; false when the bytes are not the packaging.
    bool Records(std::vector<Record>& out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        out.clear();
        size_t pos = 0;
        while (pos + 4 <= bytes.size()) {
            if (bytes[pos] != 0x24) return false;
            const size_t len = (bytes[pos + 2] << 8) | bytes[pos + 3];
            if (pos + 4 + len > bytes.size()) break;
            out.push_back({bytes[pos + 1], {bytes.begin() + pos + 4, bytes.begin() + pos + 4 + len}});
            pos += 4 + len;
        }
        return true;
    }
    bool WaitBlocks(int n, int ms = 5000)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return blocks >= n; });
    }
};

struct LogCapture {
    static std::mutex mutex;
    static std::string text;
    static void Callback(int, const char* line, void*)
    {
        std::lock_guard<std::mutex> lock(mutex);
        text += line;
        text += '\n';
    }
};
std::mutex LogCapture::mutex;
std::string LogCapture::text;

class SiteTest : public ::testing::Test {
protected:
    void Load(const std::string& config)
    {
        ASSERT_EQ(VSIM_LoadConfigText(config.c_str()), 0) << LastError();
        ASSERT_EQ(VORTA_Init(), 0);
        ASSERT_EQ(VORTA_Login("127.0.0.1", 9000, "admin", "admin-Pw1", &m_handle), 0);
    }
    void TearDown() override
    {
        if (m_handle) VORTA_Logout(m_handle);
        VORTA_Cleanup();
    }
    int32_t OpenLive(const char* camera, Packaging& p, int32_t& seq, int32_t transport = 1)
    {
        VORTA_REALSTREAM_REQ req{};
        std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", camera);
        req.nTransport = transport;
        return VORTA_GetRealStream(m_handle, &seq, &req, &Packaging::Callback, &p, 5000);
    }
    int32_t m_handle = 0;
};

int FdCount()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

long RssKb()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace

TEST_F(SiteTest, SiteCamerasJoinListsAndQueriesAndNoPasswordLeaves)
{
    RtspTestServer server(RtspAuth::Digest);
    server.AddMount("/live", kVideo);
    Load(SiteConfig(server, "tcp", RtspTestServer::Password()));
    nxo_log_set_level(1);
    nxo_log_set_callback(&LogCapture::Callback, nullptr);

    VORTA_CAMERA_INFO cams[4]{};
    int32_t n = 0;
    ASSERT_EQ(VORTA_GetCameraList(m_handle, cams, 4, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(cams[0].szCameraId, "gate");
    EXPECT_STREQ(cams[0].szDeviceId, "nvr");
    EXPECT_EQ(cams[0].nVideoCodec, 4);
    EXPECT_EQ(cams[0].nWidth, 176);
    EXPECT_EQ(cams[0].nAudioCodec, 14);
    int32_t type = 0;
    ASSERT_EQ(VORTA_GetDeviceInfoById(m_handle, "gate", &type), 0);
    EXPECT_EQ(type, 7);
    VORTA_DEVICE_INFO dev{};
    ASSERT_EQ(VORTA_GetDeviceList(m_handle, &dev, 1, &n), 0);
    EXPECT_STREQ(dev.szAddress, "127.0.0.1");
    EXPECT_EQ(dev.nChannels, 2);

    VORTA_RECORD_QUERY q{};
    std::snprintf(q.szCameraId, sizeof q.szCameraId, "gate");
    q.nStartTime = 1700000030;
    q.nEndTime = 1700000100;
    ASSERT_EQ(VORTA_QueryRecord(m_handle, &q, &n, 5000), 0);
    ASSERT_EQ(n, 1);
    VORTA_RECORD_FILE file{};
    VORTA_RECORD_RESULT res{};
    std::snprintf(res.szCameraId, sizeof res.szCameraId, "gate");
    res.nCapacity = 1;
    res.pFiles = &file;
    ASSERT_EQ(VORTA_GetRecordInfo(m_handle, &res), 0);
    EXPECT_EQ(file.nIndex, 3);
    EXPECT_EQ(file.nBeginTime, 1700000000u);
    EXPECT_EQ(file.nEndTime, 1700000060u);
    EXPECT_EQ(file.nSizeKB, 512u);

    Packaging p;
    int32_t seq = 0;
    ASSERT_EQ(OpenLive("gate", p, seq), 0);
    ASSERT_TRUE(p.WaitBlocks(5));
    EXPECT_EQ(VORTA_CloseRealStreamBySeq(m_handle, seq, 5000), 0);
    nxo_log_set_callback(nullptr, nullptr);
    const std::string journal = Journal();
    EXPECT_EQ(journal.find(RtspTestServer::Password()), std::string::npos);
    EXPECT_EQ(journal.find("admin-Pw1"), std::string::npos);
    std::lock_guard<std::mutex> lock(LogCapture::mutex);
    EXPECT_NE(LogCapture::text.find("rtsp://127.0.0.1"), std::string::npos) << LogCapture::text;
    EXPECT_EQ(LogCapture::text.find(RtspTestServer::Password()), std::string::npos);
}

TEST_F(SiteTest, SiteFileRefusesCredentialsInUris)
{
    const std::string bad = R"({"users": [{"name": "a", "password": "b"}], "site": {
      "devices": [{"id": "n", "address": "10.0.0.9"}],
      "cameras": [{"id": "c", "device": "n", "main": "rtsp://u:pw@10.0.0.9/x"}]}})";
    EXPECT_EQ(VSIM_LoadConfigText(bad.c_str()), VORTA_ERR_CONFIG);
    EXPECT_NE(LastError().find("user:password@"), std::string::npos) << LastError();
    EXPECT_EQ(LastError().find("pw@"), std::string::npos);
}

// Every transport and authentication delivers the description record, then RTP packets of the
// video (channel 0) and the audio (channel 2) as interleaved records, one callback at a time.
TEST_F(SiteTest, LiveDeliversThePackagingOverEveryTransportAndAuthentication)
{
    struct Case {
        RtspAuth auth;
        const char* transport;
    } cases[] = {{RtspAuth::None, "tcp"},
                 {RtspAuth::Basic, "tcp"},
                 {RtspAuth::Digest, "tcp"},
                 {RtspAuth::None, "udp"},
                 {RtspAuth::Digest, "udp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.transport) + " auth " + std::to_string(static_cast<int>(c.auth)));
        RtspTestServer server(c.auth);
        server.AddMount("/live", kVideo);
        Load(SiteConfig(server, c.transport, RtspTestServer::Password()));
        Packaging p;
        int32_t seq = 0;
        ASSERT_EQ(OpenLive("gate", p, seq), 0);
        EXPECT_GT(seq, 0);
        ASSERT_TRUE(p.WaitBlocks(60));
        const auto t0 = Clock::now();
        EXPECT_EQ(VORTA_CloseRealStreamBySeq(m_handle, seq, 5000), 0);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
        p.closed = true;
        EXPECT_EQ(VORTA_CloseRealStreamBySeq(m_handle, seq, 5000), VORTA_ERR_INVALID_SEQ);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a late callback would show now
        EXPECT_FALSE(p.afterClose);
        EXPECT_EQ(p.concurrent, 0);
        EXPECT_EQ(p.mediaType, VORTA_MEDIA_LIVE);
        std::vector<Packaging::Record> recs;
        ASSERT_TRUE(p.Records(recs));
        ASSERT_GT(recs.size(), 50u);
        ASSERT_EQ(recs[0].channel, 0xFF);
        const std::string sdp(recs[0].body.begin(), recs[0].body.end());
        EXPECT_NE(sdp.find("m=video"), std::string::npos);
        EXPECT_NE(sdp.find("H264/90000"), std::string::npos);
        EXPECT_EQ(sdp.find(RtspTestServer::Password()), std::string::npos);
        int video = 0, audio = 0;
        for (size_t i = 1; i < recs.size(); ++i) {
            ASSERT_GE(recs[i].body.size(), 12u);
            EXPECT_EQ(recs[i].body[0] >> 6, 2) << "RTP version";
            const int pt = recs[i].body[1] & 0x7F;
            if (recs[i].channel == 0 && pt == 96) ++video;
            if (recs[i].channel == 2 && pt == 8) ++audio;
        }
        EXPECT_GT(video, 10);
        EXPECT_GT(audio, 5);
        EXPECT_EQ(video + audio + 1, static_cast<int>(recs.size()));
        VORTA_Logout(m_handle);
        m_handle = 0;
        VORTA_Cleanup();
    }
}

TEST_F(SiteTest, RefusalsOfTheDeviceBecomeResults)
{
    RtspTestServer server(RtspAuth::Digest);
    server.AddMount("/live", kVideo);
    {
        Load(SiteConfig(server, "tcp", "not-the-password"));
        Packaging p;
        int32_t seq = -7;
        const auto t0 = Clock::now();
        EXPECT_EQ(OpenLive("gate", p, seq), VORTA_ERR_LOGIN);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(3));
        EXPECT_EQ(seq, -7);
        EXPECT_EQ(p.blocks, 0);
        VORTA_Logout(m_handle);
        m_handle = 0;
        VORTA_Cleanup();
    }
    Load(SiteConfig(server, "tcp", RtspTestServer::Password()));
    Packaging p;
    int32_t seq = 0;
    EXPECT_EQ(OpenLive("missing", p, seq), VORTA_ERR_NO_CAMERA);
    EXPECT_EQ(OpenLive("nobody", p, seq), VORTA_ERR_NO_CAMERA);
    VORTA_Logout(m_handle);
    m_handle = 0;
    VORTA_Cleanup();
    // Nothing listens on the port any more.
    int port = 0;
    {
        RtspTestServer gone;
        port = gone.Port();
    }
    std::string cfg = SiteConfig(server, "tcp", "x");
    const std::string from = "\"rtspPort\": " + std::to_string(server.Port());
    cfg.replace(cfg.find(from), from.size(), "\"rtspPort\": " + std::to_string(port));
    Load(cfg);
    EXPECT_EQ(OpenLive("gate", p, seq), VORTA_ERR_CONNECT);
}

// The server drops a session that hears nothing for 2 s; the client keeps it alive well past that
// with RTSP keep-alives (RTCP alone would too, so the requests are counted).
TEST_F(SiteTest, KeepAliveHoldsTheSessionPastItsTimeout)
{
    RtspTestServer server(RtspAuth::None, 2);
    server.AddMount("/live", kVideo);
    Load(SiteConfig(server, "udp", ""));
    Packaging p;
    int32_t seq = 0;
    ASSERT_EQ(OpenLive("gate", p, seq), 0);
    ASSERT_TRUE(p.WaitBlocks(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(5000));
    const int before = p.blocks;
    EXPECT_TRUE(p.WaitBlocks(before + 20, 2000)) << "the stream stopped";
    EXPECT_EQ(server.ExpiredSessions(), 0);
    EXPECT_GE(server.KeepAlives(), 3);
    EXPECT_EQ(VORTA_CloseRealStreamBySeq(m_handle, seq, 5000), 0);
}

// Talk: the device's voice arrives as media type 3 in the packaging; the operator's G.711 talk
// frames (with their 8-byte header) reach the device's back channel, every byte of them.
TEST_F(SiteTest, TalkFramesReachTheBackChannel)
{
    RtspTestServer server(RtspAuth::Digest);
    server.AddBackChannelMount("/talk", kVoice, BackChannelCodec::ULaw);
    Load(SiteConfig(server, "tcp", RtspTestServer::Password()));
    Packaging p;
    VORTA_TALK_REQ req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "gate");
    req.nAudioType = 4;
    req.nAudioBit = 16;
    req.nSampleRate = 8000;
    int32_t seq = 0;
    ASSERT_EQ(VORTA_GetTalkStream(m_handle, &seq, &req, &Packaging::Callback, &p, 5000), 0);
    ASSERT_TRUE(p.WaitBlocks(5));
    EXPECT_EQ(p.mediaType, VORTA_MEDIA_TALK);
    VORTA_AUDIO_SEND_CB send = nullptr;
    int64_t user = 0;
    ASSERT_EQ(VORTA_GetSdkAudioCallbackInfo(m_handle, &send, &user), 0);
    constexpr int kFrames = 50, kSamples = 320;
    for (int i = 0; i < kFrames; ++i) {
        uint8_t frame[8 + kSamples] = {0x00, 0x00, 0x01, 0xF0, 10, 2, kSamples & 0xFF, kSamples >> 8};
        std::memset(frame + 8, 0x55 + i, kSamples);
        ASSERT_EQ(send(frame, sizeof frame, static_cast<int32_t>(user)), 0);
    }
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (server.BackChannelBytes() < kFrames * kSamples && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.BackChannelBytes(), static_cast<uint64_t>(kFrames * kSamples));
    std::vector<Packaging::Record> recs;
    ASSERT_TRUE(p.Records(recs));
    ASSERT_EQ(recs[0].channel, 0xFF);
    const std::string sdp(recs[0].body.begin(), recs[0].body.end());
    EXPECT_NE(sdp.find("sendonly"), std::string::npos);
    EXPECT_EQ(VORTA_CloseTalkStreamBySeq(m_handle, seq, 5000), 0);
    // A broadcast would not reach the back channel: it is refused.
    int32_t bseq = 0;
    EXPECT_EQ(VORTA_StartBroadcast(m_handle, &bseq, R"({"params": {"TalkDevList": [{"CameraId": "gate"}]}})", nullptr,
                                   nullptr, 5000),
              VORTA_ERR_UNSUPPORTED);
    // A talk in A-law finds no A-law back channel on this device.
    req.nAudioType = 2;
    EXPECT_EQ(VORTA_GetTalkStream(m_handle, &seq, &req, &Packaging::Callback, &p, 5000), VORTA_ERR_UNSUPPORTED);
    // AMR-NB talk frames have no place on a G.711 back channel.
    req.nAudioType = 3;
    EXPECT_EQ(VORTA_GetTalkStream(m_handle, &seq, &req, &Packaging::Callback, &p, 5000), VORTA_ERR_UNSUPPORTED);
}

namespace {
// A command's standard output (its errors too with " 2>&1" in the command).
std::string RunCommand(const std::string& cmd)
{
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, f)) out.append(buf, n);
        pclose(f);
    }
    return out;
}

// The raw frames of an ADTS file (the 7 or 9 header bytes stripped).
std::vector<std::vector<uint8_t>> AdtsFrames(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> frames;
    for (size_t off = 0; off + 7 <= d.size();) {
        if (d[off] != 0xFF || (d[off + 1] & 0xF0) != 0xF0) break;
        const size_t len = ((d[off + 3] & 3u) << 11) | (d[off + 4] << 3) | (d[off + 5] >> 5);
        const size_t head = (d[off + 1] & 1) ? 7 : 9;
        if (len <= head || off + len > d.size()) break;
        frames.emplace_back(d.begin() + static_cast<std::ptrdiff_t>(off + head),
                            d.begin() + static_cast<std::ptrdiff_t>(off + len));
        off += len;
    }
    return frames;
}

// One AAC-LC frame at 16000 Hz mono in an ADTS header of 7 bytes.
void AppendAdts(std::vector<uint8_t>& out, const uint8_t* p, size_t n)
{
    const size_t len = n + 7;
    const uint8_t head[7] = {0xFF,
                             0xF1,
                             (1 << 6) | (8 << 2),
                             static_cast<uint8_t>((1 << 6) | (len >> 11)),
                             static_cast<uint8_t>(len >> 3),
                             static_cast<uint8_t>(((len & 7) << 5) | 0x1F),
                             0xFC};
    out.insert(out.end(), head, head + 7);
    out.insert(out.end(), p, p + n);
}
}  // namespace

// AAC talk frames (made by ffmpeg's encoder) go to an AAC back channel as RFC 3640 packets; the
// server's packets, cut by their AU headers, decode again with ffprobe to the same frames and span.
TEST_F(SiteTest, AacTalkFramesReachAnAacBackChannel)
{
    const std::string src = ::testing::TempDir() + "aactalk-src.aac";
    const std::string got = ::testing::TempDir() + "aactalk-got.aac";
    RunCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=16000:duration=1 -ac 1 -c:a aac -b:a 32k "
               "-f adts " +
               src + " 2>&1");
    const std::vector<std::vector<uint8_t>> frames = AdtsFrames(src);
    ASSERT_GE(frames.size(), 15u) << "ffmpeg made no AAC file";

    RtspTestServer server(RtspAuth::Digest);
    server.AddBackChannelMount("/talk", kVoice, BackChannelCodec::Aac16k);
    Load(SiteConfig(server, "tcp", RtspTestServer::Password()));
    Packaging p;
    VORTA_TALK_REQ req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "gate");
    req.nAudioBit = 16;
    req.nSampleRate = 16000;
    int32_t seq = 0;
    // The device offers no G.711 back channel here.
    req.nAudioType = 2;
    EXPECT_EQ(VORTA_GetTalkStream(m_handle, &seq, &req, &Packaging::Callback, &p, 5000), VORTA_ERR_UNSUPPORTED);
    req.nAudioType = 22;
    // AAC frames at 8000 Hz would play at twice their speed on this 16000 Hz track.
    req.nSampleRate = 8000;
    EXPECT_EQ(VORTA_GetTalkStream(m_handle, &seq, &req, &Packaging::Callback, &p, 5000), VORTA_ERR_UNSUPPORTED);
    req.nSampleRate = 16000;
    ASSERT_EQ(VORTA_GetTalkStream(m_handle, &seq, &req, &Packaging::Callback, &p, 5000), 0);
    VORTA_AUDIO_SEND_CB send = nullptr;
    int64_t user = 0;
    ASSERT_EQ(VORTA_GetSdkAudioCallbackInfo(m_handle, &send, &user), 0);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Frames with the talk header and, every third, without it (a header-stripping device).
        std::vector<uint8_t> f = {0x00,
                                  0x00,
                                  0x01,
                                  0xF0,
                                  22,
                                  2,
                                  static_cast<uint8_t>(frames[i].size()),
                                  static_cast<uint8_t>(frames[i].size() >> 8)};
        if (i % 3 == 2) f.clear();
        f.insert(f.end(), frames[i].begin(), frames[i].end());
        ASSERT_EQ(send(f.data(), static_cast<int32_t>(f.size()), static_cast<int32_t>(user)), 0) << i;
    }
    // A frame past the 13-bit AU size is left out, not sent cut: no packet more arrives for it.
    std::vector<uint8_t> huge(8192, 0x21);
    send(huge.data(), static_cast<int32_t>(huge.size()), static_cast<int32_t>(user));
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (server.BackChannelPackets() < frames.size() && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(VORTA_CloseTalkStreamBySeq(m_handle, seq, 5000), 0);

    const std::vector<std::vector<uint8_t>> rtp = server.BackChannelRtp();
    ASSERT_EQ(rtp.size(), frames.size());
    std::vector<uint8_t> adts;
    const auto ts = [](const std::vector<uint8_t>& k) {
        return static_cast<uint32_t>(k[4]) << 24 | k[5] << 16 | k[6] << 8 | k[7];
    };
    for (size_t i = 0; i < rtp.size(); ++i) {
        const auto& k = rtp[i];
        ASSERT_GE(k.size(), 16u);
        EXPECT_EQ(k[1], 0x80 | 96) << "marker and payload type, packet " << i;
        if (i) {
            EXPECT_EQ(static_cast<uint16_t>((k[2] << 8 | k[3]) - (rtp[i - 1][2] << 8 | rtp[i - 1][3])), 1) << i;
            EXPECT_EQ(ts(k) - ts(rtp[i - 1]), 1024u) << "timestamp step, packet " << i;
        }
        EXPECT_EQ(k[12] << 8 | k[13], 16) << "AU-headers-length, packet " << i;
        const size_t size = static_cast<size_t>(k[14] << 5 | k[15] >> 3);
        EXPECT_EQ(k[15] & 7, 0) << "AU index, packet " << i;
        EXPECT_EQ(size, frames[i].size()) << "AU size, packet " << i;
        ASSERT_LE(16 + size, k.size());
        EXPECT_TRUE(std::equal(frames[i].begin(), frames[i].end(), k.begin() + 16)) << i;
        AppendAdts(adts, k.data() + 16, size);
    }
    std::ofstream(got, std::ios::binary)
        .write(reinterpret_cast<const char*>(adts.data()), static_cast<std::streamsize>(adts.size()));
    // ffprobe decodes every frame: AAC at 16000 Hz, mono, as long as the timestamps span.
    const std::string probe = RunCommand("ffprobe -v error -count_frames -select_streams a -show_entries "
                                         "stream=codec_name,sample_rate,channels,nb_read_frames -of default=nw=1 " +
                                         got + " 2>&1");
    EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=16000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=1"), std::string::npos) << probe;
    const size_t at = probe.find("nb_read_frames=");
    ASSERT_NE(at, std::string::npos) << probe;
    const double decoded = std::atof(probe.c_str() + at + 15) * 1024 / 16000;
    const double span = (ts(rtp.back()) - ts(rtp.front()) + 1024) / 16000.0;
    EXPECT_NEAR(decoded, span, 1024 / 16000.0) << probe;
    EXPECT_NEAR(decoded, frames.size() * 1024 / 16000.0, 1024 / 16000.0) << probe;
    EXPECT_EQ(probe.find("rror"), std::string::npos) << probe;
}

namespace {
struct SelfClose {
    int32_t handle = 0;
    std::atomic<int32_t> seq{0};
    std::atomic<int> calls{0}, result{-1};
    static int32_t Callback(int32_t h, int32_t s, int32_t, void*, int32_t, const uint8_t*, int32_t, void* user)
    {
        auto* c = static_cast<SelfClose*>(user);
        if (c->calls++ == 3) c->result = VORTA_CloseRealStreamBySeq(h, s, 5000);
        return 0;
    }
};
}  // namespace

TEST_F(SiteTest, ACallbackClosesItsOwnStream)
{
    RtspTestServer server;
    server.AddMount("/live", kVideo);
    Load(SiteConfig(server, "tcp", ""));
    SelfClose c;
    VORTA_REALSTREAM_REQ req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "gate");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_GetRealStream(m_handle, &seq, &req, &SelfClose::Callback, &c, 5000), 0);
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (c.result < 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(c.result, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(c.calls, 4);
}

TEST_F(SiteTest, ClosesAmidBusyTrafficStopEveryClient)
{
    RtspTestServer server;
    // A packet every millisecond on each of 16 streams: a close finds packets on their way to the
    // sink. A sink paused before the client held the client's thread, and the client's own state
    // change then waited on it: the client did not stop within the close's bound, and it kept its
    // threads and socket until the process ended.
    server.AddMount("/live", "( audiotestsrc is-live=true samplesperbuffer=8 ! mulawenc ! rtppcmupay name=pay0 )");
    Load(SiteConfig(server, "tcp", ""));
    {
        std::lock_guard<std::mutex> lock(LogCapture::mutex);
        LogCapture::text.clear();
    }
    nxo_log_set_level(1);
    nxo_log_set_callback(&LogCapture::Callback, nullptr);
    constexpr int kStreams = 16, kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        // Every stream that opened is closed before its receiver goes, whatever failed.
        std::vector<Packaging> streams(kStreams);
        std::vector<int32_t> seqs;
        std::vector<Packaging*> opened;
        for (int i = 0; i < kStreams; ++i) {
            int32_t seq = 0;
            if (OpenLive("gate", streams[i], seq) != 0) {
                ADD_FAILURE() << "stream " << i << " of round " << round << " did not open";
                continue;
            }
            seqs.push_back(seq);
            opened.push_back(&streams[i]);
        }
        for (Packaging* p : opened) EXPECT_TRUE(p->WaitBlocks(50));
        std::vector<std::thread> closers;
        for (int32_t seq : seqs)
            closers.emplace_back([&, seq] { EXPECT_EQ(VORTA_CloseRealStreamBySeq(m_handle, seq, 5000), 0); });
        for (auto& t : closers) t.join();
    }
    VORTA_Cleanup();  // waits for every client to stop and logs one that has not
    nxo_log_set_callback(nullptr, nullptr);
    std::lock_guard<std::mutex> lock(LogCapture::mutex);
    EXPECT_EQ(LogCapture::text.find("did not stop"), std::string::npos) << LogCapture::text;
    EXPECT_EQ(LogCapture::text.find("have not stopped"), std::string::npos) << LogCapture::text;
}

TEST_F(SiteTest, OpenCloseRoundsLeaveNoDescriptorOrMemory)
{
    RtspTestServer server;
    // One shared voice stream: the rounds measure the client, not the server's encoders.
    server.AddMount("/live", kVoice, true);
    Load(SiteConfig(server, "tcp", ""));
    auto round = [&] {
        Packaging p;
        int32_t seq = 0;
        ASSERT_EQ(OpenLive("gate", p, seq), 0);
        ASSERT_EQ(VORTA_CloseRealStreamBySeq(m_handle, seq, 5000), 0);
    };
    for (int i = 0; i < 20; ++i) round();  // GStreamer's one-time allocations
    const int fds = FdCount();
    const long rss = RssKb();
    // 1,000 rounds, eight at a time: an open and its close wait mostly for the server.
    constexpr int kThreads = 8, kRounds = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds / kThreads; ++i) round();
        });
    for (auto& t : threads) t.join();
    // The server closes its side of the last connections on its own thread.
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (FdCount() > fds && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(FdCount(), fds);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)rss;  // the sanitizer keeps freed memory in quarantine; its leak check covers the heap
#else
    EXPECT_LT(RssKb() - rss, 8 * 1024) << "RSS grew from " << rss << " kB";
#endif
}
