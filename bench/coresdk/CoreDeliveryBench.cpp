// Delivery cost of the emulator. Live: N streams of 4 Mbit/s (704x576, 25 fps) for a few seconds of
// real time; reports the CPU the whole process used per second of wall time ("cores"), the bit rate
// delivered and the callbacks per second. Download: one record file of 60 s at full speed; reports
// MB/s. The callbacks only count, so the CPU is the emulator's.
#include <condition_variable>
#include <mutex>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "Vorta_Core.h"
#include "Vorta_Sim.h"

namespace {

// Shared by both callbacks and the benchmark thread. The callbacks add to them while that thread
// sleeps or waits, so they run on other threads and the counters have to be atomic.
std::atomic<uint64_t> g_bytes{0}, g_calls{0};

int32_t Count(int32_t, int32_t, int32_t, void*, int32_t, const uint8_t*, int32_t len, void*)
{
    // Relaxed order is enough, since these are plain sums and no other data is published through
    // them.
    g_bytes.fetch_add(static_cast<uint64_t>(len), std::memory_order_relaxed);
    g_calls.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// The process clock adds up the CPU time of all threads, so a difference divided by wall time can
// exceed 1: 6 CPU seconds within 3 s of wall time are 2 cores.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string Config(const char* packaging)
{
    std::string cams;
    // Eight cameras, b0 to b7, differ only in their id. The comma goes in front of each entry but
    // the first, which keeps the JSON array valid.
    for (int i = 0; i < 8; ++i)
        cams += std::string(i ? "," : "") + R"({"id": "b)" + std::to_string(i) +
                R"(", "device": "d", "profile": "d1", "packaging": ")" + packaging +
                R"(", "records": [{"index": 1, "begin": 1700000000, "seconds": 60}]})";
    return R"({"platform": {"threads": 4, "openLatencyMs": 0}, "users": [{"name": "u", "password": "p"}],
      "profiles": {"d1": {"codec": "h264", "width": 704, "height": 576, "fps": 25, "bitrate": 4000000,
                          "gop": 25, "seconds": 2, "audio": "alaw"}},
      "devices": [{"id": "d", "type": 1}], "cameras": [)" +
           cams + "]}";
}

// The platform of Config(packaging) on the system clock, logged in; false (and the benchmark
// skipped) when any step is refused.
bool Start(benchmark::State& state, const char* packaging, int32_t& h)
{
    VSIM_UseSystemClock();
    // The configuration is loaded before the init, and the short circuit skips VORTA_Init when the
    // text is refused.
    if (VSIM_LoadConfigText(Config(packaging).c_str()) != VORTA_OK || VORTA_Init() != VORTA_OK) {
        state.SkipWithError("configuration refused");
        return false;
    }
    if (VORTA_Login("127.0.0.1", 9000, "u", "p", &h) != VORTA_OK) {
        // The init has succeeded by now, so it is undone here; callers return at once on false and
        // do no cleanup of their own.
        VORTA_Cleanup();
        state.SkipWithError("login refused");
        return false;
    }
    return true;
}

void LiveStreams(benchmark::State& state, const char* packaging)
{
    const int streams = static_cast<int>(state.range(0));
    int32_t h = 0;
    if (!Start(state, packaging, h)) return;
    for (auto _ : state) {
        std::vector<int32_t> seqs(static_cast<size_t>(streams));
        for (int i = 0; i < streams; ++i) {
            VORTA_REALSTREAM_REQ req{};
            // Streams are spread over the eight cameras in turn: 400 streams put 50 on each, a
            // single one uses b0 alone.
            std::snprintf(req.szCameraId, sizeof req.szCameraId, "b%d", i % 8);
            if (VORTA_GetRealStream(h, &seqs[static_cast<size_t>(i)], &req, &Count, nullptr, 1000) != VORTA_OK) {
                state.SkipWithError("open failed");
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // past the start-up burst
        // Zeroed only after the pause, with the streams still running, so the sums cover the
        // measured window and not the opening.
        g_bytes = 0;
        g_calls = 0;
        const double cpu0 = CpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        // The elapsed time is measured because a sleep may last longer than asked; all three rates
        // divide by it.
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        const double cpu = CpuSeconds() - cpu0;
        state.counters["cores"] = cpu / wall;
        // One stream at its nominal rate brings 1,500,000 bytes in 3 s, and 1,500,000 * 8 / 3 /
        // 1e6 gives 4.
        state.counters["Mbit/s"] = static_cast<double>(g_bytes.load()) * 8 / wall / 1e6;
        state.counters["calls/s"] = static_cast<double>(g_calls.load()) / wall;
        // Closed after the CPU time was read, so the cost of closing stays out of the figures.
        for (int32_t s : seqs) VORTA_CloseRealStreamBySeq(h, s, 1000);
    }
    VORTA_Logout(h);
    VORTA_Cleanup();
}

std::mutex g_endMutex;
std::condition_variable g_endCv;
bool g_ended = false;

// Counts like Count, but also takes a call of length 0 as the end of the record and wakes
// Download. The flag is set under the mutex so that the wake-up cannot fall between Download's
// check and its wait.
int32_t CountUntilEnd(int32_t, int32_t, int32_t, void*, int32_t, const uint8_t*, int32_t len, void*)
{
    g_bytes.fetch_add(static_cast<uint64_t>(len), std::memory_order_relaxed);
    if (len == 0) {
        std::lock_guard<std::mutex> lock(g_endMutex);
        g_ended = true;
        g_endCv.notify_all();
    }
    return 0;
}

void Download(benchmark::State& state, const char* packaging)
{
    int32_t h = 0;
    if (!Start(state, packaging, h)) return;
    uint64_t total = 0;
    for (auto _ : state) {
        // Both resets come before the open, because the callback may run as soon as the stream
        // exists; a later reset could wipe out bytes or the end flag.
        g_bytes = 0;
        g_ended = false;
        VORTA_RECORDSTREAM_REQ req{};
        std::snprintf(req.szCameraId, sizeof req.szCameraId, "b0");
        req.nSource = 1;
        int32_t seq = 0;
        if (VORTA_GetRecordStreamByFile(h, &seq, &req, &CountUntilEnd, nullptr, 1000) != VORTA_OK) {
            state.SkipWithError("open failed");
            return;
        }
        std::unique_lock<std::mutex> lock(g_endMutex);
        // The predicate covers an end that arrived before this wait as well as spurious wake-ups.
        g_endCv.wait(lock, [] { return g_ended; });
        lock.unlock();
        VORTA_CloseRecordStreamBySeq(h, seq, 1000);
        // Summed here because g_bytes restarts at 0 in each iteration, while SetBytesProcessed
        // wants the bytes of all of them.
        total += g_bytes.load();
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    VORTA_Logout(h);
    VORTA_Cleanup();
}

}  // namespace

// Real time is needed for the rate: this thread spends the download waiting, so its own CPU time
// would say little about the speed.
BENCHMARK_CAPTURE(Download, vovu, "vovu")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Download, ts, "ts")->Unit(benchmark::kMillisecond)->UseRealTime();
// One iteration is enough, as each lasts over 3.5 s and assigns the counters anew instead of
// adding to them.
BENCHMARK_CAPTURE(LiveStreams, vovu, "vovu")->Arg(1)->Arg(64)->Arg(400)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(LiveStreams, ps, "ps")->Arg(400)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(LiveStreams, ts, "ts")->Arg(400)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
