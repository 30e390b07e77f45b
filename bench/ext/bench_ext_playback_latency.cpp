// Remote playback on the embedded platform through the real player, CIF at 25 pictures per second
// into a window: how long from VORTA_SeekPlaybackBySeq to the first picture of the sought position,
// and from VORTA_ResumePlaybackBySeq (after a pause) to the next picture. The picture's frame number
// tells that it is the sought one. The core sends twice as fast as the window shows, so the player
// always holds pictures of the old position when the seek comes. Counters: p50 and p95 in ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchStream.h"
#include "Vorta_Core.h"
#include "Vorta_Ext.h"
#include "Vorta_Sim.h"
#include "Vorta_SimPattern.h"

namespace {

constexpr int kRounds = 20;
constexpr int kClipPictures = 50;

struct Shown {
    std::mutex mtx;
    std::condition_variable cv;
    uint64_t count = 0;
    int32_t last = -1;
};
Shown g_shown;

void OnDecode(int32_t, int32_t, const uint8_t* pBuf, int32_t nSize, const VORTA_FRAME_INFO* pInfo, void*)
{
    if (pInfo->nType != 3 || nSize < pInfo->nWidth * pInfo->nHeight) return;
    const int32_t n = VSIM_PatternRead(pBuf, pInfo->nWidth, pInfo->nWidth, pInfo->nHeight);
    std::lock_guard<std::mutex> lock(g_shown.mtx);
    ++g_shown.count;
    g_shown.last = n;
    g_shown.cv.notify_all();
}

// Waits for the next picture after `after` pictures; its number, or -2 on timeout.
int32_t NextPicture(uint64_t after)
{
    std::unique_lock<std::mutex> lock(g_shown.mtx);
    if (!g_shown.cv.wait_for(lock, std::chrono::seconds(5), [&] { return g_shown.count > after; })) return -2;
    return g_shown.last;
}

uint64_t Shown()
{
    std::lock_guard<std::mutex> lock(g_shown.mtx);
    return g_shown.count;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

double MsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SeekAndResumeToPicture(benchmark::State& state)
{
    const int32_t h = LoginWithProfile(352, 288, 600000);
    VORTA_RECORD_QUERY q{};
    std::snprintf(q.szCameraId, sizeof q.szCameraId, "cam-101");
    q.nStartTime = 1;
    q.nEndTime = 4102444800ull;
    int32_t n = 0;
    VORTA_QueryRecord(h, &q, &n, 5000);
    std::vector<VORTA_RECORD_FILE> files(static_cast<size_t>(std::max(n, 1)));
    VORTA_RECORD_RESULT r{};
    std::snprintf(r.szCameraId, sizeof r.szCameraId, "cam-101");
    r.nCapacity = n;
    r.pFiles = files.data();
    VORTA_GetRecordInfo(h, &r);
    const uint64_t begin = files[0].nBeginTime;
    HWND wnd = VWIN_CreateWindow(352, 288);
    VORTA_PLAYBACK_REQUEST req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "cam-101");
    req.nStartTime = begin;
    req.nEndTime = files[0].nEndTime;
    int32_t seq = 0;
    VORTA_StartPlaybackByTimeWithCallback(h, &seq, &req, wnd, nullptr, nullptr, 5000);
    VORTA_SetDecCallback(h, seq, OnDecode, nullptr);
    VORTA_SetRecordStreamSpeed(h, seq, 16, 5000);
    NextPicture(0);
    std::vector<double> seekMs, resumeMs;
    int wrong = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            // Seconds 10, 11, 10, 11, ...: their key pictures are 250 and 275 of the record.
            const uint64_t second = 10 + static_cast<uint64_t>(i % 2);
            const int32_t expected = static_cast<int32_t>(second * 25 % kClipPictures);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            uint64_t before = Shown();
            auto t0 = std::chrono::steady_clock::now();
            VORTA_SeekPlaybackBySeq(h, seq, begin + second, 0, 5000);
            int32_t got = NextPicture(before);
            seekMs.push_back(MsSince(t0));
            if (got != expected) ++wrong;
            VORTA_PausePlaybackBySeq(h, seq, 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            before = Shown();
            t0 = std::chrono::steady_clock::now();
            VORTA_ResumePlaybackBySeq(h, seq, 5000);
            NextPicture(before);
            resumeMs.push_back(MsSince(t0));
        }
    }
    state.counters["seek_p50_ms"] = Percentile(seekMs, 0.5);
    state.counters["seek_p95_ms"] = Percentile(seekMs, 0.95);
    state.counters["resume_p50_ms"] = Percentile(resumeMs, 0.5);
    state.counters["resume_p95_ms"] = Percentile(resumeMs, 0.95);
    state.counters["seek_wrong_picture"] = wrong;
    VORTA_StopPlaybackBySeq(h, seq, 5000);
    VWIN_DestroyWindow(wnd);
    VORTA_Logout(h);
    VORTA_Cleanup();
}

}  // namespace

BENCHMARK(BM_SeekAndResumeToPicture)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
