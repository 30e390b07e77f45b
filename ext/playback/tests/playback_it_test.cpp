// Remote and local playback on the embedded platform through the real player: the frame number in
// every decoded picture shows what was played, in which order, after a pause, a seek or a turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/tests/LogCapture.h"
#include "core/tests/PlatformSuite.h"
#include "playback/tests/PlaybackTestSupport.h"
#include "Vorta_SimPattern.h"

namespace {

constexpr int32_t kFps = 25;
constexpr int32_t kClipFrames = 50;  // the default cameras loop a 2 s clip
constexpr int32_t kGop = 25;         // a key picture every second

struct Pictures {
    std::mutex mtx;
    std::map<int32_t, std::vector<int32_t>> frames;  // seq -> frame numbers read from the pictures
    size_t Count(int32_t seq)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return frames[seq].size();
    }
    std::vector<int32_t> Of(int32_t seq)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return frames[seq];
    }
};
Pictures g_pics;

void OnDecode(int32_t, int32_t nSeq, const uint8_t* pBuf, int32_t nSize, const VORTA_FRAME_INFO* pInfo, void*)
{
    if (pInfo->nType != 3 || nSize < pInfo->nWidth * pInfo->nHeight) return;  // I420 pictures only
    const int32_t n = VSIM_PatternRead(pBuf, pInfo->nWidth, pInfo->nWidth, pInfo->nHeight);
    std::lock_guard<std::mutex> lock(g_pics.mtx);
    g_pics.frames[nSeq].push_back(n);
}

struct Report {
    int32_t seq;
    uint32_t pos;
    int32_t end;
};
std::mutex g_posMtx;
std::vector<Report> g_reports;
void OnPos(int32_t, int32_t seq, uint32_t pos, int32_t end, void*)
{
    std::lock_guard<std::mutex> lock(g_posMtx);
    g_reports.push_back({seq, pos, end});
}
std::vector<Report> Reports()
{
    std::lock_guard<std::mutex> lock(g_posMtx);
    return g_reports;
}

class PlaybackIT : public PlatformSuite<> {
protected:
    static void SetUpTestSuite()
    {
        PlatformSuite::SetUpTestSuite();
        RecordRange(s_h, "cam-101", 1, s_begin, s_end);
    }
    void SetUp() override
    {
        PlatformSuite::SetUp();
        ASSERT_EQ(s_end - s_begin, 60u);
        VSIM_ClearJournal();
        // Sequence numbers of earlier tests come again.
        std::lock_guard<std::mutex> lock(g_pics.mtx);
        g_pics.frames.clear();
    }
    // A playback by time of cam-101 whose decoded pictures are collected.
    static int32_t Start(uint64_t from, uint64_t to, HWND hWnd = nullptr)
    {
        const VORTA_PLAYBACK_REQUEST req = PlaybackRequest("cam-101", 0, from, to);
        int32_t seq = 0;
        EXPECT_EQ(VORTA_StartPlaybackByTimeWithCallback(s_h, &seq, &req, hWnd, nullptr, nullptr, 5000), 0);
        EXPECT_EQ(VORTA_SetDecCallback(s_h, seq, OnDecode, nullptr), 0);
        return seq;
    }
    // The whole record at the recorded pace, so that the core stream still runs when the test acts;
    // while the player does not exist yet, only the core's part of the speed call succeeds.
    static int32_t StartPaced()
    {
        const int32_t seq = Start(s_begin, s_end);
        const int32_t nRet = VORTA_SetPlaybackSpeed(s_h, seq, 8, 5000);
        EXPECT_TRUE(nRet == 0 || nRet == VORTA_EXT_E_NO_STREAM) << nRet;
        return seq;
    }
    // Frame numbers must follow each other (the clip loops after its last picture).
    static void ExpectConsecutive(const std::vector<int32_t>& f, size_t from = 0)
    {
        for (size_t i = from + 1; i < f.size(); ++i) {
            ASSERT_EQ(f[i], (f[i - 1] + 1) % kClipFrames) << "picture " << i;
        }
    }
    static uint64_t s_begin, s_end;
};
uint64_t PlaybackIT::s_begin = 0;
uint64_t PlaybackIT::s_end = 0;

