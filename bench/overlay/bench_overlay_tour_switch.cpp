// A tour switch on the embedded platform through the real player: from the tour timer's firing to
// the first picture of the next camera drawn in the window (its draw callback). The tour timers run
// on a manual clock, so the firing moment is the moment the clock is advanced. Anchor in the same
// run: a plain VORTA_StartRealplay of the same cameras to its first drawn picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nxo/DClock.h>

#include "BenchStream.h"
#include "core/PDLLVortaExt.h"
#include "Vorta_Ext.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSwitches = 30;
constexpr int32_t kDwellSeconds = 2;
const char* const kCameras[3] = {"cam-101", "cam-201", "cam-301"};

struct FirstPictures {
    std::mutex mtx;
    std::condition_variable cv;
    std::map<int32_t, Clock::time_point> drawn;  // seq -> its first drawn picture
    int32_t nPDLLHandle = 0;
};
FirstPictures g_first;

void OnDraw(int32_t, int32_t nSeq, HDC, void*)
{
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(g_first.mtx);
    if (g_first.drawn.emplace(nSeq, now).second) g_first.cv.notify_all();
}

// Every new stream gets the draw function that notes its first picture (the map's own lock only).
void OnFirstFrame(int32_t nPDLLHandle, int32_t nSeq, const char*, uint32_t, int32_t, int32_t, void*)
{
    VORTA_RegisterDrawFun(nPDLLHandle, nSeq, OnDraw, nullptr);
}

// The seq of a stream first drawn after `since`, waiting up to 5 s.
bool WaitNewPicture(size_t nBefore, Clock::time_point& when)
{
    std::unique_lock<std::mutex> lock(g_first.mtx);
    if (!g_first.cv.wait_for(lock, std::chrono::seconds(5), [&] { return g_first.drawn.size() > nBefore; }))
        return false;
    when = Clock::time_point::min();
    for (const auto& e : g_first.drawn) when = std::max(when, e.second);
    return true;
}

size_t Drawn()
{
    std::lock_guard<std::mutex> lock(g_first.mtx);
    return g_first.drawn.size();
}

void Report(benchmark::State& state, std::vector<double>& ms)
{
    if (ms.size() < 3) {
        state.SkipWithError("too few pictures");
        return;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["n"] = static_cast<double>(ms.size());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["max_ms"] = ms.back();
}

void BM_TourSwitchToFirstPicture(benchmark::State& state)
{
    const int32_t h = LoginWithProfile(352, 288, 600000);
    auto clock = std::make_shared<nxo::DManualClock>(1000);
    nxo::SetClock(clock);
    VORTA_UnitExt();
    VORTA_InitExt();
    VORTA_SetMediaDataFirstFrameCallback(OnFirstFrame, nullptr);
    HWND hWnd = VWIN_CreateWindow(352, 288);
    VORTA_TASK_CAMERA cams[3]{};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(cams[i].szCameraId, sizeof cams[i].szCameraId, "%s", kCameras[i]);
        cams[i].nStreamType = 1;
        cams[i].nDwellSeconds = kDwellSeconds;
    }
    const VORTA_TASK_WINDOW wnd{cams, 3, 0};
    VORTA_TASK_REQUEST task{};
    task.pWindows = &wnd;
    task.nWindowCount = 1;
    std::vector<double> ms;
    for (auto _ : state) {
        Clock::time_point when;
        if (h == 0 || VORTA_StartTask(h, &task, &hWnd) != 0 || !WaitNewPicture(0, when)) {
            state.SkipWithError("the tour did not start");
            break;
        }
        for (int i = 0; i < kSwitches; ++i) {
            const size_t nBefore = Drawn();
            const auto fired = Clock::now();
            clock->Advance(kDwellSeconds * 1000);
            if (!WaitNewPicture(nBefore, when)) {
                state.SkipWithError("a switch showed no picture");
                break;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(when - fired).count());
        }
        VORTA_StopTask(h, 5000);
    }
    Report(state, ms);
    VWIN_DestroyWindow(hWnd);
    VORTA_UnitExt();
    nxo::SetClock(nullptr);
    VORTA_InitExt();
    VORTA_Logout(h);
    VORTA_Cleanup();
}

void BM_PlainStartToFirstPicture(benchmark::State& state)
{
    const int32_t h = LoginWithProfile(352, 288, 600000);
    VORTA_SetMediaDataFirstFrameCallback(OnFirstFrame, nullptr);
    HWND hWnd = VWIN_CreateWindow(352, 288);
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < kSwitches; ++i) {
            VORTA_REALPLAY_REQUEST req{};
            std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", kCameras[i % 3]);
            req.nStreamType = 1;
            req.nMediaType = 1;
            req.nTransport = 1;
            const size_t nBefore = Drawn();
            const auto t0 = Clock::now();
            int32_t seq = 0;
            Clock::time_point when;
            if (VORTA_StartRealplay(h, &seq, &req, hWnd, 5000) != 0 || !WaitNewPicture(nBefore, when)) {
                state.SkipWithError("no picture");
                break;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(when - t0).count());
            VORTA_StopRealplayBySeq(h, seq, 5000);
        }
    }
    Report(state, ms);
    VWIN_DestroyWindow(hWnd);
    VORTA_UnitExt();
    VORTA_InitExt();
    VORTA_Logout(h);
    VORTA_Cleanup();
}

}  // namespace

BENCHMARK(BM_TourSwitchToFirstPicture)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PlainStartToFirstPicture)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
