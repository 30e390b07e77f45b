// The core SDK's site back end against the RTSP test server: every refusal of an open becomes its
// result within the open's time, a stream with strangers in it (another SSRC, an unannounced
// payload type) delivers only its own packets, a stream that stalls falls silent and still closes
// at once, and ONVIF replay streams (by time, paused, sought, at another speed) carry the replay
// header extension and end with the end block.
#include "RtspServerProcess.h"
#include "WaitUntil.h"

#include <Vorta_Core.h>
#include <Vorta_Sim.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What a stream delivered, as records of the packaging.
struct Received {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    int blocks = 0, ends = 0, afterEnd = 0;
    std::atomic<int64_t> lastBlockMs{0};
    std::atomic<int64_t> firstBlockMs{0};

    static int32_t Callback(int32_t, int32_t, int32_t, void*, int32_t, const uint8_t* data, int32_t len, void* user)
    {
        auto* r = static_cast<Received*>(user);
        std::lock_guard<std::mutex> lock(r->mutex);
        if (r->ends) ++r->afterEnd;
        if (len == 0) ++r->ends;
        r->bytes.insert(r->bytes.end(), data, data + len);
        ++r->blocks;
        r->lastBlockMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        if (r->blocks == 1) r->firstBlockMs = r->lastBlockMs.load();
        return 0;
    }
    int Blocks()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks;
    }
    int Ends()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ends;
    }
    struct Packet {
        uint8_t channel;
        std::vector<uint8_t> data;
    };
    std::vector<Packet> Packets()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Packet> out;
        for (size_t pos = 0; pos + 4 <= bytes.size();) {
            const size_t len = (bytes[pos + 2] << 8) | bytes[pos + 3];
            if (bytes[pos] != 0x24 || pos + 4 + len > bytes.size()) break;
            out.push_back({bytes[pos + 1], {bytes.begin() + pos + 4, bytes.begin() + pos + 4 + len}});
            pos += 4 + len;
        }
        return out;
    }
};

uint32_t Ssrc(const std::vector<uint8_t>& p)
{
    return (uint32_t(p[8]) << 24) | (uint32_t(p[9]) << 16) | (uint32_t(p[10]) << 8) | p[11];
}

// The NTP seconds of the ONVIF replay extension (profile 0xABAC), 0 when the packet has none.
uint64_t ReplayNtpSeconds(const std::vector<uint8_t>& p)
{
    if (p.size() < 12 || !(p[0] & 0x10)) return 0;
    const size_t at = 12 + 4 * (p[0] & 0x0F);
    if (p.size() < at + 12 || p[at] != 0xAB || p[at + 1] != 0xAC) return 0;
    return (uint64_t(p[at + 4]) << 24) | (uint64_t(p[at + 5]) << 16) | (uint64_t(p[at + 6]) << 8) | p[at + 7];
}
constexpr uint64_t kNtpUnixOffset = 2208988800ULL;

class SiteCoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_server = new RtspServerProcess({"--replay-seconds", "6"});
        ASSERT_TRUE(s_server->Ok());
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(VSIM_LoadConfigText(s_server->Site().dump().c_str()), 0);
        ASSERT_EQ(VORTA_Init(), 0);
        const auto& user = s_server->Site()["users"][0];
        ASSERT_EQ(VORTA_Login("127.0.0.1", 9000, user["name"].get<std::string>().c_str(),
                              user["password"].get<std::string>().c_str(), &m_handle),
                  0);
    }
    void TearDown() override
    {
        VORTA_Logout(m_handle);
        VORTA_Cleanup();
    }
    int32_t OpenLive(const char* camera, Received& r, int32_t& seq)
    {
        VORTA_REALSTREAM_REQ req{};
        std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", camera);
        return VORTA_GetRealStream(m_handle, &seq, &req, &Received::Callback, &r, 5000);
    }
    int32_t OpenReplay(Received& r, int32_t& seq, uint64_t start, uint64_t end, int32_t mode = 1)
    {
        VORTA_RECORDSTREAM_REQ req{};
        std::snprintf(req.szCameraId, sizeof req.szCameraId, "rtsp-h264");
        req.nMode = mode;
        req.nStartTime = start;
        req.nEndTime = end;
        return VORTA_GetRecordStreamByTime(m_handle, &seq, &req, &Received::Callback, &r, 5000);
    }
    uint64_t RecordBegin() const { return s_server->Info()["recordBegin"].get<uint64_t>(); }

    static RtspServerProcess* s_server;
    int32_t m_handle = 0;
};
RtspServerProcess* SiteCoreTest::s_server = nullptr;

}  // namespace