TEST_F(PlaybackIT, ByTimeShowsTheRecordedFramesOfTheRangeInOrder)
{
    const int32_t seq = Start(s_begin + 11, s_begin + 19);
    // Every picture of the 8 s, from the key picture of second 11 (picture 275 of the record).
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= 8 * kFps; }, 15000)) << g_pics.Count(seq);
    const std::vector<int32_t> f = g_pics.Of(seq);
    EXPECT_EQ(f.front(), 275 % kClipFrames);
    ExpectConsecutive(f);
    EXPECT_EQ(f.size(), static_cast<size_t>(8 * kFps));
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
}

// A playback by file counts its played time in seconds from the file's start, as the player's
// time line of the pictures shown.
TEST_F(PlaybackIT, PlayedTimeOfAPlaybackByFileIsInSeconds)
{
    const VORTA_PLAYBACK_REQUEST req = PlaybackRequest("cam-101", 1, 0, 0);
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartPlaybackByFileWithCallback(s_h, &seq, &req, nullptr, nullptr, nullptr, 5000), 0);
    ASSERT_EQ(VORTA_SetDecCallback(s_h, seq, OnDecode, nullptr), 0);
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= 7 * kFps + 13; }, 15000)) << g_pics.Count(seq);
    ASSERT_EQ(VORTA_PausePlaybackBySeq(s_h, seq, 5000), 0);
    // What the engine was presenting when the pause came may still finish.
    size_t shown = 0;
    ASSERT_TRUE(WaitUntil([&] {
        const size_t n = g_pics.Count(seq);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shown = g_pics.Count(seq);
        return shown == n;
    }));
    uint32_t played = 0;
    ASSERT_EQ(VORTA_GetRemotePlayedTime(s_h, seq, &played), 0);
    // The last picture shown is picture shown - 1, 40 ms apart from the first.
    EXPECT_EQ(played, (shown - 1) * 40 / 1000) << shown;
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
}

TEST_F(PlaybackIT, PauseStopsTheStreamAndThePicturesResumeGoesOn)
{
    const int32_t seq = StartPaced();
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= 5; }));
    ASSERT_EQ(VORTA_PausePlaybackBySeq(s_h, seq, 5000), 0);
    EXPECT_EQ(CoreCalls("PauseRecordStreamBySeq", seq).size(), 1u);
    VSIM_STREAM_STATS before{}, after{};
    // What the engine was presenting when the pause came may still finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t shown = g_pics.Count(seq);
    ASSERT_EQ(VSIM_GetStreamStats(s_h, seq, &before), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(VSIM_GetStreamStats(s_h, seq, &after), 0);
    EXPECT_EQ(g_pics.Count(seq), shown);
    EXPECT_EQ(after.nBytes, before.nBytes);
    EXPECT_EQ(after.nState, 2);
    ASSERT_EQ(VORTA_ResumePlaybackBySeq(s_h, seq, 5000), 0);
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= shown + 50; }));
    ExpectConsecutive(g_pics.Of(seq));
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
}

TEST_F(PlaybackIT, SeekLandsOnTheSoughtSecond)
{
    // The core sends twice as fast as the window shows: the player holds pictures not yet shown.
    HWND wnd = VWIN_CreateWindow(352, 288);
    const int32_t seq = Start(s_begin, s_end, wnd);
    ASSERT_EQ(VORTA_SetRecordStreamSpeed(s_h, seq, 16, 5000), 0);
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= 25; }));
    ASSERT_EQ(VORTA_PausePlaybackBySeq(s_h, seq, 5000), 0);
    ASSERT_EQ(VORTA_SeekPlaybackBySeq(s_h, seq, s_begin + 30, 0, 5000), 0);
    const size_t before = g_pics.Count(seq);
    ASSERT_EQ(VORTA_ResumePlaybackBySeq(s_h, seq, 5000), 0);
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= before + 10; }));
    // Second 30 starts with the key picture 750 of the record: nothing held of the old position shows.
    const std::vector<int32_t> f = g_pics.Of(seq);
    EXPECT_EQ(f[before], 750 % kClipFrames);
    ExpectConsecutive(f, before);
    uint32_t played = 0;
    ASSERT_EQ(VORTA_PausePlaybackBySeq(s_h, seq, 5000), 0);
    ASSERT_EQ(VORTA_GetRemotePlayedTime(s_h, seq, &played), 0);
    EXPECT_GE(played, 30u);
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
    VWIN_DestroyWindow(wnd);
}

