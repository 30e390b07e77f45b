// Live latency per packaging: from the moment a picture is due at the camera to the application's
// decode callback for it, through the extension's media path and the real player, at CIF and 25
// pictures per second (and VOVU at 1080p as well: 8 Mbit/s, 8 slices a picture as the emulator's
// cameras of that size send them, decoded on the player's slice threads).
//
// The platform states when picture 0 of a live stream was due (VSIM_STREAM_STATS::nStartMs, on the
// system clock); picture k is due k * 40 ms later. Every decoded picture carries its number in the
// camera's clip, which loops; counting the loops gives k. The latency so includes everything after
// the camera: delivery in blocks, the stream parser waiting for a frame's end, the player's own
// parsing, decoding and the conversion for the callback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "BenchStream.h"
#include "Vorta_Core.h"
#include "Vorta_Ext.h"
#include "Vorta_Sim.h"
#include "Vorta_SimPattern.h"

namespace {

constexpr int kFps = 25;
constexpr int kClipPictures = 2 * kFps;  // the cameras' clips are 2 s long
constexpr size_t kPictures = 150;

struct Run {
    std::mutex mtx;
    std::condition_variable cv;
    std::vector<double> arrivalMs;  // system clock, ms since 1970, per decoded picture
    std::vector<int32_t> numbers;
};

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void OnDecode(int32_t, int32_t, const uint8_t* pBuf, int32_t nSize, const VORTA_FRAME_INFO* pInfo, void* pUser)
{
    if (pInfo->nType != 3 || nSize < pInfo->nWidth * pInfo->nHeight) return;  // pictures only
    const double now = NowMs();
    const int32_t number = VSIM_PatternRead(pBuf, pInfo->nWidth, pInfo->nWidth, pInfo->nHeight);
    auto* run = static_cast<Run*>(pUser);
    std::lock_guard<std::mutex> lock(run->mtx);
    run->arrivalMs.push_back(now);
    run->numbers.push_back(number);
    run->cv.notify_all();
}

// nHeight 1080: camera cam-101 (VOVU) sends 1920 x 1080 at 8 Mbit/s instead of CIF.
void BM_DueToDecodeCallback(benchmark::State& state, const char* szCamera, int nHeight)
{
    const int32_t h = nHeight == 1080 ? LoginWithProfile(1920, 1080, 8000000) : LoginWithProfile(352, 288, 600000);
    VORTA_REALPLAY_REQUEST req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCamera);
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    Run run;
    VSIM_STREAM_STATS stats{};
    for (auto _ : state) {
        int32_t seq = 0;
        if (h == 0 || VORTA_GetRealYUVStream(h, &seq, &req, OnDecode, &run, 5000) != 0) {
            state.SkipWithError("stream did not start");
            break;
        }
        {
            std::unique_lock<std::mutex> lock(run.mtx);
            run.cv.wait_for(lock, std::chrono::seconds(30), [&] { return run.numbers.size() >= kPictures; });
        }
        VSIM_GetStreamStats(h, seq, &stats);
        VORTA_CloseRealYUVStreamBySeq(h, seq, 5000);
    }
    std::vector<double> latency;
    int gaps = 0;
    {
        std::lock_guard<std::mutex> lock(run.mtx);
        // Picture k of the stream: the clip's number plus the loops the numbers went through.
        int64_t loops = 0;
        for (size_t i = 0; i < run.numbers.size(); ++i) {
            const int32_t n = run.numbers[i];
            if (n < 0) {
                ++gaps;
                continue;
            }
            if (i > 0 && n < run.numbers[i - 1]) ++loops;
            if (i > 0 && n != run.numbers[i - 1] + 1 && !(n == 0 && run.numbers[i - 1] == kClipPictures - 1)) ++gaps;
            const int64_t k = loops * kClipPictures + n;
            const double due = static_cast<double>(stats.nStartMs + k * 1000 / kFps);
            latency.push_back(run.arrivalMs[i] - due);
        }
    }
    state.counters["gaps"] = gaps;
    if (stats.nStartMs == 0 || latency.size() <= 10) {
        state.SkipWithError("too few pictures");
    } else {
        latency.erase(latency.begin(), latency.begin() + 5);  // the first pictures include the decoder's start
        std::sort(latency.begin(), latency.end());
        double sum = 0;
        for (double x : latency) sum += x;
        state.counters["pictures"] = static_cast<double>(latency.size());
        state.counters["mean_ms"] = sum / static_cast<double>(latency.size());
        state.counters["p50_ms"] = latency[latency.size() / 2];
        state.counters["p95_ms"] = latency[latency.size() * 95 / 100];
        state.counters["max_ms"] = latency.back();
    }
    VORTA_UnitExt();
    VORTA_InitExt();
    VORTA_Logout(h);
    VORTA_Cleanup();
}

// Start of a live view to its first decoded picture, for cameras of one packaging with and without
// sound (camera cam-101 repackaged). Without sound nothing but the pictures reaches the player, so a
// player that waited for a second frame before it trusted the first would show it a picture late.
void BM_StartToFirstPicture(benchmark::State& state, const char* szPackaging, bool bSound)
{
    constexpr int kStarts = 30;
    const int32_t h = LoginWithProfile(352, 288, 600000, 25, szPackaging, bSound);
    VORTA_REALPLAY_REQUEST req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "cam-101");
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    std::vector<double> firstMs;
    for (auto _ : state) {
        for (int i = 0; i < kStarts; ++i) {
            Run run;
            int32_t seq = 0;
            const double start = NowMs();
            if (h == 0 || VORTA_GetRealYUVStream(h, &seq, &req, OnDecode, &run, 5000) != 0) {
                state.SkipWithError("stream did not start");
                break;
            }
            {
                std::unique_lock<std::mutex> lock(run.mtx);
                if (run.cv.wait_for(lock, std::chrono::seconds(5), [&] { return !run.arrivalMs.empty(); }))
                    firstMs.push_back(run.arrivalMs.front() - start);
            }
            VORTA_CloseRealYUVStreamBySeq(h, seq, 5000);
        }
    }
    if (firstMs.size() < 10) {
        state.SkipWithError("too few first pictures");
    } else {
        std::sort(firstMs.begin(), firstMs.end());
        double sum = 0;
        for (double x : firstMs) sum += x;
        state.counters["starts"] = static_cast<double>(firstMs.size());
        state.counters["mean_ms"] = sum / static_cast<double>(firstMs.size());
        state.counters["p50_ms"] = firstMs[firstMs.size() / 2];
        state.counters["p95_ms"] = firstMs[firstMs.size() * 95 / 100];
    }
    VORTA_UnitExt();
    VORTA_InitExt();
    VORTA_Logout(h);
    VORTA_Cleanup();
}

}  // namespace

BENCHMARK_CAPTURE(BM_StartToFirstPicture, ps_sound, "ps", true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstPicture, ps_silent, "ps", false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstPicture, ts_sound, "ts", true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StartToFirstPicture, ts_silent, "ts", false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DueToDecodeCallback, vovu, "cam-101", 288)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DueToDecodeCallback, ps_imkh, "cam-201", 288)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DueToDecodeCallback, ps_imkh_h265, "cam-202", 288)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DueToDecodeCallback, ts, "cam-301", 288)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DueToDecodeCallback, type18, "cam-1801", 288)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DueToDecodeCallback, vovu_1080p, "cam-101", 1080)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
