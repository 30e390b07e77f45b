// Backward play of 1080p H.264 at 25 pictures per second with a key picture every 50, beside forward
// play of the same file on the same machine: a local file of the platform's record (VOVU), played
// by the real player without a window (pictures as fast as they can be decoded, one decoder thread)
// into a decode callback. Backward play decodes every group of pictures forward and presents it in
// reverse. Counters: pictures per second, and the cores the process used meanwhile; real time needs
// 25 pictures per second on one core.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BenchStream.h"
#include "LumoPlayer.h"
#include "Vorta_Core.h"
#include "Vorta_Sim.h"

namespace {

std::atomic<uint64_t> g_pictures{0};
std::string g_file;

void OnDecode(int32_t, const char*, int32_t, const LUMO_FRAME_INFO* pInfo, void*, int32_t)
{
    if (pInfo->nType == LUMO_FRAME_I420) ++g_pictures;
}

double ProcessCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Sink {
    FILE* f = nullptr;
    std::atomic<bool> end{false};
    static int32_t Cb(int32_t, int32_t, int32_t, void*, int32_t, const uint8_t* p, int32_t n, void* u)
    {
        auto* s = static_cast<Sink*>(u);
        if (n == 0) s->end = true;
        if (n > 0) std::fwrite(p, 1, static_cast<size_t>(n), s->f);
        return 0;
    }
};

// The 30 s record file 3 of cam-101 at 1080p, GOP 50, written once.
bool Prepare()
{
    if (!g_file.empty()) return true;
    const int32_t h = LoginWithProfile(1920, 1080, 4000000, 50);
    if (h == 0) return false;
    const std::string path = "/tmp/bench_playback_backward_1080p.vovu";
    Sink sink;
    sink.f = std::fopen(path.c_str(), "wb");
    VORTA_RECORDSTREAM_REQ req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "cam-101");
    req.nSource = 3;
    int32_t seq = 0;
    if (sink.f == nullptr || VORTA_GetRecordStreamByFile(h, &seq, &req, &Sink::Cb, &sink, 5000) != 0) return false;
    while (!sink.end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    VORTA_CloseRecordStreamBySeq(h, seq, 5000);
    std::fclose(sink.f);
    VORTA_Logout(h);
    VORTA_Cleanup();
    g_file = path;
    return true;
}

void BM_PlayDirection(benchmark::State& state)
{
    if (!Prepare()) {
        state.SkipWithError("no record file");
        return;
    }
    const int32_t nDirection = static_cast<int32_t>(state.range(0));
    // The figure is for one decoder thread: pictures of this size would otherwise get the machine's slice threads.
    setenv("VORTA_DECODE_THREADS", "1", 1);
    for (auto _ : state) {
        CLumoPlayer player(101, 1);
        player.openFile(g_file.c_str());
        player.SetDecCallBackEx(OnDecode, nullptr);
        player.SetPlayDirection(nDirection);
        g_pictures = 0;
        const double cpu0 = ProcessCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        player.play(nullptr);
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const uint64_t pictures = g_pictures.load();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = ProcessCpuSeconds() - cpu0;
        player.stop();
        state.counters["pictures_per_s"] = static_cast<double>(pictures) / wall;
        state.counters["cores_used"] = cpu / wall;
    }
}

}  // namespace

BENCHMARK(BM_PlayDirection)->ArgName("backward")->Arg(0)->Arg(1)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