TEST_F(SiteCoreTest, RefusalsBecomeResultsWithinTheOpen)
{
    const struct {
        const char* camera;
        int32_t result;
    } cases[] = {{"rtsp-401", VORTA_ERR_LOGIN},
                 {"rtsp-404", VORTA_ERR_NO_CAMERA},
                 {"rtsp-454", VORTA_ERR_CONNECT},
                 {"rtsp-461", VORTA_ERR_UNSUPPORTED},
                 {"rtsp-503", VORTA_ERR_TOO_MANY_STREAMS},
                 {"rtsp-close", VORTA_ERR_CONNECT},
                 {"rtsp-bad-sdp", VORTA_ERR_PROTOCOL},
                 {"rtsp-bad-reply", VORTA_ERR_PROTOCOL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.camera);
        Received r;
        int32_t seq = -5;
        const auto t0 = Clock::now();
        EXPECT_EQ(OpenLive(c.camera, r, seq), c.result);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(6));
        EXPECT_EQ(seq, -5);
        EXPECT_EQ(r.Blocks(), 0);
    }
}

// The opener learns the seq when the open returns and registers the stream only then: a first block
// (the session description with it) that came at once would find no stream and be lost, and the
// parser would refuse every packet after it. It comes no earlier than the open latency after the open.
TEST_F(SiteCoreTest, TheFirstBlockWaitsForTheOpenLatency)
{
    VORTA_Logout(m_handle);
    VORTA_Cleanup();
    nlohmann::json site = s_server->Site();
    site["platform"]["openLatencyMs"] = 400;
    ASSERT_EQ(VSIM_LoadConfigText(site.dump().c_str()), 0);
    ASSERT_EQ(VORTA_Init(), 0);
    const auto& user = site["users"][0];
    ASSERT_EQ(VORTA_Login("127.0.0.1", 9000, user["name"].get<std::string>().c_str(),
                          user["password"].get<std::string>().c_str(), &m_handle),
              0);
    for (const char* camera : {"rtsp-h264", "rtsp-h264-udp"}) {
        SCOPED_TRACE(camera);
        Received r;
        int32_t seq = 0;
        ASSERT_EQ(OpenLive(camera, r, seq), 0);
        const int64_t openedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (r.Blocks() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(r.Blocks(), 0);
        EXPECT_GE(r.firstBlockMs.load() - openedMs, 350);
        EXPECT_EQ(VORTA_CloseRealStreamBySeq(m_handle, seq, 5000), 0);
    }
}

TEST_F(SiteCoreTest, StrangersInAStreamAreLeftOut)
{
    Received r;
    int32_t seq = 0;
    ASSERT_EQ(OpenLive("rtsp-foreign", r, seq), 0);
    ASSERT_TRUE(WaitUntil([&] { return r.Blocks() > 100; }, 10000));
    EXPECT_EQ(VORTA_CloseRealStreamBySeq(m_handle, seq, 5000), 0);
    std::map<uint8_t, std::set<uint32_t>> ssrcs;
    std::set<int> types;
    for (const auto& p : r.Packets()) {
        if (p.channel == 0xFF) continue;
        ASSERT_GE(p.data.size(), 12u);
        ssrcs[p.channel].insert(Ssrc(p.data));
        types.insert(p.data[1] & 0x7F);
    }
    ASSERT_EQ(ssrcs.size(), 1u);
    EXPECT_EQ(ssrcs.begin()->second.size(), 1u) << "packets of a second SSRC were delivered";
    EXPECT_EQ(types, std::set<int>{96}) << "an unannounced payload type was delivered";
}

TEST_F(SiteCoreTest, AStalledStreamFallsSilentAndClosesAtOnce)
{
    Received r;
    int32_t seq = 0;
    ASSERT_EQ(OpenLive("rtsp-stall", r, seq), 0);
    ASSERT_TRUE(WaitUntil([&] { return r.Blocks() > 10; }, 5000));
    // The server stops sending 2 s after the start and keeps the connection.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const int64_t now =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
            return now - r.lastBlockMs > 1000;
        },
        8000));
    const auto t0 = Clock::now();
    EXPECT_EQ(VORTA_CloseRealStreamBySeq(m_handle, seq, 5000), 0);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));
}

