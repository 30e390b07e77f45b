// File mode: local files and fed recordings; speeds, pause, single steps, backward play, positions.

#include <LumoPlayer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TestClip.h"

using namespace lumotest;

namespace {

struct Sink {
    Collector numbers;
    Collector ends;
    std::atomic<int64_t> begin{0}, end{0};
};

void OnDecode(int32_t, const char* pBuf, int32_t, const LUMO_FRAME_INFO* pInfo, void* pUser, int32_t)
{
    if (pInfo->nType != LUMO_FRAME_I420) return;
    static_cast<Sink*>(pUser)->numbers.Add(ReadNumber(reinterpret_cast<const uint8_t*>(pBuf), pInfo->nWidth));
}

void OnEnd(int32_t nPort, void* pUser)
{
    static_cast<Sink*>(pUser)->ends.Add(nPort);
}

void OnFileTime(int32_t, int64_t nBegin, int64_t nEnd, void* pUser)
{
    static_cast<Sink*>(pUser)->begin = nBegin;
    static_cast<Sink*>(pUser)->end = nEnd;
}

std::vector<int> Range(int from, int to, int step = 1)
{
    std::vector<int> v;
    for (int i = from; i != to; i += step) v.push_back(i);
    return v;
}

class LocalFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = WriteTemp("clip.vovu", Concat(Clip(30, 10)));
        ASSERT_TRUE(p.openFile(path.c_str()));
        p.SetDecCallBackEx(&OnDecode, &sink);
        p.setFileEndCallBack(&OnEnd, &sink);
    }
    std::string path;
    Sink sink;
    CLumoPlayer p{110, 1};
};

TEST_F(LocalFileTest, OpensOnlyReadableFiles)
{
    CLumoPlayer q(111, 1);
    EXPECT_EQ(q.openFile("/nonexistent/file.vovu"), 0);
    EXPECT_EQ(q.openFile(WriteTemp("junk.bin", std::vector<uint8_t>(5000, 0x42)).c_str()), 0);
    EXPECT_EQ(q.play(nullptr), 0) << "nothing open";
    EXPECT_EQ(p.openFile(path.c_str()), 0) << "already open";
    EXPECT_EQ(p.openStream(nullptr, 0, 100), 0) << "a file is open";
}

TEST(LocalFileFormats, VendorHeadedProgramStreamFilePlaysEveryPicture)
{
    // An "IMKH" header, then program-stream packs: the parser keeps the packs as the frames' data and
    // the player takes the pictures out of their PES packets.
    std::vector<uint8_t> bytes = VendorPs(Clip(20, 10));
    Sink sink;
    CLumoPlayer p(114, 2);
    ASSERT_TRUE(p.openFile(WriteTemp("clip.hik", bytes).c_str()));
    p.SetDecCallBackEx(&OnDecode, &sink);
    p.setFileEndCallBack(&OnEnd, &sink);
    ASSERT_TRUE(p.play(nullptr));
    ASSERT_TRUE(sink.ends.WaitFor(1));
    EXPECT_EQ(sink.numbers.Values(), Range(0, 20));
}

// A raw download of an RTSP camera's stream: the RTSP packaging. A jump into the file starts a new
// parser in the middle of the packets; the description record it is given first lets it read them.
TEST(LocalFileFormats, RtspPackagingFilePlaysEveryPictureAndSeeks)
{
    std::vector<uint8_t> bytes = RtspPackaging(Clip(30, 10));
    ASSERT_GT(bytes.size(), 4u);
    // 1.9 MiB of sender reports (RTCP on channel 1) before the pictures, so that re-reading after
    // the jump starts beyond the description record.
    const uint8_t report[32] = {'$', 1, 0, 28, 0x80, 200, 0, 6};
    std::vector<uint8_t> reports;
    for (int i = 0; i < 61440; ++i) reports.insert(reports.end(), report, report + sizeof report);
    bytes.insert(bytes.begin() + 4 + (bytes[2] << 8 | bytes[3]), reports.begin(), reports.end());
    Sink sink;
    CLumoPlayer p(115, 1);
    ASSERT_TRUE(p.openFile(WriteTemp("clip.rtsp", bytes).c_str()));
    p.SetDecCallBackEx(&OnDecode, &sink);
    p.setFileEndCallBack(&OnEnd, &sink);
    ASSERT_TRUE(p.play(nullptr));
    ASSERT_TRUE(sink.ends.WaitFor(1));
    EXPECT_EQ(sink.numbers.Values(), Range(0, 30));
    ASSERT_TRUE(p.Pause(1));
    ASSERT_TRUE(p.SetPlayedTimeEx(25 * 40));
    ASSERT_TRUE(sink.numbers.WaitFor(31));
    EXPECT_EQ(sink.numbers.Values().back(), 20);
}