TEST_F(PlaybackIT, PositionReportsEndWithinTwoSecondsOfTheEndTime)
{
    {
        std::lock_guard<std::mutex> lock(g_posMtx);
        g_reports.clear();
    }
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(s_h, OnPos, nullptr, 50), 0);
    const int32_t seq = Start(s_begin + 10, s_begin + 16);
    ASSERT_TRUE(WaitUntil([&] {
        for (const Report& r : Reports())
            if (r.seq == seq && r.end) return true;
        return false;
    }));
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(s_h, nullptr, nullptr, 0), 0);
    for (const Report& r : Reports()) {
        if (r.seq != seq) continue;
        EXPECT_LE(r.pos, 6u);
        EXPECT_EQ(r.end != 0, r.pos >= 4) << r.pos;
    }
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
}

// Backward from the first frame on: the application turns the playback round as soon as its player
// exists (the first-frame callback runs on the delivering thread, which may call in again).
int32_t g_backwardResult = -100;
void OnFirstFrameBackward(int32_t h, int32_t seq, const char*, uint32_t, int32_t, int32_t, void*)
{
    g_backwardResult = VORTA_SetBackwardPlaybackSpeed(h, seq, 4, 5000);
}

TEST_F(PlaybackIT, BackwardPlayShowsThePicturesInDecreasingOrder)
{
    ASSERT_EQ(VORTA_SetMediaDataFirstFrameCallback(OnFirstFrameBackward, nullptr), 0);
    VORTA_PLAYBACK_REQUEST req = PlaybackRequest("cam-101", 0, s_begin + 10, s_begin + 14);
    req.nMode = 3;  // the platform sends the groups of pictures from the end to the start
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartPlaybackByTimeWithCallback(s_h, &seq, &req, nullptr, nullptr, nullptr, 5000), 0);
    ASSERT_EQ(VORTA_SetDecCallback(s_h, seq, OnDecode, nullptr), 0);
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= 4 * kFps; }, 15000)) << g_pics.Count(seq);
    EXPECT_EQ(g_backwardResult, 0);
    EXPECT_EQ(CoreCalls("SetRecordStreamSpeed", seq).at(0)["args"]["speed"], 64);
    // Pictures 349 down to 250 of the record.
    const std::vector<int32_t> f = g_pics.Of(seq);
    EXPECT_EQ(f.front(), 349 % kClipFrames);
    for (size_t i = 1; i < f.size(); ++i) ASSERT_EQ(f[i], (f[i - 1] + kClipFrames - 1) % kClipFrames) << i;
    EXPECT_EQ(f.back(), 250 % kClipFrames);
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
    VORTA_SetMediaDataFirstFrameCallback(nullptr, nullptr);
}

// Turned backward about picture 314 of the record (15th of the group from key picture 300), remote and
// local playback go on from the picture on screen: 313 down to 300 next, none skipped, none later.
TEST_F(PlaybackIT, BackwardPlayGoesOnFromThePictureOnScreen)
{
    const std::string path = ::testing::TempDir() + "/playback_it_turn.vovu";
    ASSERT_TRUE(WriteRecordFile(s_h, "cam-101", 1, path));
    for (const bool bLocal : {false, true}) {
        SCOPED_TRACE(bLocal ? "local" : "remote");
        HWND wnd = VWIN_CreateWindow(352, 288);
        int32_t seq = 0;
        if (bLocal) {
            ASSERT_EQ(VORTA_StartPlaybackByLocal(s_h, &seq, path.c_str(), wnd), 0);
            ASSERT_EQ(VORTA_SetDecCallback(s_h, seq, OnDecode, nullptr), 0);
            ASSERT_EQ(VORTA_SetFilePlayedTime(s_h, seq, 12), 0);  // from key picture 300 on
        } else {
            seq = Start(s_begin + 12, s_end, wnd);
            ASSERT_EQ(VORTA_SetRecordStreamSpeed(s_h, seq, 32, 5000), 0);
            ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= 1; }));
        }
        // Four times the recorded pace, so that the turn comes within a fraction of a second.
        ASSERT_EQ(VORTA_SetPlaybackSpeed(s_h, seq, 32, 5000), 0);
        ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= 15; }));
        ASSERT_EQ(VORTA_SetBackwardPlaybackSpeed(s_h, seq, 32, 5000), 0);
        const size_t n = g_pics.Count(seq);
        ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= n + 25; }));
        const std::vector<int32_t> f = g_pics.Of(seq);
        // Where the pictures begin to go down: on the picture on screen at the turn, or on the one the
        // player was presenting just then; from there every picture of its group down to the key.
        size_t m = n - 1;
        while (m + 1 < f.size() && f[m + 1] != (f[m] + kClipFrames - 1) % kClipFrames) ++m;
        ASSERT_LE(m, n) << "forward pictures after the turn";
        ASSERT_LE((f[m] - f[n - 1] + kClipFrames) % kClipFrames, 1) << f[n - 1] << " on screen, then " << f[m];
        const size_t inGroup = static_cast<size_t>(f[m] % kGop);
        ASSERT_LT(m + inGroup, f.size());
        for (size_t i = m + 1; i <= m + inGroup; ++i) ASSERT_EQ(f[i], f[i - 1] - 1) << "picture " << i;
        EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
        VWIN_DestroyWindow(wnd);
    }
    std::remove(path.c_str());
}

