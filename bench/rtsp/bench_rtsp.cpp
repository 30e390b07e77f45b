// The SDK against real RTSP cameras (vorta-rtsp-testserver on loopback), beside the embedded
// platform in the same run:
//   BM_LiveLatency/rtsp_*   the server sends a picture's last packet (its own clock, CLOCK_MONOTONIC,
//                           written to its timeline file) -> the decode callback of that picture
//   BM_LiveLatency/emulator_* the platform's due time of a picture -> its decode callback (as
//                           bench_ext_latency measures it)
//   BM_Live64/*             64 live views at once (no window: parsed and paced, not decoded): CPU
//                           of this process per stream, its context switches per stream and second,
//                           and memory per stream
//   BM_DownloadByTime/*     a 60 s 1080p record downloaded by time over ONVIF replay at
//                           Rate-Control: no into a file, and the file's bytes accounted by the parser;
//                           in packets of 1400 bytes and of up to 60000 (a picture's slices aggregated);
//                           MB/s from the download's start, its RTSP setup (first_data_ms) included
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchStream.h"
#include "RtspServerProcess.h"
#include "Vorta_Core.h"
#include "Vorta_Ext.h"
#include "Vorta_Sim.h"
#include "Vorta_SimPattern.h"
#include "ZStreamParser.h"

