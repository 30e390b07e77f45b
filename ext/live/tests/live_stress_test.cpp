// Streams started and stopped from several threads while the platform delivers, players are
// queried, windows change and supervision timers fire. Bounded in work; a watchdog turns a
// deadlock into a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/tests/EmulatorSession.h"
#include "Watchdog.h"
#include "Vorta_Ext.h"

namespace {

std::mutex g_mtx;
std::condition_variable g_cv;
int g_disconnects = 0;
int g_firstFrames = 0;
void OnDisconnect(int32_t, int32_t, const char*, uint32_t, int32_t, void*)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    ++g_disconnects;
    g_cv.notify_all();
}
void OnFirstFrame(int32_t, int32_t, const char*, uint32_t, int32_t, int32_t, void*)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    ++g_firstFrames;
    g_cv.notify_all();
}
// Pictures decoded and drawn per stream; the callbacks also query their own stream, as
// applications do, while other threads stop theirs.
std::mutex g_mtxPics;
std::map<int32_t, int> g_pictures;  // seq -> decode and draw callbacks seen
int32_t g_h = 0;
void CountPicture(int32_t nSeq)
{
    std::lock_guard<std::mutex> lock(g_mtxPics);
    ++g_pictures[nSeq];
}
int PicturesOf(int32_t nSeq)
{
    std::lock_guard<std::mutex> lock(g_mtxPics);
    auto it = g_pictures.find(nSeq);
    return it != g_pictures.end() ? it->second : 0;
}
void OnDecode(int32_t, int32_t nSeq, const uint8_t*, int32_t, const VORTA_FRAME_INFO*, void*)
{
    int32_t w, h;
    VORTA_GetPictureSize(g_h, nSeq, &w, &h);
    CountPicture(nSeq);
}
void OnDraw(int32_t, int32_t nSeq, HDC, void*)
{
    int32_t pos;
    VORTA_GetPlayPos(g_h, nSeq, &pos);
    CountPicture(nSeq);
}

TEST(LiveStress, ConcurrentStartStopQueryAndSupervision)
{
    Watchdog watchdog(std::chrono::seconds(120), "the stress run");
    const int32_t h = LoginDefaultPlatform();
    ASSERT_GT(h, 0);
    ASSERT_EQ(VORTA_SetMediaDataDisconnectCallback(OnDisconnect, nullptr), 0);
    ASSERT_EQ(VORTA_SetMediaDataFirstFrameCallback(OnFirstFrame, nullptr), 0);
    VORTA_SetMediaDataDisconnectTimer(200);
    const char* cameras[] = {"cam-101", "cam-201", "cam-301", "cam-1801"};
    HWND windows[2] = {VWIN_CreateWindow(176, 144), VWIN_CreateWindow(176, 144)};

    // Long-lived streams keep the media path busy; one of them is stalled so its timer fires.
    std::vector<int32_t> steady;
    for (const char* cam : cameras) {
        const VORTA_REALPLAY_REQUEST req = LiveRequest(cam);
        int32_t seq = 0;
        ASSERT_EQ(VORTA_StartRealplay(h, &seq, &req, nullptr, 5000), 0);
        steady.push_back(seq);
    }
    ASSERT_EQ(VSIM_StallStream(h, steady[0], 1), 0);

    g_h = h;
    std::atomic<int> failures{0};
    std::atomic<int> stopsWithPictures{0};
    std::atomic<int> stops{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                const VORTA_REALPLAY_REQUEST req = LiveRequest(cameras[(t + i) % 4]);
                int32_t seq = 0;
                if (VORTA_StartRealplayEx(h, &seq, &req, windows[i % 2], 1, 5000) != 0) {
                    ++failures;
                    continue;
                }
                VORTA_SetDecCallback(h, seq, OnDecode, nullptr);
                VORTA_RegisterDrawFun(h, seq, OnDraw, nullptr);
                int32_t w, hh, pos;
                VORTA_GetPictureSize(h, seq, &w, &hh);
                VORTA_ChangePlayWndBySeq(h, seq, windows[(i + 1) % 2]);
                VORTA_GetPlayPos(h, steady[t], &pos);
                VORTA_OpenAudio(h, steady[t], static_cast<uint8_t>(i & 1));
                VORTA_ChangePlayWndBySeq(h, steady[(t + 1) % 4], windows[i % 2]);
                // Stopped only once its player decodes and draws, while the other threads' streams
                // run their callbacks and get stopped too.
                for (int k = 0; k < 2500 && PicturesOf(seq) < 2 + (i % 3); ++k)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                if (PicturesOf(seq) > 0) ++stopsWithPictures;
                ++stops;
                if (VORTA_StopRealplayBySeq(h, seq, 5000) != 0) ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // Nearly every stream was stopped while it had a player calling back.
    EXPECT_GE(stopsWithPictures.load() * 10, stops.load() * 9)
        << stopsWithPictures.load() << " of " << stops.load() << " streams had pictures when stopped";
    {
        // The steady streams got their players and the stalled one was reported.
        std::unique_lock<std::mutex> lock(g_mtx);
        EXPECT_TRUE(
            g_cv.wait_for(lock, std::chrono::seconds(30), [] { return g_disconnects >= 1 && g_firstFrames >= 3; }));
    }
    for (int32_t seq : steady) EXPECT_EQ(VORTA_StopRealplayBySeq(h, seq, 5000), 0);
    EXPECT_EQ(VORTA_UnitExt(), 0);
    EXPECT_EQ(VORTA_InitExt(), 0);
    for (int32_t seq : steady) EXPECT_EQ(VORTA_Play(h, seq), VORTA_EXT_E_NO_STREAM);
    VORTA_SetMediaDataDisconnectTimer(30000);
    VORTA_Logout(h);
    VORTA_Cleanup();
    for (HWND w : windows) VWIN_DestroyWindow(w);
}

}  // namespace
