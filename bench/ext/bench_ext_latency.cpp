// Latency from the platform's delivery of the block that completes a frame to the application's
// decode callback for that frame, through the real player at CIF (25 frames per second).
//
// The stream is opened in the core with a callback of this program that notes the arrival time of
// each block, runs a parser of its own over it to learn which frames that block completes, and then
// hands the block to the extension's media data callback. The k-th video frame completed is the
// k-th picture decoded (real-time mode decodes every frame, in order; the frame numbers drawn in
// the pictures are checked to be consecutive).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "BenchStream.h"
#include "MediaDataPath.h"
#include "PDLLVortaExt.h"
#include "Vorta_Core.h"
#include "Vorta_Ext.h"
#include "Vorta_SimPattern.h"
#include "ZStreamParser.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_mtx;
std::condition_variable g_cv;
std::deque<Clock::time_point> g_completed;  // completion time of each video frame not yet decoded
std::vector<double> g_latencyMs;
int32_t g_lastNumber = -1;
int g_gaps = 0;
std::atomic<bool> g_forward{false};
int g_parser = 0;

int32_t OnBlock(int32_t h, int32_t seq, int32_t type, void* node, int32_t value, const uint8_t* data, int32_t len,
                void* user)
{
    if (!g_forward.load() || len <= 0) return 0;
    const Clock::time_point arrival = Clock::now();
    ZSP_InputData(g_parser, data, static_cast<uint32_t>(len));
    ZSP_FRAME f;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        while (ZSP_GetFrame(g_parser, &f) == 0) {
            if (f.nFrameType == ZSP_FRAME_VIDEO && f.pFrameData != nullptr) g_completed.push_back(arrival);
        }
    }
    return MediaDataCallback(h, seq, type, node, value, data, len, user);
}

void OnDecode(int32_t, int32_t, const uint8_t* pBuf, int32_t nSize, const VORTA_FRAME_INFO* pInfo, void*)
{
    if (pInfo->nType != 3 || nSize < pInfo->nWidth * pInfo->nHeight) return;  // pictures only
    const Clock::time_point now = Clock::now();
    const int32_t number = VSIM_PatternRead(pBuf, pInfo->nWidth, pInfo->nWidth, pInfo->nHeight);
    std::lock_guard<std::mutex> lock(g_mtx);
    if (g_completed.empty()) return;
    if (g_lastNumber >= 0 && number != g_lastNumber + 1 && number != 0) ++g_gaps;
    g_lastNumber = number;
    g_latencyMs.push_back(std::chrono::duration<double, std::milli>(now - g_completed.front()).count());
    g_completed.pop_front();
    g_cv.notify_all();
}

void BM_DeliveryToDecodeCallback(benchmark::State& state)
{
    const int32_t h = LoginWithProfile(352, 288, 600000);
    VORTA_REALSTREAM_REQ req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "cam-101");
    req.nStreamType = 1;
    req.nMediaType = 1;
    for (auto _ : state) {
        g_parser = ZSP_CreateParser(0x100000);
        int32_t seq = 0;
        if (VORTA_GetRealStream(h, &seq, &req, OnBlock, &VortaDllExt, 5000) != 0) {
            state.SkipWithError("stream did not start");
            break;
        }
        VortaDllExt.AddPlayInfo(h, seq, nullptr, 1, 0, 0, 0, 0, 1, "cam-101");
        VORTA_SetDecCallback(h, seq, OnDecode, nullptr);
        g_forward.store(true);
        {
            std::unique_lock<std::mutex> lock(g_mtx);
            g_cv.wait_for(lock, std::chrono::seconds(30), [] { return g_latencyMs.size() >= 150; });
        }
        g_forward.store(false);
        VORTA_CloseRealStreamBySeq(h, seq, 5000);
        VortaDllExt.StopPlay(h, seq, false);
        ZSP_DestroyParser(g_parser);
    }
    std::vector<double> v;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        v = g_latencyMs;
        state.counters["gaps"] = g_gaps;
    }
    if (v.size() > 10) {
        v.erase(v.begin(), v.begin() + 5);  // the first pictures include the decoder's start
        std::sort(v.begin(), v.end());
        double sum = 0;
        for (double x : v) sum += x;
        state.counters["pictures"] = static_cast<double>(v.size());
        state.counters["mean_ms"] = sum / static_cast<double>(v.size());
        state.counters["p50_ms"] = v[v.size() / 2];
        state.counters["p95_ms"] = v[v.size() * 95 / 100];
        state.counters["max_ms"] = v.back();
    }
    VORTA_UnitExt();
    VORTA_InitExt();
    VORTA_Logout(h);
    VORTA_Cleanup();
}

}  // namespace

BENCHMARK(BM_DeliveryToDecodeCallback)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
