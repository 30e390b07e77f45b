// Operator voice benchmarks.
//
// BM_EncodeBlock: the capture callback's encoding of one block per audio type (A-law and u-law in
// their 1280 / 320-byte blocks, AMR-NB 1280 bytes = four frames). "core_pct_per_talk" is the share
// of one core a talk spends encoding: the time per block over the block's duration at 8 kHz.
//
// BM_CaptureToSend: 64 talks capture at once, each a thread that hands a block to the capture
// callback every block duration, as the player's capture thread does. The send callback notes how
// long after its capture each block arrived (p50, p99, max in ms). With a send callback that blocks
// for 1 s on its first block, "capture_call_max_ms" shows whether any capture call waited.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "core/PDLLVortaExt.h"
#include "voice/TalkCapture.h"
#include "voice/VoiceService.h"
#include "voice/TalkDataHandler.h"
#include "voice/TalkFrameEncoder.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> ToneBlock(size_t nBytes)
{
    std::vector<uint8_t> b(nBytes);
    for (size_t i = 0; i + 1 < nBytes; i += 2) {
        const auto s = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 1000.0 * (i / 2) / 8000.0)));
        b[i] = static_cast<uint8_t>(s & 0xFF);
        b[i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(s) >> 8) & 0xFF);
    }
    return b;
}

void BM_EncodeBlock(benchmark::State& state)
{
    const auto nType = static_cast<int32_t>(state.range(0));
    const TalkAudioParams params = MakeTalkAudioParams(nType, 16, 8000);
    const std::vector<uint8_t> block = ToneBlock(static_cast<size_t>(params.nFrameLen));
    const AmrEncodeFn amr = [](const int16_t* s, uint8_t* out) { return VoiceService().EncodeAmrFrame(s, out); };
    size_t nBytes = 0;
    const TalkFrameSink sink = [&nBytes](const uint8_t*, size_t n, bool) { nBytes += n; };
    const auto t0 = Clock::now();
    for (auto _ : state) {
        EncodeTalkBlock(params, block.data(), block.size(), amr, sink);
        benchmark::DoNotOptimize(nBytes);
    }
    const double perBlockS = std::chrono::duration<double>(Clock::now() - t0).count() / state.iterations();
    const double blockS = params.nFrameLen / 2 / 8000.0;
    state.counters["core_pct_per_talk"] = 100.0 * perBlockS / blockS;
    state.counters["block_ms"] = blockS * 1000;
}
BENCHMARK(BM_EncodeBlock)->ArgName("type")->Arg(kTalkAudioALaw)->Arg(kTalkAudioULaw)->Arg(kTalkAudioAmr);

// What the worker saw: the delay of each block, written by the one worker thread only.
std::vector<double> g_delayMs;
std::atomic<bool> g_blockFirst{false};

int32_t NoteDelay(const uint8_t* pData, int32_t nLen, int32_t)
{
    if (g_blockFirst.exchange(false)) std::this_thread::sleep_for(std::chrono::seconds(1));
    // PCM frames carry the block unchanged after the 8-byte header: its first 8 bytes are the
    // capture time.
    if (nLen < 16) return 0;
    int64_t ns = 0;
    std::memcpy(&ns, pData + kTalkFrameHeaderLen, sizeof ns);
    const int64_t now = Clock::now().time_since_epoch().count();
    g_delayMs.push_back(static_cast<double>(now - ns) / 1e6);
    return 0;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

void BM_CaptureToSend(benchmark::State& state)
{
    const int nTalks = static_cast<int>(state.range(0));
    const bool bBlockingSend = state.range(1) != 0;
    constexpr int kBlocks = 40;  // 2.56 s of voice per talk
    VoiceService().SetTalkAudioParams(kTalkAudioPcm, 16, 8000);
    VoiceService().SetTalkStripHeader(false);
    VoiceService().SetTalkSendCallbackForTest(NoteDelay, 1);
    const size_t nFrameLen = static_cast<size_t>(VoiceService().TalkAudio().params.nFrameLen);
    const auto blockTime = std::chrono::microseconds(1000000 * static_cast<int64_t>(nFrameLen) / 2 / 8000);
    for (auto _ : state) {
        g_delayMs.clear();
        g_delayMs.reserve(static_cast<size_t>(nTalks) * kBlocks);
        g_blockFirst = bBlockingSend;
        CTalkDataHandler::Instance().AddUser();
        std::vector<double> callMax(static_cast<size_t>(nTalks), 0);
        std::vector<std::thread> threads;
        const auto start = Clock::now();
        for (int t = 0; t < nTalks; ++t) {
            threads.emplace_back([&, t] {
                std::vector<uint8_t> block = ToneBlock(nFrameLen);
                // Spread the talks over one block duration, as independent devices would be.
                auto due = start + blockTime * t / nTalks;
                for (int b = 0; b < kBlocks; ++b) {
                    std::this_thread::sleep_until(due);
                    due += blockTime;
                    const auto t0 = Clock::now();
                    const int64_t ns = t0.time_since_epoch().count();
                    std::memcpy(block.data(), &ns, sizeof ns);
                    OnTalkCapture(reinterpret_cast<const char*>(block.data()), static_cast<int32_t>(block.size()),
                                  &VoiceService());
                    callMax[static_cast<size_t>(t)] =
                        std::max(callMax[static_cast<size_t>(t)],
                                 std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                }
            });
        }
        for (auto& th : threads) th.join();
        // Stopping waits for the block being delivered; the rest still queued is what was late.
        while (CTalkDataHandler::Instance().QueueSize() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        CTalkDataHandler::Instance().RemoveUser();
        state.counters["blocks_sent"] = static_cast<double>(g_delayMs.size());
        state.counters["blocks_captured"] = nTalks * kBlocks;
        state.counters["p50_ms"] = Percentile(g_delayMs, 0.50);
        state.counters["p99_ms"] = Percentile(g_delayMs, 0.99);
        state.counters["max_ms"] = Percentile(g_delayMs, 1.0);
        state.counters["capture_call_max_ms"] = *std::max_element(callMax.begin(), callMax.end());
    }
    VoiceService().SetTalkSendCallbackForTest(nullptr, 0);
}
BENCHMARK(BM_CaptureToSend)
    ->ArgNames({"talks", "blocking_send"})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
