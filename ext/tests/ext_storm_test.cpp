// Every streaming family at once on the embedded platform: threads start and stop live views,
// playbacks, downloads, recordings, talks and tours while supervision, flow, position and tour timers
// fire, short playbacks end, cameras go offline and come back, streams stall, and VORTA_UnitExt /
// VORTA_InitExt run in between. Bounded in work, with a watchdog against deadlock; afterwards every
// registry is empty and every port is back in the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/tests/EmulatorSession.h"
#include "Watchdog.h"
#include "core/PDLLVortaExt.h"
#include "core/tests/RegistryProbe.h"

namespace {

using namespace std::chrono_literals;

// What the callbacks saw; only counted, the storm's point is that nothing crashes, races or hangs.
std::atomic<int> g_firstFrames{0}, g_disconnects{0}, g_completes{0}, g_positions{0}, g_downloadBytes{0};
void OnFirstFrame(int32_t, int32_t, const char*, uint32_t, int32_t, int32_t, void*)
{
    ++g_firstFrames;
}
void OnDisconnect(int32_t, int32_t, const char*, uint32_t, int32_t, void*)
{
    ++g_disconnects;
}
void OnComplete(int32_t, int32_t, int32_t, void*, int32_t, void*)
{
    ++g_completes;
}
void OnPosition(int32_t, int32_t, uint32_t, int32_t, void*)
{
    ++g_positions;
}
void OnDownloadData(int32_t, int32_t, int32_t, const uint8_t*, uint32_t nLen, const char*, void*)
{
    g_downloadBytes += static_cast<int>(nLen);
}

VORTA_PLAYBACK_REQUEST RecordRequest(const char* szCameraId, int32_t nSource, uint64_t nStart, uint64_t nEnd)
{
    VORTA_PLAYBACK_REQUEST req{};
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nFlag = 1;
    req.nSource = nSource;
    req.nStartTime = nStart;
    req.nEndTime = nEnd;
    return req;
}

// Some seq of the play registry (0 when empty), picked by n.
int32_t SomeStream(int32_t h, unsigned n)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    std::vector<int32_t> seqs;
    for (const auto& entry : VortaDllExt.m_mapSeqToPlayer)
        if (entry.first.nPDLLHandle == h) seqs.push_back(entry.first.nSeq);
    return seqs.empty() ? 0 : seqs[n % seqs.size()];
}

