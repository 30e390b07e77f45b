// Playbacks paused, resumed, sought, sped up, turned and stopped from several threads while the
// platform delivers, flow and position timers fire, streams reach their end and the position
// callback stops playbacks itself. Bounded in work; a deadlock fails the test instead of hanging.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>

#include "core/PDLLVortaExt.h"
#include "playback/tests/PlaybackTestSupport.h"
#include "playback/PlaybackService.h"
#include "core/tests/RegistryProbe.h"

namespace {

std::atomic<int> g_reports{0};
std::atomic<int> g_ends{0};
std::atomic<int32_t> g_handle{0};
// Every playback that reaches its end, and every third one reported, is stopped from inside the
// report, while its core stream may be delivering a block.
void OnPos(int32_t h, int32_t seq, uint32_t, int32_t bEnd, void*)
{
    const int n = ++g_reports;
    if (bEnd) ++g_ends;
    if (bEnd || n % 3 == 0) VORTA_StopPlaybackBySeq(h, seq, 5000);
}
std::atomic<int> g_completes{0};
void OnComplete(int32_t, int32_t, int32_t, void*, int32_t, void*)
{
    ++g_completes;
}

void Exercise(int32_t h, const char* camera, uint64_t begin, int t, std::atomic<int>& failures)
{
    HWND wnd = VWIN_CreateWindow(176, 144);
    for (int i = 0; i < 12; ++i) {
        // Short ranges, so that streams end while the other threads act on theirs.
        const uint64_t from = begin + static_cast<uint64_t>((t * 7 + i * 3) % 50);
        VORTA_PLAYBACK_REQUEST req = PlaybackRequest(camera, 0, from, from + 2 + static_cast<uint64_t>(i % 4));
        if (i % 5 == 4) req.nMode = 3;
        int32_t seq = 0;
        if (VORTA_StartPlaybackByTime(h, &seq, &req, (i & 1) ? wnd : nullptr, 5000) != 0) {
            ++failures;
            continue;
        }
        for (int k = 0; k < 6; ++k) {
            switch ((i + k + t) % 6) {
                case 0: VORTA_PausePlaybackBySeq(h, seq, 5000); break;
                case 1: VORTA_ResumePlaybackBySeq(h, seq, 5000); break;
                case 2: VORTA_SeekPlaybackBySeq(h, seq, from + 1, 0, 5000); break;
                case 3: VORTA_SetPlaybackSpeed(h, seq, 1 << (k % 7), 5000); break;
                case 4: VORTA_SetBackwardPlaybackSpeed(h, seq, 16, 5000); break;
                default: {
                    uint32_t s = 0;
                    VORTA_GetRemotePlayedTime(h, seq, &s);
                    VORTA_SetRemotePlayedTime(h, seq, 1);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        // The position callback may have stopped it already: then the core knows it no more.
        const int32_t nRet =
            (i % 3 == 0) ? VORTA_SynchroStopPlaybackBySeq(h, seq, 5000) : VORTA_StopPlaybackBySeq(h, seq, 5000);
        if (nRet != 0 && nRet != VORTA_ERR_INVALID_SEQ) ++failures;
    }
    VWIN_DestroyWindow(wnd);
}

TEST(PlaybackStress, ControlsRaceTimersEndsAndStopsFromCallbacks)
{
    const int32_t h = LoginDefaultPlatform();
    ASSERT_GT(h, 0);
    g_handle = h;
    // Own-format and program stream records (the latter also run flow control on every block).
    uint64_t begin[2] = {0, 0}, end = 0;
    ASSERT_TRUE(RecordRange(h, "cam-101", 1, begin[0], end));
    ASSERT_TRUE(RecordRange(h, "cam-201", 1, begin[1], end));
    const char* cameras[2] = {"cam-101", "cam-201"};
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(h, OnPos, nullptr, 20), 0);
    ASSERT_EQ(VORTA_SetMediaDataCompleteCallback(h, OnComplete, nullptr), 0);
    std::atomic<int> failures{0};
    auto work = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(Exercise, h, cameras[t % 2], begin[t % 2], t, std::ref(failures));
        // Meanwhile the stop-by-camera path sweeps what is open.
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            VORTA_StopPlaybackByCameraId(h, "cam-201", 5000);
        }
        for (auto& th : threads) th.join();
    });
    if (work.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "playback stress: no progress within 120 s, deadlock suspected\n");
        std::abort();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(g_reports.load(), 0);
    EXPECT_GT(g_completes.load(), 0);
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(h, nullptr, nullptr, 0), 0);
    VORTA_SetMediaDataCompleteCallback(h, nullptr, nullptr);
    // Nothing is left behind: every record, timer record and port is back.
    EXPECT_EQ(registry_probe::SizeOf(VortaDllExt.m_mtxSeqToPlayer, VortaDllExt.m_mapSeqToPlayer), 0u);
    EXPECT_TRUE(PlaybackService().FlowTimersForTest().empty());
    EXPECT_EQ(registry_probe::FreePorts(), 400u);
    EXPECT_EQ(VORTA_UnitExt(), 0);
    EXPECT_EQ(VORTA_InitExt(), 0);
    VORTA_Logout(h);
    VORTA_Cleanup();
}

}  // namespace