TEST_F(LocalFileTest, PlaysToTheEndAndReportsTimes)
{
    p.SetFileTimeDoneCallBack(&OnFileTime, &sink);  // the file is open: told at once
    // 30 pictures 40 ms apart: the last at 1.16 s; the stated clock runs 10:00:00 .. 10:00:01.
    EXPECT_EQ(sink.end - sink.begin, 1);
    EXPECT_EQ(p.GetFileTime(), 1u);
    ASSERT_TRUE(p.play(nullptr));
    ASSERT_TRUE(sink.ends.WaitFor(1));
    EXPECT_EQ(sink.numbers.Values(), Range(0, 30));
    EXPECT_EQ(p.GetPlayedTimeEx(), 29u * 40);
    EXPECT_EQ(p.getPlayedTime(), 1u);
    EXPECT_DOUBLE_EQ(p.getPlayPos(), 1.0);
    EXPECT_EQ(sink.ends.Values(), std::vector<int>{110}) << "the end is reported once";
}

TEST_F(LocalFileTest, BackwardPlayPresentsEveryGroupInReverse)
{
    ASSERT_TRUE(p.SetPlayDirection(1));
    EXPECT_EQ(p.SetPlayDirection(2), 0);
    ASSERT_TRUE(p.play(nullptr));
    ASSERT_TRUE(sink.ends.WaitFor(1));
    EXPECT_EQ(sink.numbers.Values(), Range(29, -1, -1));
}

TEST_F(LocalFileTest, SingleStepsForwardAndBack)
{
    ASSERT_TRUE(p.Pause(1));
    ASSERT_TRUE(p.play(nullptr));
    EXPECT_EQ(p.playOneByOneBack(), 0) << "nothing before the start";
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(p.playOneByOne());
    ASSERT_TRUE(sink.numbers.WaitFor(12));
    // Back across the key frame at 10, then forward again from where the steps stand.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(p.playOneByOneBack());
    ASSERT_TRUE(sink.numbers.WaitFor(16));
    ASSERT_TRUE(p.playOneByOne());
    ASSERT_TRUE(sink.numbers.WaitFor(17));
    std::vector<int> expected = Range(0, 12);
    for (int n : {10, 9, 8, 7, 8}) expected.push_back(n);
    EXPECT_EQ(sink.numbers.Values(), expected);
    EXPECT_EQ(p.GetPlayedTimeEx(), 8u * 40);
    // Resuming plays on from the picture after the one on screen.
    ASSERT_TRUE(p.Pause(0));
    ASSERT_TRUE(sink.ends.WaitFor(1));
    std::vector<int> all = sink.numbers.Values();
    EXPECT_EQ(std::vector<int>(all.begin() + 17, all.end()), Range(9, 30));
}

TEST_F(LocalFileTest, JumpsToTheKeyFrameAtOrBeforeAPosition)
{
    ASSERT_TRUE(p.Pause(1));
    ASSERT_TRUE(p.play(nullptr));
    // Half of 1160 ms is frame 14.5: the key frame before it is 10, shown at once while paused.
    ASSERT_TRUE(p.setPlayPos(0.5));
    ASSERT_TRUE(sink.numbers.WaitFor(1));
    EXPECT_EQ(sink.numbers.Values().back(), 10);
    ASSERT_TRUE(p.SetPlayedTimeEx(25 * 40));
    ASSERT_TRUE(sink.numbers.WaitFor(2));
    EXPECT_EQ(sink.numbers.Values().back(), 20);
    EXPECT_EQ(p.SetPlayedTimeEx(5000), 0) << "beyond the end";
    EXPECT_EQ(p.setPlayPos(1.5), 0);
    ASSERT_TRUE(p.playOneByOne());
    ASSERT_TRUE(sink.numbers.WaitFor(3));
    EXPECT_EQ(sink.numbers.Values().back(), 21);
    EXPECT_NEAR(p.getPlayPos(), 21 * 40 / 1160.0, 1e-9);
}

TEST_F(LocalFileTest, SpeedStepsAreBoundedAndPacedPlayKeepsEveryPicture)
{
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(p.fast());
    EXPECT_EQ(p.fast(), 0) << "16 times normal is the fastest";
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(p.slow());
    EXPECT_EQ(p.slow(), 0) << "1/16 is the slowest";
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(p.fast());
    // With a window the player paces by time stamps; at 16 times normal no picture is skipped.
    HWND wnd = VWIN_CreateWindow(176, 144);
    ASSERT_TRUE(p.play(wnd));
    ASSERT_TRUE(sink.ends.WaitFor(1));
    EXPECT_EQ(sink.numbers.Values(), Range(0, 30));
    p.stop();
    VWIN_DestroyWindow(wnd);
}