// A replay by time at the first speed (64, the fastest): the description, packets with the recording's time in
// their replay extension, within the asked range, then one end block and nothing after it.
TEST_F(SiteCoreTest, ReplayByTimeCarriesTheRecordingTimeAndEnds)
{
    const uint64_t begin = RecordBegin();
    Received r;
    int32_t seq = 0;
    const auto t0 = Clock::now();
    ASSERT_EQ(OpenReplay(r, seq, begin + 2, begin + 4), 0);
    ASSERT_TRUE(WaitUntil([&] { return r.Ends() == 1; }, 15000));
    // Without rate control the device sends the two seconds as fast as it can.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1500));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto packets = r.Packets();
    ASSERT_GT(packets.size(), 10u);
    EXPECT_EQ(packets[0].channel, 0xFF);
    uint64_t first = 0, last = 0;
    size_t withTime = 0;
    for (size_t i = 1; i < packets.size(); ++i) {
        const uint64_t t = ReplayNtpSeconds(packets[i].data);
        if (!t) continue;
        ++withTime;
        if (!first) first = t - kNtpUnixOffset;
        last = t - kNtpUnixOffset;
    }
    EXPECT_EQ(withTime, packets.size() - 1);
    EXPECT_GE(first, begin + 1);  // from the key picture at or before the start
    EXPECT_LE(first, begin + 2);
    EXPECT_LE(last, begin + 4);
    EXPECT_GE(last, begin + 3);
    EXPECT_EQ(r.afterEnd, 0);
    EXPECT_EQ(VORTA_CloseRecordStreamBySeq(m_handle, seq, 5000), 0);
}

TEST_F(SiteCoreTest, ReplayPausesResumesAndSeeks)
{
    const uint64_t begin = RecordBegin();
    Received r;
    int32_t seq = 0;
    ASSERT_EQ(OpenReplay(r, seq, begin, begin + 6), 0);
    ASSERT_EQ(VORTA_SetRecordStreamSpeed(m_handle, seq, 8, 5000), 0);  // the recorded pace
    ASSERT_TRUE(WaitUntil([&] { return r.Blocks() > 20; }, 5000));
    ASSERT_EQ(VORTA_PauseRecordStreamBySeq(m_handle, seq, 5000), 0);
    const int paused = r.Blocks();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(r.Blocks(), paused) << "blocks came while paused";
    ASSERT_EQ(VORTA_ResumeRecordStreamBySeq(m_handle, seq, 5000), 0);
    ASSERT_TRUE(WaitUntil([&] { return r.Blocks() > paused + 20; }, 5000)) << r.Ends() << " end blocks";
    EXPECT_EQ(VORTA_SeekRecordStreamBySeq(m_handle, seq, begin + 100, 0, 5000), VORTA_ERR_PARAM);
    const size_t before = r.Packets().size();
    // On a busy machine the first pass may have reached its end already: the seek's end comes after it.
    const int endsBefore = r.Ends();
    ASSERT_EQ(VORTA_SeekRecordStreamBySeq(m_handle, seq, begin + 5, 0, 5000), 0);
    ASSERT_EQ(VORTA_SetRecordStreamSpeed(m_handle, seq, 64, 5000), 0);
    ASSERT_TRUE(WaitUntil([&] { return r.Ends() == endsBefore + 1; }, 15000));
    const auto packets = r.Packets();
    uint64_t firstAfterSeek = 0;
    for (size_t i = before; i < packets.size() && !firstAfterSeek; ++i)
        if (const uint64_t t = ReplayNtpSeconds(packets[i].data); t && t - kNtpUnixOffset >= begin + 4)
            firstAfterSeek = t - kNtpUnixOffset;
    EXPECT_GE(firstAfterSeek, begin + 4);
    EXPECT_EQ(VORTA_CloseRecordStreamBySeq(m_handle, seq, 5000), 0);
}

// A replay that reached its end plays again when sought back: the device's end of the first pass
// must not end the pipeline for the packets of the new position, which end with a second end block.
TEST_F(SiteCoreTest, ASoughtBackReplayPlaysAgainAfterItsEnd)
{
    const uint64_t begin = RecordBegin();
    Received r;
    int32_t seq = 0;
    ASSERT_EQ(OpenReplay(r, seq, begin + 3, begin + 5), 0);
    ASSERT_TRUE(WaitUntil([&] { return r.Ends() == 1; }, 15000));
    const size_t before = r.Packets().size();
    ASSERT_EQ(VORTA_SeekRecordStreamBySeq(m_handle, seq, begin + 4, 0, 5000), 0);
    ASSERT_TRUE(WaitUntil([&] { return r.Ends() == 2; }, 15000));
    const auto packets = r.Packets();
    size_t again = 0;
    for (size_t i = before; i < packets.size(); ++i)
        if (const uint64_t t = ReplayNtpSeconds(packets[i].data); t && t - kNtpUnixOffset >= begin + 4) ++again;
    EXPECT_GT(again, 10u);
    EXPECT_EQ(VORTA_CloseRecordStreamBySeq(m_handle, seq, 5000), 0);
}

