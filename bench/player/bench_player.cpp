// Player benchmarks: a parse-only player at 4 Mbit/s (CPU and memory per stream), decoding speed at
// CIF and 1080p, and the real-time latency from inputData of a frame to its decode callback at CIF.

#include <LumoPlayer.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "TestClip.h"

using namespace lumotest;

namespace {

double CpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

long RssKb()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    long pages = 0, rss = 0;
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    return rss * 4;
}

// A VOVU stream of nSeconds at 4 Mbit/s and 25 fps: the CIF clip's frames, padded to 20000 bytes each
// so the byte rate is that of a 4 Mbit/s camera (the parser does not look into the payload).
std::vector<uint8_t> FourMbitStream(int nSeconds)
{
    const auto& clip = Clip(50, 25);
    std::vector<uint8_t> out;
    for (int i = 0; i < nSeconds * 25; ++i) {
        std::vector<uint8_t> f = clip[i % clip.size()].vovu;
        // Grow the payload: rewrite the two length fields and the header sum.
        uint32_t len = 20000;
        if (f.size() < len) {
            std::vector<uint8_t> g(len, 0);
            std::memcpy(g.data(), f.data(), f.size() - 8);
            std::memcpy(g.data() + len - 8, "vovu", 4);
            std::memcpy(g.data() + len - 4, &len, 4);
            std::memcpy(g.data() + 12, &len, 4);
            uint8_t sum = 0;
            for (int b = 0; b < 23; ++b) sum = static_cast<uint8_t>(sum + g[b]);
            g[23] = sum;
            f.swap(g);
        }
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// N parse-only players (no window, no callback), each fed 10 s of a 4 Mbit/s stream in 8 KiB blocks.
// cpu_pct_per_stream: share of one core each stream needs in real time; rss_kb_per_stream: resident
// memory each player adds while its stream flows.
void BM_ParseOnly4Mbps(benchmark::State& state)
{
    const int nStreams = static_cast<int>(state.range(0));
    const int nSeconds = 10;
    std::vector<uint8_t> bytes = FourMbitStream(nSeconds);
    double cpuPct = 0, rssKb = 0;
    for (auto _ : state) {
        long rss0 = RssKb();
        std::vector<std::unique_ptr<CLumoPlayer>> players;
        for (int i = 0; i < nStreams; ++i) {
            players.push_back(std::make_unique<CLumoPlayer>(101 + i, 1));
            players.back()->openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME);
            players.back()->play(nullptr);
        }
        double cpu0 = CpuSeconds();
        long rssPeak = 0;
        for (size_t at = 0; at < bytes.size(); at += 8192) {
            size_t n = std::min<size_t>(8192, bytes.size() - at);
            for (auto& p : players) {
                while (!p->inputData(bytes.data() + at, static_cast<uint32_t>(n))) std::this_thread::yield();
            }
            if (at % (1 << 20) == 0) rssPeak = std::max(rssPeak, RssKb());
        }
        for (auto& p : players) {
            while (p->getSourceBufferRemain() > 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        rssPeak = std::max(rssPeak, RssKb());
        double cpu = CpuSeconds() - cpu0;
        players.clear();
        cpuPct = cpu / (nSeconds * nStreams) * 100.0;
        rssKb = static_cast<double>(rssPeak - rss0) / nStreams;
    }
    state.counters["cpu_pct_per_stream"] = cpuPct;
    state.counters["rss_kb_per_stream"] = rssKb;
}
BENCHMARK(BM_ParseOnly4Mbps)->Arg(1)->Arg(64)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

struct Counter {
    std::mutex m;
    std::condition_variable cv;
    int n = 0;
    std::chrono::steady_clock::time_point last;
};

void OnDecode(int32_t, const char*, int32_t, const LUMO_FRAME_INFO*, void* pUser, int32_t)
{
    Counter* c = static_cast<Counter*>(pUser);
    {
        std::lock_guard<std::mutex> lock(c->m);
        ++c->n;
        c->last = std::chrono::steady_clock::now();
    }
    c->cv.notify_all();
}

// Decoded pictures per second through a real-time player with a decode callback.
void BM_DecodeFramesPerSecond(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int nFrames = 100;
    std::vector<uint8_t> bytes = Concat(ClipSized(w, h, nFrames, 25));
    for (auto _ : state) {
        Counter c;
        CLumoPlayer p(101, 1);
        p.openStream(nullptr, 0, 0x6000000);
        p.SetVisibleDecCallBack(&OnDecode, &c);
        p.play(nullptr);
        auto t0 = std::chrono::steady_clock::now();
        p.inputData(bytes.data(), static_cast<uint32_t>(bytes.size()));
        std::unique_lock<std::mutex> lock(c.m);
        c.cv.wait(lock, [&] { return c.n >= nFrames; });
        state.SetIterationTime(std::chrono::duration<double>(c.last - t0).count());
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(nFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeFramesPerSecond)
    ->Args({352, 288})
    ->Args({1920, 1080})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Real-time mode: each frame fed at its 25 fps time; latency from inputData to its decode callback.
void BM_RealTimeLatencyCIF(benchmark::State& state)
{
    const auto& clip = Clip(100, 25);
    double sumMs = 0, maxMs = 0;
    int count = 0;
    for (auto _ : state) {
        Counter c;
        CLumoPlayer p(101, 1);
        p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME);
        p.SetVisibleDecCallBack(&OnDecode, &c);
        p.play(nullptr);
        auto next = std::chrono::steady_clock::now();
        for (size_t i = 0; i < clip.size(); ++i) {
            std::this_thread::sleep_until(next);
            next += std::chrono::milliseconds(40);
            auto t0 = std::chrono::steady_clock::now();
            p.inputData(clip[i].vovu.data(), static_cast<uint32_t>(clip[i].vovu.size()));
            std::unique_lock<std::mutex> lock(c.m);
            c.cv.wait(lock, [&] { return c.n > static_cast<int>(i); });
            double ms = std::chrono::duration<double, std::milli>(c.last - t0).count();
            sumMs += ms;
            maxMs = std::max(maxMs, ms);
            ++count;
        }
    }
    state.counters["latency_ms_mean"] = sumMs / count;
    state.counters["latency_ms_max"] = maxMs;
}
BENCHMARK(BM_RealTimeLatencyCIF)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