// Local playback of what a live stream delivered: its stream data written to a file as received.
struct Recording {
    std::mutex mtx;
    FILE* f = nullptr;
    static void OnData(int32_t, int32_t, int32_t nKind, const uint8_t* p, uint32_t n, const char*, void* user)
    {
        auto* r = static_cast<Recording*>(user);
        std::lock_guard<std::mutex> lock(r->mtx);
        if (nKind == 1 && r->f != nullptr) std::fwrite(p, 1, n, r->f);
    }
};

TEST_F(PlaybackIT, LocalPlaybackOfARecordedLiveStream)
{
    const std::string path = ::testing::TempDir() + "/playback_it_live.vovu";
    Recording rec;
    rec.f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(rec.f, nullptr);
    // 75 live pictures (0 .. 74, numbered modulo the clip's 50) on the core's manual clock.
    ASSERT_EQ(VSIM_UseManualClock(1700000000000), 0);
    const VORTA_REALPLAY_REQUEST live = LiveRequest("cam-101");
    int32_t liveSeq = 0;
    ASSERT_EQ(VORTA_StartRealplayWithCallback(s_h, &liveSeq, &live, nullptr, Recording::OnData, &rec, 5000), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(VSIM_AdvanceClock(74 * 40), 0);
    ASSERT_EQ(VSIM_WaitStreamIdle(s_h, liveSeq, 5000), 0);
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, liveSeq, 5000), 0);
    VSIM_UseSystemClock();
    {
        std::lock_guard<std::mutex> lock(rec.mtx);
        std::fclose(rec.f);
        rec.f = nullptr;
    }
    uint64_t times[2] = {0, 0};
    ASSERT_EQ(VORTA_GetPlaybackTimeByLocal(s_h, path.c_str(), 0, 0, times, 5000), 0);
    EXPECT_EQ(times[1] - times[0], 2u);
    LogCapture log;
    HWND wnd = VWIN_CreateWindow(352, 288);
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartPlaybackByLocal(s_h, &seq, path.c_str(), wnd), 0);
    ASSERT_EQ(VORTA_SetDecCallback(s_h, seq, OnDecode, nullptr), 0);
    uint32_t total = 0;
    ASSERT_EQ(VORTA_GetFileTotalTime(s_h, seq, &total), 0);
    EXPECT_EQ(total, 3u);  // 75 pictures of 40 ms (the last one begins at 2.96 s)
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= 3; }));
    ASSERT_EQ(VORTA_PausePlaybackBySeq(s_h, seq, 5000), 0);
    // Half of the file's time (1.48 s) is in the group of pictures that starts with picture 25.
    ASSERT_EQ(VORTA_SeekLocalPlaybackBySeq(s_h, seq, 50), 0);
    const size_t before = g_pics.Count(seq);
    ASSERT_EQ(VORTA_SetPlaybackSpeed(s_h, seq, 32, 5000), 0);  // also un-pauses
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= before + 20; }));
    std::vector<int32_t> f = g_pics.Of(seq);
    // The pause does not wait for the player: the picture it was presenting may still arrive after it.
    size_t first = before;
    if (f[first] == f[first - 1] + 1) ++first;
    EXPECT_EQ(f[first], 25);
    ExpectConsecutive(f, first);
    uint32_t played = 0;
    ASSERT_EQ(VORTA_GetFilePlayedTime(s_h, seq, &played), 0);
    EXPECT_GE(played, 1u);
    // The end of the file shows in the position reports.
    {
        std::lock_guard<std::mutex> lock(g_posMtx);
        g_reports.clear();
    }
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(s_h, OnPos, nullptr, 50), 0);
    ASSERT_TRUE(WaitUntil([&] {
        for (const Report& r : Reports())
            if (r.seq == seq && r.end && r.pos == 2) return true;
        return false;
    }));
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(s_h, nullptr, nullptr, 0), 0);
    // The last picture of the file is the last one shown.
    EXPECT_TRUE(WaitUntil([&] { return g_pics.Of(seq).back() == 74 % kClipFrames; }));
    const std::string fileEnd = "[VORTA_EXT]local file end";
    ASSERT_TRUE(WaitUntil([&] { return log.Count(fileEnd) == 1; }));
    // Both ends of the file are positions, shown at once while paused: 100 % is the key picture of the
    // last group (picture 50, at 2 s), 0 % the first picture. A jump arms the end report again.
    ASSERT_EQ(VORTA_PausePlaybackBySeq(s_h, seq, 5000), 0);
    const size_t atEnd = g_pics.Count(seq);
    ASSERT_EQ(VORTA_SeekLocalPlaybackBySeq(s_h, seq, 100), 0);
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) == atEnd + 1; }));
    EXPECT_EQ(g_pics.Of(seq).back(), 50 % kClipFrames);
    ASSERT_EQ(VORTA_GetFilePlayedTime(s_h, seq, &played), 0);
    EXPECT_EQ(played, 2u);
    ASSERT_EQ(VORTA_SeekLocalPlaybackBySeq(s_h, seq, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) == atEnd + 2; }));
    EXPECT_EQ(g_pics.Of(seq).back(), 0);
    EXPECT_EQ(VORTA_GetFilePlayedTime(s_h, seq, &played), -1);
    EXPECT_EQ(played, 0u);
    ASSERT_EQ(VORTA_ResumePlaybackBySeq(s_h, seq, 5000), 0);
    EXPECT_TRUE(WaitUntil([&] { return log.Count(fileEnd) == 2; }));
    EXPECT_EQ(g_pics.Of(seq).back(), 74 % kClipFrames);
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
    // A file of no known type is refused before a player exists.
    const std::string junk = ::testing::TempDir() + "/playback_it_junk.bin";
    FILE* j = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(j, nullptr);
    std::fputs("nothing a parser knows", j);
    std::fclose(j);
    EXPECT_EQ(VORTA_StartPlaybackByLocal(s_h, &seq, junk.c_str(), wnd), 32);
    std::remove(junk.c_str());
    std::remove(path.c_str());
    VWIN_DestroyWindow(wnd);
}

