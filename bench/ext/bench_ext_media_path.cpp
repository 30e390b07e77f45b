// The media data callback (extension + parser, with a player that takes every frame and does
// nothing, so only our own work is measured) for 1, 64 and 400 live streams of 4 Mbit/s fed from
// several threads. The counter cpu_pct_of_core says how much
// of one core the extension and parser need to keep up with that many streams in real time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "BenchStream.h"
#include "NullPlayer.h"
#include "LumoPlayer.h"
#include "live/PlayerSink.h"
#include "stream/MediaDataPath.h"
#include "core/PDLLVortaExt.h"
#include "Vorta_Core.h"

namespace {

constexpr int kBitRate = 4000000;
std::vector<Block> g_blocks;
uint64_t g_streamBytes = 0;  // bytes of the captured seconds
constexpr int kSeconds = 2;

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void Prepare()
{
    if (!g_blocks.empty()) return;
    const int32_t h = LoginWithProfile(1280, 720, kBitRate);
    g_blocks = CaptureLiveBlocks(h, kSeconds);
    for (auto& b : g_blocks) g_streamBytes += b.size();
    VORTA_Logout(h);
    VORTA_Cleanup();
    std::fprintf(stderr, "captured %zu blocks, %.2f Mbit/s\n", g_blocks.size(), g_streamBytes * 8.0 / kSeconds / 1e6);
}

// Streams 1..N are registered; each benchmark thread feeds its share of them, block after block.
void BM_MediaDataCallback(benchmark::State& state)
{
    const int nStreams = static_cast<int>(state.range(0));
    if (state.thread_index() == 0) {
        Prepare();
        LumoPlayer_SetBackendFactory(MakeNullPlayer);
        for (int s = 1; s <= nStreams; ++s)
            VortaDllExt.AddPlayInfo({.nPDLLHandle = 1, .nSeq = s, .szCameraId = "cam-101"});
    }
    std::vector<int> mine;
    for (int s = 1 + state.thread_index(); s <= nStreams; s += state.threads()) mine.push_back(s);
    std::vector<size_t> next(mine.size(), 0);
    uint64_t bytes = 0;
    const double cpu0 = ThreadCpuSeconds();
    for (auto _ : state) {
        for (size_t i = 0; i < mine.size(); ++i) {
            const Block& b = g_blocks[next[i]];
            next[i] = (next[i] + 1) % g_blocks.size();
            MediaDataCallback(1, mine[i], 1, nullptr, 0, b.data(), static_cast<int32_t>(b.size()), &VortaDllExt);
            bytes += b.size();
        }
    }
    const double cpu = ThreadCpuSeconds() - cpu0;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    // Share of one core needed to keep up with every stream in real time: CPU seconds per byte
    // times the bytes per second of all streams (threads have equal shares, so their mean is it).
    const double need = static_cast<double>(nStreams) * kBitRate / 8.0;
    state.counters["cpu_pct_of_core"] = benchmark::Counter(
        bytes > 0 ? cpu / static_cast<double>(bytes) * need * 100.0 : 0.0, benchmark::Counter::kAvgThreads);
    if (state.thread_index() == 0) {
        VORTA_UnitExt();
        VORTA_InitExt();
        LumoPlayer_SetBackendFactory(nullptr);
    }
}

// One hikvision frame that carries N embedded 40-byte vendor blocks, each followed by 60 bytes of
// payload, handed to the media path: the time the registry lock is held for their removal.
void BM_EmbeddedVendorBlocks(benchmark::State& state)
{
    const int nBlocks = static_cast<int>(state.range(0));
    LumoPlayer_SetBackendFactory(MakeNullPlayer);
    VortaDllExt.AddPlayInfo({.nPDLLHandle = 1, .nSeq = 1, .szCameraId = "cam-201"});
    std::vector<uint8_t> frame(40, 0);
    std::memcpy(frame.data(), "IMKH", 4);
    for (int i = 0; i < nBlocks; ++i) {
        const size_t at = frame.size();
        frame.resize(at + 100, static_cast<uint8_t>(i));
        std::memcpy(&frame[at], "4HKH", 4);
    }
    ZSP_FRAME f{};
    f.nFrameType = ZSP_FRAME_VIDEO;
    f.pFrameData = f.pStreamData = frame.data();
    f.nFrameLen = f.nStreamLen = static_cast<uint32_t>(frame.size());
    f.nVendor = 1;
    f.nHeaderLen = 40;
    for (auto _ : state) {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        PlayFrameEx(1, 1, 1, frame.data(), f.nFrameLen, &VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, 1}), &f,
                    &VortaDllExt);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
    VORTA_UnitExt();
    VORTA_InitExt();
    LumoPlayer_SetBackendFactory(nullptr);
}

}  // namespace

BENCHMARK(BM_EmbeddedVendorBlocks)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaDataCallback)->Arg(1)->Threads(1)->UseRealTime();
BENCHMARK(BM_MediaDataCallback)->Arg(64)->Threads(4)->UseRealTime();
BENCHMARK(BM_MediaDataCallback)->Arg(400)->Threads(4)->UseRealTime();
// The same load from one thread: what the work costs without contention on the registry lock.
BENCHMARK(BM_MediaDataCallback)->Arg(400)->Threads(1)->UseRealTime();

BENCHMARK_MAIN();
