// The 100 ms flow timers of 64 remote playbacks (each with a player that takes everything and
// does nothing, so only the extension's work is measured).
//  - BM_FlowTick: one firing of each playback's flow timer, called as the timer thread calls it;
//    counters: ns per tick, heap allocations per tick, and the share of one core that 64 playbacks
//    ticking ten times a second need.
//  - BM_TimerThread: the real timer thread firing the 64 timers for 3 s of wall time; the process
//    does nothing else, so its CPU time is the timer thread's.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "LumoPlayer.h"
#include "NullPlayer.h"
#include "core/PDLLVortaExt.h"
#include "playback/PlaybackService.h"

// Counts every heap allocation of the process (malloc and free underneath).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n)
{
    ++g_allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

constexpr int kPlaybacks = 64;
constexpr double kTicksPerSecond = kPlaybacks * 10.0;

double ProcessCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// 64 playbacks, each with a player; returns their flow timer ids.
std::vector<uint32_t> RegisterPlaybacks()
{
    LumoPlayer_SetBackendFactory(MakeNullPlayer);
    for (int s = 1; s <= kPlaybacks; ++s) {
        VortaDllExt.AddPlayInfo({.nPDLLHandle = 1,
                                 .nSeq = s,
                                 .bPlayback = true,
                                 .nStartTime = 1700000000,
                                 .nEndTime = 1700003600,
                                 .nPlaybackMode = 2,
                                 .szCameraId = "cam-101"});
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        PlayInfo& info = VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, s});
        info.pPlayer = new CLumoPlayer(static_cast<int32_t>(info.nPort), 1);
    }
    std::vector<uint32_t> ids;
    for (const auto& [key, id] : PlaybackService().FlowTimersForTest()) ids.push_back(id);
    return ids;
}

void Unregister()
{
    VORTA_UnitExt();
    VORTA_InitExt();
    LumoPlayer_SetBackendFactory(nullptr);
}

void BM_FlowTick(benchmark::State& state)
{
    // The registered timers must not fire meanwhile: without a timer manager they are not created.
    VORTA_UnitExt();
    RegisterPlaybacks();
    // Without a timer manager the records have no timer: give each an id to be fired by.
    const std::vector<uint32_t> ids = PlaybackService().NumberFlowTimersForBench(1);
    uint64_t ticks = 0;
    const uint64_t alloc0 = g_allocations.load();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (uint32_t id : ids) PlaybackService().OnPlaybackTimer(id);
        ticks += ids.size();
    }
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    const uint64_t allocs = g_allocations.load() - alloc0;
    const double nsPerTick = ticks > 0 ? ns / static_cast<double>(ticks) : 0.0;
    state.counters["ns_per_tick"] = nsPerTick;
    state.counters["allocs_per_tick"] = ticks > 0 ? static_cast<double>(allocs) / static_cast<double>(ticks) : 0.0;
    state.counters["cpu_pct_of_core"] = nsPerTick * kTicksPerSecond / 1e9 * 100.0;
    PlaybackService().NumberFlowTimersForBench(kNoTimer);
    VORTA_InitExt();
    Unregister();
}

void BM_TimerThread(benchmark::State& state)
{
    const std::vector<uint32_t> ids = RegisterPlaybacks();
    for (auto _ : state) {
        const uint64_t alloc0 = g_allocations.load();
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = ProcessCpuSeconds() - cpu0;
        state.counters["timers"] = static_cast<double>(ids.size());
        state.counters["cpu_pct_of_core"] = cpu / wall * 100.0;
        state.counters["allocs_per_tick"] =
            static_cast<double>(g_allocations.load() - alloc0) / (kTicksPerSecond * wall);
    }
    Unregister();
}

}  // namespace

BENCHMARK(BM_FlowTick)->UseRealTime();
BENCHMARK(BM_TimerThread)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