namespace {

constexpr size_t kPictures = 150;
constexpr int kFps = 25;

std::string TimelinePath()
{
    return "/tmp/bench_rtsp_timeline." + std::to_string(getpid());
}

// One server for the program: 1080p clips too, 64 copies of the CIF camera, a 60 s 1080p recording.
RtspServerProcess& Server()
{
    static RtspServerProcess server(
        {"--no-faults", "--hd", "--copies", "64", "--replay-hd", "--replay-repeat", "30", "--timeline", TimelinePath()},
        1800);
    return server;
}

int32_t LoginSite()
{
    const nlohmann::json& site = Server().Site();
    if (!Server().Ok() || VSIM_LoadConfigText(site.dump().c_str()) != 0 || VORTA_Init() != 0) return 0;
    const auto& user = site["users"][0];
    int32_t h = 0;
    if (VORTA_Login("127.0.0.1", site["platform"]["port"].get<int>(), user["name"].get<std::string>().c_str(),
                    user["password"].get<std::string>().c_str(), &h) != 0)
        return 0;
    VORTA_InitExt();
    return h;
}

void Logout(int32_t h)
{
    VORTA_UnitExt();
    if (h != 0) VORTA_Logout(h);
    VORTA_Cleanup();
}

uint64_t MonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

double SystemMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

VORTA_REALPLAY_REQUEST Request(const char* pCamera)
{
    VORTA_REALPLAY_REQUEST req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", pCamera);
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    return req;
}

struct Decoded {
    std::mutex mtx;
    std::vector<int32_t> numbers;
    std::vector<uint64_t> monotonicNs;
    std::vector<double> systemMs;
};

void OnDecode(int32_t, int32_t, const uint8_t* pBuf, int32_t nSize, const VORTA_FRAME_INFO* pInfo, void* pUser)
{
    if (pInfo->nType != 3 || nSize < pInfo->nWidth * pInfo->nHeight) return;
    const uint64_t ns = MonotonicNs();
    const double ms = SystemMs();
    const int32_t n = VSIM_PatternRead(pBuf, pInfo->nWidth, pInfo->nWidth, pInfo->nHeight);
    auto* d = static_cast<Decoded*>(pUser);
    std::lock_guard<std::mutex> lock(d->mtx);
    d->numbers.push_back(n);
    d->monotonicNs.push_back(ns);
    d->systemMs.push_back(ms);
}

// Opens a live view with the decode callback and waits for kPictures pictures; false on failure.
bool Collect(int32_t h, const char* pCamera, Decoded& d, int32_t* pSeq = nullptr)
{
    const VORTA_REALPLAY_REQUEST req = Request(pCamera);
    int32_t seq = 0;
    if (h == 0 || VORTA_GetRealYUVStream(h, &seq, &req, OnDecode, &d, 5000) != 0) return false;
    for (int i = 0; i < 3000; ++i) {
        {
            std::lock_guard<std::mutex> lock(d.mtx);
            if (d.numbers.size() >= kPictures) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (pSeq != nullptr)
        *pSeq = seq;
    else
        VORTA_CloseRealYUVStreamBySeq(h, seq, 5000);
    return true;
}

void ReportLatency(benchmark::State& state, std::vector<double> latency, int nUnmatched)
{
    state.counters["unmatched"] = nUnmatched;
    if (latency.size() <= 20) return state.SkipWithError("too few pictures");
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

// RTSP: latency from the server's send of a picture's last packet to that picture's decode callback.
void BM_RtspLiveLatency(benchmark::State& state, const char* pCamera, const char* pMount)
{
    const int32_t h = LoginSite();
    Decoded d;
    for (auto _ : state)
        if (!Collect(h, pCamera, d)) state.SkipWithError("stream did not start");
    Logout(h);
    // The server's timeline: "mount frame monotonic_ns" per picture sent, in order.
    std::vector<std::pair<int32_t, uint64_t>> sent;
    std::ifstream in(TimelinePath());
    for (std::string mount; in >> mount;) {
        int32_t frame;
        uint64_t ns;
        in >> frame >> ns;
        if (mount == pMount) sent.emplace_back(frame, ns);
    }
    std::vector<double> latency;
    int unmatched = 0;
    for (size_t i = 0; i < d.numbers.size(); ++i) {
        // The latest send of that picture number before it was decoded (the clip repeats every 2 s).
        const uint64_t t = d.monotonicNs[i];
        auto it = std::find_if(sent.rbegin(), sent.rend(),
                               [&](const auto& s) { return s.first == d.numbers[i] && s.second <= t; });
        if (d.numbers[i] < 0 || it == sent.rend() || t - it->second > 1000000000ULL) {
            ++unmatched;
            continue;
        }
        latency.push_back(static_cast<double>(t - it->second) / 1e6);
    }
    ReportLatency(state, std::move(latency), unmatched);
}

// The embedded platform: latency from a picture's due time at the camera to its decode callback.
void BM_EmulatorLiveLatency(benchmark::State& state, int nWidth, int nHeight, int nBitRate)
{
    const int32_t h = LoginWithProfile(nWidth, nHeight, nBitRate);
    if (h != 0) VORTA_InitExt();
    Decoded d;
    VSIM_STREAM_STATS stats{};
    for (auto _ : state) {
        int32_t seq = 0;
        if (!Collect(h, "cam-101", d, &seq)) {
            state.SkipWithError("stream did not start");
            break;
        }
        VSIM_GetStreamStats(h, seq, &stats);
        VORTA_CloseRealYUVStreamBySeq(h, seq, 5000);
    }
    Logout(h);
    constexpr int kClip = 2 * kFps;
    std::vector<double> latency;
    int unmatched = 0;
    int64_t loops = 0;
    for (size_t i = 0; i < d.numbers.size(); ++i) {
        const int32_t n = d.numbers[i];
        if (n < 0) {
            ++unmatched;
            continue;
        }
        if (i > 0 && n < d.numbers[i - 1]) ++loops;
        const double due = static_cast<double>(stats.nStartMs + (loops * kClip + n) * 1000 / kFps);
        latency.push_back(d.systemMs[i] - due);
    }
    ReportLatency(state, std::move(latency), unmatched);
}

double CpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Context switches of this process (voluntary and not): the thread hand-offs a stream's packets cost.
double ContextSwitches()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_nvcsw + ru.ru_nivcsw);
}

double RssKiB()
{
    long pages = 0, rss = 0;
    std::ifstream("/proc/self/statm") >> pages >> rss;
    return static_cast<double>(rss) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

std::atomic<int> g_nFirstFrames{0};

// 64 live views without a window (the media path parses and paces; nothing is decoded) for 5 s: the
// CPU this process spends on them per stream and second, and the memory they take per stream.
void BM_Live64(benchmark::State& state, bool bRtsp)
{
    constexpr int kStreams = 64;
    constexpr int kSeconds = 5;
    const int32_t h = bRtsp ? LoginSite() : LoginWithProfile(352, 288, 600000, 25, nullptr, true);
    if (!bRtsp && h != 0) VORTA_InitExt();
    VORTA_SetMediaDataFirstFrameCallback(
        [](int32_t, int32_t, const char*, uint32_t, int32_t, int32_t, void*) { ++g_nFirstFrames; }, nullptr);
    g_nFirstFrames = 0;
    const double rss0 = RssKiB();
    std::vector<int32_t> seqs;
    for (auto _ : state) {
        for (int i = 1; i <= kStreams && h != 0; ++i) {
            const std::string cam = bRtsp ? "rtsp-live-" + std::to_string(i) : "cam-101";
            const VORTA_REALPLAY_REQUEST req = Request(cam.c_str());
            int32_t seq = 0;
            if (VORTA_StartRealplay(h, &seq, &req, nullptr, 5000) == 0) seqs.push_back(seq);
        }
        for (int i = 0; i < 1000 && g_nFirstFrames < static_cast<int>(seqs.size()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double cpu0 = CpuSeconds();
        const double switches0 = ContextSwitches();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpu = CpuSeconds() - cpu0;
        const double switches = ContextSwitches() - switches0;
        state.counters["streams"] = static_cast<double>(seqs.size());
        state.counters["first_frames"] = g_nFirstFrames.load();
        if (!seqs.empty()) {
            state.counters["cpu_pct_per_stream"] = 100.0 * cpu / wall / static_cast<double>(seqs.size());
            state.counters["switches_per_stream_s"] = switches / wall / static_cast<double>(seqs.size());
            state.counters["rss_KiB_per_stream"] = (RssKiB() - rss0) / static_cast<double>(seqs.size());
        }
        for (int32_t seq : seqs) VORTA_StopRealplayBySeq(h, seq, 5000);
    }
    if (seqs.size() != kStreams) state.SkipWithError("not every stream started");
    VORTA_SetMediaDataFirstFrameCallback([](int32_t, int32_t, const char*, uint32_t, int32_t, int32_t, void*) {},
                                         nullptr);
    Logout(h);
}

struct Download {
    std::atomic<uint64_t> nBytes{0};
    std::atomic<uint64_t> nFirstNs{0};
    std::atomic<uint64_t> nLastNs{0};
    std::atomic<int> nFinished{0};
    std::atomic<int> nErrors{0};
};

// The embedded platform with one camera whose 60 s record is what the server's recording is: 1080p
// H.264 at 8 Mbit/s, a key picture every second, no sound.
constexpr uint64_t kEmulatorRecordBegin = 1700000000;
int32_t LoginEmulatorRecord()
{
    const char* cfg = R"({"platform": {"address": "127.0.0.1", "port": 9000}, "users": [{"name": "u", "password": "p"}],
      "profiles": {"hd": {"codec": "h264", "width": 1920, "height": 1080, "fps": 25, "bitrate": 8000000,
                          "gop": 25, "seconds": 2}},
      "devices": [{"id": "d", "type": 1}],
      "cameras": [{"id": "b1080", "device": "d", "profile": "hd",
                   "records": [{"index": 1, "begin": 1700000000, "seconds": 60}]}]})";
    int32_t h = 0;
    if (VSIM_LoadConfigText(cfg) != 0 || VORTA_Init() != 0 || VORTA_Login("127.0.0.1", 9000, "u", "p", &h) != 0)
        return 0;
    VORTA_InitExt();
    return h;
}

// A 60 s 1080p record by time into a file: over ONVIF replay as fast as loopback takes it, or from
// the embedded platform (the anchor).
void BM_DownloadByTime(benchmark::State& state, const char* pCamera)
{
    const bool bRtsp = std::string(pCamera) != "b1080";
    const int32_t h = bRtsp ? LoginSite() : LoginEmulatorRecord();
    const uint64_t begin = bRtsp ? Server().Info()["recordBegin"].get<uint64_t>() : kEmulatorRecordBegin;
    const uint64_t seconds = bRtsp ? Server().Info()["recordFrames"].get<uint64_t>() / kFps : 60;
    const std::string path = "/dev/shm/bench_rtsp_download." + std::to_string(getpid());
    uint64_t bytes = 0;
    double transferS = 0, startS = 0;
    for (auto _ : state) {
        Download dl;
        int32_t seq = 0;
        const uint64_t t0 = MonotonicNs();
        if (h == 0 ||
            VORTA_DownloadRecordByTime(h, &seq, pCamera, 0, begin, begin + seconds, path.c_str(), 10000) != 0) {
            state.SkipWithError("download refused");
            break;
        }
        VORTA_SetVORTADownloadDataCallbackBySeq(
            h, seq,
            [](int32_t, int32_t, int32_t, const uint8_t*, uint32_t nLen, const char*, void* p) {
                auto* d = static_cast<Download*>(p);
                d->nBytes += nLen;
                d->nLastNs = MonotonicNs();
                uint64_t none = 0;
                d->nFirstNs.compare_exchange_strong(none, d->nLastNs.load());
            },
            &dl);
        VORTA_SetVORTADownloadFinishedBySeq(
            h, seq, [](int32_t, int32_t, void* p) { ++static_cast<Download*>(p)->nFinished; }, &dl);
        for (int i = 0; i < 12000 && dl.nFinished == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        VORTA_StopDownloadRecord(h, seq);
        bytes += dl.nBytes;
        transferS += static_cast<double>(dl.nLastNs - t0) / 1e9;
        startS += static_cast<double>(dl.nFirstNs - t0) / 1e9;
        state.SetIterationTime(static_cast<double>(dl.nLastNs - t0) / 1e9);
    }
    Logout(h);
    // What the file holds, through the stream parser: every byte in a record, every picture there.
    FILE* f = std::fopen(path.c_str(), "rb");
    int64_t fileBytes = 0, accounted = 0, skipped = -1, pictures = 0;
    if (f != nullptr) {
        const int hp = ZSP_CreateParser(1 << 22);
        std::vector<uint8_t> block(1 << 20);
        size_t n;
        auto drain = [&] {
            for (ZSP_FRAME fr; ZSP_GetFrame(hp, &fr) == 0;) {
                accounted += fr.nStreamLen;
                if (fr.nFrameType == ZSP_FRAME_VIDEO) ++pictures;
            }
        };
        while ((n = std::fread(block.data(), 1, block.size(), f)) > 0) {
            fileBytes += static_cast<int64_t>(n);
            ZSP_InputData(hp, block.data(), static_cast<uint32_t>(n));
            drain();
        }
        std::fclose(f);
        ZSP_Flush(hp);
        drain();
        ZSP_GetParam(hp, "bytes_skipped", &skipped);
        ZSP_DestroyParser(hp);
    }
    unlink(path.c_str());
    state.counters["MB_per_s"] = transferS > 0 ? static_cast<double>(bytes) / 1e6 / transferS : 0;
    state.counters["first_data_ms"] = 1000.0 * startS / static_cast<double>(state.iterations());
    state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
    state.counters["pictures"] = static_cast<double>(pictures);
    state.counters["unaccounted_bytes"] = static_cast<double>(fileBytes - accounted - std::max<int64_t>(skipped, 0));
    state.counters["bytes_skipped"] = static_cast<double>(skipped);
}

}  // namespace

BENCHMARK_CAPTURE(BM_EmulatorLiveLatency, emulator_cif, 352, 288, 600000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RtspLiveLatency, rtsp_cif, "rtsp-h264", "/live/h264")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_EmulatorLiveLatency, emulator_1080p, 1920, 1080, 8000000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RtspLiveLatency, rtsp_1080p, "rtsp-hd", "/live/hd")
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Live64, emulator, false)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Live64, rtsp, true)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// The camera's record in RTP packets of 1400 bytes (as cameras send) and of up to 60000 bytes, and the
// same record from the embedded platform.
BENCHMARK_CAPTURE(BM_DownloadByTime, emulator, "b1080")->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_DownloadByTime, packets_1400, "rtsp-h264")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_DownloadByTime, packets_60000, "rtsp-replay-large")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK_MAIN();