// A record as the platform keeps it ends with a filler data frame of no date: the file's range is
// that of its pictures, from the record's begin to the second of its last picture.
TEST_F(PlaybackIT, TimeRangeOfAPlatformRecordIsThatOfItsDatedFrames)
{
    const std::string path = ::testing::TempDir() + "/playback_it_record.vovu";
    ASSERT_TRUE(WriteRecordFile(s_h, "cam-101", 1, path));
    uint64_t times[2] = {0, 0};
    ASSERT_EQ(VORTA_GetPlaybackTimeByLocal(s_h, path.c_str(), 0, 0, times, 5000), 0);
    EXPECT_EQ(times[0], s_begin);
    EXPECT_EQ(times[1], s_end - 1);
    std::remove(path.c_str());
}

// Files other makers wrote state no date: their range is the file's own time, from 0 at the first
// picture to the second of the last one (2 s of pictures at 25/s: the last begins at 1.96 s).
TEST_F(PlaybackIT, TimeRangeOfAFileWithoutDatesIsItsOwnTime)
{
    const std::string path = ::testing::TempDir() + "/playback_it_nodate.ts";
    ASSERT_EQ(std::system(("ffmpeg -y -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -bf 2 "
                           "-f mpegts " +
                           path)
                              .c_str()),
              0);
    uint64_t times[2] = {7, 7};
    ASSERT_EQ(VORTA_GetPlaybackTimeByLocal(s_h, path.c_str(), 0, 0, times, 5000), 0);
    EXPECT_EQ(times[0], 0u);
    EXPECT_EQ(times[1], 1u);
    std::remove(path.c_str());
}

}  // namespace