// A seek asked for right after the open, while the old position's packets still wait in the client:
// once the seek has been asked for, nothing of the old position is delivered, only the new one.
TEST_F(SiteCoreTest, AfterASeekOnlyTheNewPositionIsDelivered)
{
    const uint64_t begin = RecordBegin();
    Received r;
    int32_t seq = 0;
    ASSERT_EQ(OpenReplay(r, seq, begin, begin + 6), 0);
    const int endsBefore = r.Ends();
    ASSERT_EQ(VORTA_SeekRecordStreamBySeq(m_handle, seq, begin + 4, 0, 5000), 0);
    const size_t before = r.Packets().size();
    ASSERT_TRUE(WaitUntil([&] { return r.Ends() == endsBefore + 1; }, 15000));
    const auto packets = r.Packets();
    size_t old = 0, fresh = 0;
    // One packet may have been inside its callback while the seek was asked for.
    for (size_t i = before + 1; i < packets.size(); ++i)
        if (const uint64_t t = ReplayNtpSeconds(packets[i].data)) ++(t - kNtpUnixOffset < begin + 3 ? old : fresh);
    EXPECT_GT(fresh, 10u);
    EXPECT_EQ(old, 0u) << "packets of the old position after the seek (" << endsBefore << " ends before it)";
    EXPECT_EQ(VORTA_CloseRecordStreamBySeq(m_handle, seq, 5000), 0);
}

// Mode 3 plays backward: a negative Scale, the groups of pictures from the range's end to its start.
TEST_F(SiteCoreTest, BackwardReplayRunsFromTheEndToTheStart)
{
    const uint64_t begin = RecordBegin();
    Received r;
    int32_t seq = 0;
    ASSERT_EQ(OpenReplay(r, seq, begin + 1, begin + 5, 3), 0);
    ASSERT_TRUE(WaitUntil([&] { return r.Ends() == 1; }, 15000));
    std::vector<uint64_t> times;
    for (const auto& p : r.Packets())
        if (const uint64_t t = ReplayNtpSeconds(p.data)) times.push_back(t - kNtpUnixOffset);
    ASSERT_GT(times.size(), 10u);
    EXPECT_GE(times.front(), begin + 4);
    EXPECT_LE(times.back(), begin + 2);
    EXPECT_EQ(VORTA_CloseRecordStreamBySeq(m_handle, seq, 5000), 0);
}

// A speed asked for while the replay plays goes to the device at once: paced at the recorded speed
// the recording's six seconds take six seconds, switched to as fast as the device sends, the rest
// comes within a few.
TEST_F(SiteCoreTest, ASpeedChangedWhilePlayingTakesEffect)
{
    const uint64_t begin = RecordBegin();
    Received r;
    int32_t seq = 0;
    ASSERT_EQ(OpenReplay(r, seq, begin, begin + 6), 0);
    // Opened as fast as the device sends: paused, set to the recorded pace and sought back to the
    // start, so that the paced pass has all six seconds ahead of it.
    ASSERT_EQ(VORTA_PauseRecordStreamBySeq(m_handle, seq, 5000), 0);
    ASSERT_EQ(VORTA_SetRecordStreamSpeed(m_handle, seq, 8, 5000), 0);
    ASSERT_EQ(VORTA_SeekRecordStreamBySeq(m_handle, seq, begin, 0, 5000), 0);
    const int endsBefore = r.Ends();
    ASSERT_EQ(VORTA_ResumeRecordStreamBySeq(m_handle, seq, 5000), 0);
    const int blocks = r.Blocks();
    ASSERT_TRUE(WaitUntil([&] { return r.Blocks() > blocks + 10; }, 5000));
    ASSERT_EQ(r.Ends(), endsBefore) << "the paced pass ended at once";
    ASSERT_EQ(VORTA_SetRecordStreamSpeed(m_handle, seq, 64, 5000), 0);
    EXPECT_TRUE(WaitUntil([&] { return r.Ends() == endsBefore + 1; }, 4000)) << "still at the recorded pace";
    EXPECT_EQ(VORTA_CloseRecordStreamBySeq(m_handle, seq, 5000), 0);
}