// A recording fed in file mode, its groups arriving in reverse order as a server sends them for
// backward play: every group is presented last picture first.
TEST(FedFileMode, BackwardPlayOfGroupsArrivingInReverseAndStepsWithinAGroup)
{
    const auto& clip = Clip(30, 10);
    Sink sink;
    CLumoPlayer p(112, 1);
    p.setStreamOpenMode(STREAME_FILE);
    p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_FILE);
    p.SetDecCallBackEx(&OnDecode, &sink);
    p.SetPlayDirection(1);
    p.play(nullptr);
    for (int g = 2; g >= 0; --g) {
        std::vector<ClipFrame> group(clip.begin() + g * 10, clip.begin() + g * 10 + 10);
        std::vector<uint8_t> bytes = Concat(group);
        ASSERT_TRUE(p.inputData(bytes.data(), static_cast<uint32_t>(bytes.size())));
        ASSERT_TRUE(sink.numbers.WaitFor(static_cast<size_t>(30 - g * 10)));
    }
    EXPECT_EQ(sink.numbers.Values(), Range(29, -1, -1));
    // The last group presented (0..9) is held: steps move within it.
    ASSERT_TRUE(p.SetPlayDirection(0));
    ASSERT_TRUE(p.playOneByOneBack());
    ASSERT_TRUE(sink.numbers.WaitFor(31));
    EXPECT_EQ(sink.numbers.Values().back(), 8);
    ASSERT_TRUE(p.playOneByOne());
    ASSERT_TRUE(sink.numbers.WaitFor(32));
    EXPECT_EQ(sink.numbers.Values().back(), 9);
    EXPECT_EQ(p.getPlayPos(), 0.0) << "no position for a fed stream";

    CLumoPlayer live(113, 1);
    live.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME);
    EXPECT_EQ(live.playOneByOne(), 0) << "no steps in real-time mode";
}

// A recording fed forward in file mode and turned backward while picture 14 (of the group from key frame
// 10) is on screen: the pictures before it come next, the rest of its group (15..19) that the stream
// brings afterwards is passed over, and the next group is presented in reverse.
TEST(FedFileMode, TurnedBackwardGoesOnFromThePictureOnScreen)
{
    const auto& clip = Clip(30, 10);
    Sink sink;
    CLumoPlayer p(115, 1);
    p.setStreamOpenMode(STREAME_FILE);
    p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_FILE);
    p.SetDecCallBackEx(&OnDecode, &sink);
    p.play(nullptr);
    std::vector<uint8_t> bytes = Concat(std::vector<ClipFrame>(clip.begin(), clip.begin() + 15));
    ASSERT_TRUE(p.inputData(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(sink.numbers.WaitFor(15));
    ASSERT_TRUE(p.SetPlayDirection(1));
    ASSERT_TRUE(sink.numbers.WaitFor(19));
    bytes = Concat(std::vector<ClipFrame>(clip.begin() + 15, clip.end()));
    ASSERT_TRUE(p.inputData(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(sink.numbers.WaitFor(29));
    p.stop();
    std::vector<int> expected = Range(0, 15);
    for (int n : Range(13, 9, -1)) expected.push_back(n);
    for (int n : Range(29, 19, -1)) expected.push_back(n);
    EXPECT_EQ(sink.numbers.Values(), expected);
}

// Paused while a group for backward play is being gathered: the group is not shown in the paused
// player; a single step afterwards shows one picture, the next one fed.
struct PauseOnFirstFrame {
    CLumoPlayer* player = nullptr;
    Collector taken;
};

void PauseOnDemux(int32_t, const char*, int32_t, int32_t nType, int32_t, void* pUser)
{
    auto* s = static_cast<PauseOnFirstFrame*>(pUser);
    if (nType != 1) return;
    if (s->taken.Values().empty()) s->player->Pause(1);
    s->taken.Add(1);
}

TEST(FedFileMode, PauseDuringBackwardPlayStopsPresentingTheGatheredGroup)
{
    const auto& clip = Clip(30, 10);
    Sink sink;
    CLumoPlayer p(114, 1);
    PauseOnFirstFrame pause;
    pause.player = &p;
    p.setStreamOpenMode(STREAME_FILE);
    p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_FILE);
    p.SetDecCallBackEx(&OnDecode, &sink);
    p.SetDemuxCallBack(&PauseOnDemux, &pause);
    p.SetPlayDirection(1);
    p.play(nullptr);
    // Groups 20..29 and 10..19 in one piece: the key frame 10 closes the first group.
    std::vector<ClipFrame> groups(clip.begin() + 20, clip.end());
    groups.insert(groups.end(), clip.begin() + 10, clip.begin() + 20);
    std::vector<uint8_t> bytes = Concat(groups);
    ASSERT_TRUE(p.inputData(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(pause.taken.WaitFor(10));
    ASSERT_TRUE(p.playOneByOne());
    ASSERT_TRUE(sink.numbers.WaitFor(1));
    p.stop();
    EXPECT_EQ(sink.numbers.Values(), std::vector<int>{10});
}

}  // namespace