TEST(ExtStorm, EveryFamilyStartsAndStopsWhileThePlatformMisbehaves)
{
    setenv("VORTA_AUDIO_SOURCE", "tone:1000", 1);
    const int32_t h = LoginDefaultPlatform();
    ASSERT_GT(h, 0);
    registry_probe::ExpectNothingHeld("before the storm");
    Watchdog watchdog(120s, "the storm");
    ASSERT_EQ(VORTA_SetMediaDataFirstFrameCallback(OnFirstFrame, nullptr), 0);
    ASSERT_EQ(VORTA_SetMediaDataDisconnectCallback(OnDisconnect, nullptr), 0);
    ASSERT_EQ(VORTA_SetMediaDataCompleteCallback(h, OnComplete, nullptr), 0);
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(h, OnPosition, nullptr, 100), 0);
    VORTA_SetMediaDataDisconnectTimer(100);  // stalled and offline streams get reported
    const uint64_t now = static_cast<uint64_t>(time(nullptr));
    HWND windows[2] = {VWIN_CreateWindow(176, 144), VWIN_CreateWindow(176, 144)};

    std::atomic<int> liveStarts{0}, playbackStarts{0}, downloadStarts{0}, recordStarts{0}, talkStarts{0}, tourStarts{0};
    std::atomic<int> teardowns{0}, secondLoginStreams{0};
    nlohmann::json cfg;
    ASSERT_TRUE(DefaultPlatformConfig(cfg));
    std::atomic<bool> bStop{false};
    std::vector<std::thread> workers;

    // Live views, with and without window, one of them recorded through the player and through a
    // converter while it runs.
    workers.emplace_back([&] {
        const char* cams[] = {"cam-101", "cam-201", "cam-301", "cam-1801"};
        for (int i = 0; i < 8; ++i) {
            const VORTA_REALPLAY_REQUEST req = LiveRequest(cams[i % 4]);
            int32_t seq = 0;
            if (VORTA_StartRealplay(h, &seq, &req, (i & 1) ? windows[0] : nullptr, 5000) != 0) continue;
            ++liveStarts;
            std::this_thread::sleep_for(std::chrono::milliseconds(60 + 20 * (i % 3)));
            const std::string flv = "/tmp/vorta-storm-live-" + std::to_string(getpid()) + ".flv";
            VORTA_StartRecordToFLV(h, seq, flv.c_str());
            VORTA_ChangePlayWndBySeq(h, seq, windows[1]);
            std::this_thread::sleep_for(40ms);
            VORTA_StopRecordEx(h, seq);
            VORTA_StopRealplayBySeq(h, seq, 5000);
            std::remove(flv.c_str());
        }
    });
    // Playbacks: a 3 s range that ends on its own, and a whole file that is sped up, paused and sought.
    workers.emplace_back([&] {
        for (int i = 0; i < 6; ++i) {
            VORTA_PLAYBACK_REQUEST req =
                (i & 1) ? RecordRequest("cam-101", 3, now - 599, now - 596) : RecordRequest("cam-201", 1, 0, 0);
            int32_t seq = 0;
            if (VORTA_StartPlaybackByFile(h, &seq, &req, (i & 2) ? windows[0] : nullptr, 5000) != 0) continue;
            ++playbackStarts;
            std::this_thread::sleep_for(50ms);
            VORTA_SetPlaybackSpeed(h, seq, 16, 5000);
            VORTA_PausePlaybackBySeq(h, seq, 5000);
            VORTA_ResumePlaybackBySeq(h, seq, 5000);
            VORTA_SeekPlaybackBySeq(h, seq, now - 3590, 0, 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(80 + 40 * (i % 2)));
            VORTA_StopPlaybackBySeq(h, seq, 5000);
        }
    });
    // Downloads by file and by time, raw and converted, with a data callback; stopped mid-way.
    workers.emplace_back([&] {
        VORTA_RECORD_FILE_ENTRY file{};
        file.nIndex = 1;
        file.nSizeKB = 2000;
        for (int i = 0; i < 6; ++i) {
            const std::string name = "/tmp/vorta-storm-dl-" + std::to_string(getpid()) + "-" + std::to_string(i);
            int32_t seq = 0;
            int32_t r;
            if (i % 3 == 2)
                r = VORTA_DownloadRecordByTime(h, &seq, "cam-301", 0, now - 3600, now - 3590, name.c_str(), 5000);
            else if (i % 3 == 1)
                r = VORTA_DownloadRecordByFileEx(h, &seq, "cam-101", &file, name.c_str(), 7);
            else
                r = VORTA_DownloadRecordByFile(h, &seq, "cam-201", &file, name.c_str());
            if (r == 0 && seq != 0) {
                ++downloadStarts;
                VORTA_SetVORTADownloadDataCallbackBySeq(h, seq, OnDownloadData, nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(60 + 30 * (i % 3)));
                uint32_t pct = 0;
                VORTA_GetDownloadPos(h, seq, &pct);
                VORTA_PauseDownloadRecord(h, seq, 5000);
                VORTA_ResumeDownloadRecord(h, seq, 5000);
                VORTA_StopDownloadRecord(h, seq);
            }
            std::remove(name.c_str());
        }
    });
    // Recordings of a camera without player.
    workers.emplace_back([&] {
        for (int i = 0; i < 6; ++i) {
            const std::string name = "/tmp/vorta-storm-rec-" + std::to_string(getpid()) + "-" + std::to_string(i);
            int32_t seq = 0;
            if (VORTA_StartRecordByCameraId(h, (i & 1) ? "cam-301" : "cam-101", name.c_str(), &seq) == 0) {
                ++recordStarts;
                std::this_thread::sleep_for(std::chrono::milliseconds(70 + 20 * (i % 3)));
                VORTA_StopRecordCameraIdBySeq(h, seq, 0);
            }
            std::remove(name.c_str());
        }
    });
    // Talks with capture and encoding.
    workers.emplace_back([&] {
        const char* cams[] = {"cam-2101", "cam-201", "cam-2501"};
        const int32_t types[] = {3, 2, 4, 1};
        for (int i = 0; i < 6; ++i) {
            VORTA_TALK_REQUEST req{};
            snprintf(req.szCameraId, sizeof req.szCameraId, "%s", cams[i % 3]);
            req.nAudioType = types[i % 4];
            req.nAudioBit = 16;
            req.nSampleRate = 8000;
            int32_t seq = 0;
            if (VORTA_StartTalk(h, &seq, &req, 5000) != 0) continue;
            ++talkStarts;
            std::this_thread::sleep_for(std::chrono::milliseconds(80 + 20 * (i % 2)));
            VORTA_StopTalkBySeq(h, seq, 5000);
        }
    });
    // Tours of two windows whose cameras change every second; one camera of the tour goes offline.
    workers.emplace_back([&] {
        VORTA_TASK_CAMERA cams[3] = {};
        const char* ids[] = {"cam-101", "cam-301", "cam-201"};
        for (int c = 0; c < 3; ++c) {
            snprintf(cams[c].szCameraId, sizeof cams[c].szCameraId, "%s", ids[c]);
            cams[c].nStreamType = 1;
            cams[c].nDwellSeconds = 1;
        }
        VORTA_TASK_WINDOW wnds[2] = {{cams, 3, 0}, {cams + 1, 2, 0}};
        VORTA_TASK_REQUEST task{};
        task.pWindows = wnds;
        task.nWindowCount = 2;
        for (int i = 0; i < 3; ++i) {
            task.nTaskId = i;
            if (VORTA_StartTask(h, &task, windows) == 0) ++tourStarts;
            std::this_thread::sleep_for(std::chrono::milliseconds(400 + 400 * i));
            VORTA_StopTask(h, 5000);
        }
    });
    // The platform misbehaves meanwhile, and the extension is torn down and set up twice.
    std::thread chaos([&] {
        for (unsigned n = 0; !bStop.load(); ++n) {
            const char* cam = (n & 1) ? "cam-301" : "cam-201";
            VSIM_SetCameraOnline(cam, 0);
            if (const int32_t seq = SomeStream(h, n)) VSIM_StallStream(h, seq, 1);
            std::this_thread::sleep_for(120ms);
            VSIM_SetCameraOnline(cam, 1);
            if (const int32_t seq = SomeStream(h, n + 1)) VSIM_StallStream(h, seq, 0);
            std::this_thread::sleep_for(80ms);
            if (n == 2 || n == 6) {
                VORTA_UnitExt();
                VORTA_InitExt();
                ++teardowns;
            }
            if (n % 4 == 1) {
                // A second login whose streams are released in one call while the others run.
                const int32_t h2 = LoginFirstUser(cfg);
                const VORTA_REALPLAY_REQUEST req = LiveRequest("cam-102");
                VORTA_PLAYBACK_REQUEST pb = RecordRequest("cam-102", 1, 0, 0);
                int32_t seq = 0;
                if (VORTA_StartRealplay(h2, &seq, &req, nullptr, 5000) == 0) ++secondLoginStreams;
                if (VORTA_StartPlaybackByFile(h2, &seq, &pb, nullptr, 5000) == 0) ++secondLoginStreams;
                std::this_thread::sleep_for(30ms);
                VORTA_CloseTasksByDLLHandle(h2);
                VORTA_Logout(h2);
            }
        }
        VSIM_SetCameraOnline("cam-201", 1);
        VSIM_SetCameraOnline("cam-301", 1);
    });
    for (auto& t : workers) t.join();
    bStop = true;
    chaos.join();

    // Each family really ran.
    EXPECT_GT(liveStarts.load(), 0);
    EXPECT_GT(playbackStarts.load(), 0);
    EXPECT_GT(downloadStarts.load(), 0);
    EXPECT_GT(recordStarts.load(), 0);
    EXPECT_GT(talkStarts.load(), 0);
    EXPECT_GT(tourStarts.load(), 0);
    EXPECT_GT(g_firstFrames.load(), 0);
    EXPECT_EQ(teardowns.load(), 2);
    EXPECT_GT(secondLoginStreams.load(), 0);
    std::printf("storm: starts live %d playback %d download %d record %d talk %d tour %d; first frames %d, "
                "disconnects %d, ends %d, positions %d, download bytes %d\n",
                liveStarts.load(), playbackStarts.load(), downloadStarts.load(), recordStarts.load(), talkStarts.load(),
                tourStarts.load(), g_firstFrames.load(), g_disconnects.load(), g_completes.load(), g_positions.load(),
                g_downloadBytes.load());

    // Every stream was stopped by its thread: nothing is left, before any teardown.
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(h, nullptr, nullptr, 0), 0);
    registry_probe::ExpectNothingHeld("after the storm");
    VORTA_SetMediaDataDisconnectTimer(30000);
    VORTA_SetMediaDataCompleteCallback(h, nullptr, nullptr);
    EXPECT_EQ(VORTA_UnitExt(), 0);
    EXPECT_EQ(VORTA_InitExt(), 0);
    registry_probe::ExpectNothingHeld("after the teardown");
    VORTA_Logout(h);
    VORTA_Cleanup();
    for (HWND w : windows) VWIN_DestroyWindow(w);
}

}  // namespace
