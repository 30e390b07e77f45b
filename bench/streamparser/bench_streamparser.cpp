// VOVU parsing of a 1080p 8 Mbit/s stream in 64 KiB blocks, beside memcpy and zlib crc32 of the
// same bytes, and MPEG-2 TS and PS parsing beside libavformat's demuxers. Counters: bytes/s,
// frames/s, heap allocations per frame in steady state, and the ratios measured side by side.
#include "CameraPsGen.h"
#include "MuxedStreamGen.h"
#include "VovuStreamGen.h"
#include "ZStreamParser.h"

#include <benchmark/benchmark.h>
extern "C" {
#include <libavutil/log.h>
}
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

std::atomic<uint64_t> g_nAllocs{0};

constexpr size_t kBlock = 64 * 1024;

// Two seconds of real H.264, repeated to ten seconds of stream.
constexpr int kRepeat = 5;
const std::vector<H264Packet>& Clip()
{
    static const std::vector<H264Packet> clip = EncodeH264Clip(50, 8000000);
    return clip;
}

const std::vector<uint8_t>& Stream(bool bCrc, uint64_t* pFrames)
{
    static const std::vector<uint8_t> streams[2] = {MakeVovuStream(Clip(), kRepeat, false),
                                                    MakeVovuStream(Clip(), kRepeat, true)};
    *pFrames = Clip().size() * kRepeat;
    return streams[bCrc];
}

uint64_t ParseOnce(int h, const std::vector<uint8_t>& s)
{
    uint64_t nFrames = 0;
    ZSP_FRAME rec;
    for (size_t nPos = 0; nPos < s.size(); nPos += kBlock) {
        const size_t n = std::min(kBlock, s.size() - nPos);
        ZSP_InputData(h, s.data() + nPos, uint32_t(n));
        while (ZSP_GetFrame(h, &rec) == ZSP_OK) {
            benchmark::DoNotOptimize(rec.pFrameData);
            // Each pass restarts the sequence numbers: one frames-lost record per pass.
            nFrames += rec.nFrameState == ZSP_STATE_GOOD;
        }
    }
    return nFrames;
}

void BM_VovuParse(benchmark::State& state)
{
    if (Clip().empty()) {
        state.SkipWithError("no H.264 encoder");
        return;
    }
    const bool bCrc = state.range(0) != 0;
    uint64_t nFrames = 0;
    const auto& s = Stream(bCrc, &nFrames);
    const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_VOVU);
    ParseOnce(h, s);  // warm up: buffers reach their steady size
    const uint64_t nAllocsBefore = g_nAllocs;
    uint64_t nParsed = 0;
    for (auto _ : state) nParsed += ParseOnce(h, s);
    const uint64_t nAllocs = g_nAllocs - nAllocsBefore;
    ZSP_DestroyParser(h);
    if (nParsed != nFrames * state.iterations()) state.SkipWithError("frames lost");
    state.SetBytesProcessed(int64_t(s.size() * state.iterations()));
    state.counters["frames/s"] = benchmark::Counter(double(nParsed), benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] = double(nAllocs) / double(nParsed ? nParsed : 1);
    state.SetLabel(std::string(bCrc ? "CRC-32 payload checks" : "no payload checks") + ", " +
                   std::to_string(s.size() * 8 / 10 / 1000) + " kbit/s");
}
BENCHMARK(BM_VovuParse)->Arg(0)->Arg(1);

void BM_Memcpy(benchmark::State& state)
{
    uint64_t nFrames = 0;
    const auto& s = Stream(false, &nFrames);
    std::vector<uint8_t> dest(s.size());
    for (auto _ : state) {
        for (size_t nPos = 0; nPos < s.size(); nPos += kBlock)
            std::memcpy(dest.data() + nPos, s.data() + nPos, std::min(kBlock, s.size() - nPos));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(s.size() * state.iterations()));
}
BENCHMARK(BM_Memcpy);

uLong ZlibCrcInBlocks(const std::vector<uint8_t>& s)
{
    uLong crc = crc32(0, nullptr, 0);
    for (size_t nPos = 0; nPos < s.size(); nPos += kBlock)
        crc = crc32(crc, s.data() + nPos, uInt(std::min(kBlock, s.size() - nPos)));
    return crc;
}

void BM_Crc32(benchmark::State& state)
{
    uint64_t nFrames = 0;
    const auto& s = Stream(true, &nFrames);
    for (auto _ : state) benchmark::DoNotOptimize(ZlibCrcInBlocks(s));
    state.SetBytesProcessed(int64_t(s.size() * state.iterations()));
}
BENCHMARK(BM_Crc32);

// The CRC-checked stream parsed, then zlib's crc32 over the same bytes, in each iteration: the
// ratio is that of one run under one load.
void BM_VovuCrcVsZlib(benchmark::State& state)
{
    if (Clip().empty()) {
        state.SkipWithError("no H.264 encoder");
        return;
    }
    uint64_t nFrames = 0;
    const auto& s = Stream(true, &nFrames);
    const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_VOVU);
    ParseOnce(h, s);
    std::chrono::duration<double> ours{0}, zlib{0};
    uint64_t nParsed = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        nParsed += ParseOnce(h, s);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ZlibCrcInBlocks(s));
        const auto t2 = std::chrono::steady_clock::now();
        ours += t1 - t0;
        zlib += t2 - t1;
    }
    ZSP_DestroyParser(h);
    if (nParsed != nFrames * state.iterations()) state.SkipWithError("frames lost");
    const double nBytes = double(s.size()) * double(state.iterations());
    state.counters["ours_MB/s"] = nBytes / ours.count() / 1e6;
    state.counters["zlib_MB/s"] = nBytes / zlib.count() / 1e6;
    state.counters["x_zlib"] = zlib.count() / ours.count();
    state.SetLabel("VOVU with CRC-32 payload checks beside zlib crc32 of the same bytes");
}
BENCHMARK(BM_VovuCrcVsZlib);

// MPEG-2 TS and PS, H.264 with MPEG audio: our parser, then libavformat's demuxer, same bytes.
// Muxed by libavformat ("vob": DVD packs of exactly 2,048 bytes, padded, with navigation packets)
// or laid out as the cameras send program streams ("camera": 65,000-byte PES packets).
struct Container {
    const char* szMuxer;
    const char* szDemuxer;
    uint32_t nStreamType;
};
constexpr Container kContainers[] = {{"mpegts", "mpegts", ZSP_STREAM_MPEG2_TS},
                                     {"mpeg", "mpeg", ZSP_STREAM_MPEG2_PS},
                                     {"vob", "mpeg", ZSP_STREAM_MPEG2_PS},
                                     {"camera", "mpeg", ZSP_STREAM_MPEG2_PS}};

// 128 kbit/s MPEG audio layer 2 for the length of the repeated clip.
const std::vector<std::vector<uint8_t>>& Audio()
{
    static const auto audio = EncodeMp2Clip(int(Clip().size()) * kRepeat * 1000 / 25, 128000);
    return audio;
}

struct MuxedFrames {
    uint64_t nVideo;
    uint64_t nAudio;
};

const std::vector<uint8_t>& Muxed(int nIndex, MuxedFrames* pFrames)
{
    static const std::vector<uint8_t> streams[4] = {
        MakeMuxedStream("mpegts", Clip(), kRepeat, Audio()), MakeMuxedStream("mpeg", Clip(), kRepeat, Audio()),
        MakeMuxedStream("vob", Clip(), kRepeat, Audio()), MakeCameraPs(Clip(), kRepeat, Audio())};
    *pFrames = {Clip().size() * kRepeat, Audio().size()};
    return streams[nIndex];
}

std::string MuxedLabel(const char* szMuxer, const MuxedFrames& f, size_t nBytes)
{
    return std::string(szMuxer) + ", " + std::to_string(f.nVideo) + " H.264 + " + std::to_string(f.nAudio) +
           " MPEG audio layer 2 frames, " + std::to_string(nBytes * 8 / 10 / 1000) + " kbit/s";
}

// Every good record of one pass, flushed at the end, counted by kind.
MuxedFrames ParseMuxedOnce(int h, const std::vector<uint8_t>& s)
{
    MuxedFrames n{0, 0};
    ZSP_FRAME rec;
    const auto take = [&] {
        while (ZSP_GetFrame(h, &rec) == ZSP_OK) {
            benchmark::DoNotOptimize(rec.pFrameData);
            if (rec.nFrameState != ZSP_STATE_GOOD) continue;
            n.nVideo += rec.nFrameType == ZSP_FRAME_VIDEO;
            n.nAudio += rec.nFrameType == ZSP_FRAME_AUDIO;
        }
    };
    for (size_t nPos = 0; nPos < s.size(); nPos += kBlock) {
        ZSP_InputData(h, s.data() + nPos, uint32_t(std::min(kBlock, s.size() - nPos)));
        take();
    }
    ZSP_Flush(h);
    take();
    return n;
}

// Our parser and libavformat's demuxer over the same bytes, one pass each per iteration, so that
// both see the same machine load and their ratio holds within the run.
void BM_ContainerVsLibavformat(benchmark::State& state)
{
    const Container& c = kContainers[state.range(0)];
    MuxedFrames f{};
    const auto& s = Muxed(int(state.range(0)), &f);
    if (f.nVideo == 0 || f.nAudio == 0) {
        state.SkipWithError("no H.264 or MPEG audio encoder");
        return;
    }
    std::chrono::duration<double> ours{0}, lavf{0};
    uint64_t nRecords = 0, nPackets = 0, nOurAllocs = 0;
    for (auto _ : state) {
        const uint64_t nAllocsBefore = g_nAllocs;
        const auto t0 = std::chrono::steady_clock::now();
        const int h = ZSP_CreateParserEx(0x100000, c.nStreamType);
        if (h == 0) {
            state.SkipWithError("no parser for this stream type");
            return;
        }
        const MuxedFrames pass = ParseMuxedOnce(h, s);
        ZSP_DestroyParser(h);
        const auto t1 = std::chrono::steady_clock::now();
        nOurAllocs += g_nAllocs - nAllocsBefore;
        nPackets += DemuxWithLibavformat(c.szDemuxer, s);
        const auto t2 = std::chrono::steady_clock::now();
        ours += t1 - t0;
        lavf += t2 - t1;
        if (pass.nVideo != f.nVideo || pass.nAudio != f.nAudio) {
            const std::string msg = "frames lost: " + std::to_string(pass.nVideo) + " video, " +
                                    std::to_string(pass.nAudio) + " audio handed out";
            state.SkipWithError(msg.c_str());
            break;
        }
        nRecords += pass.nVideo + pass.nAudio;
    }
    const double nBytes = double(s.size()) * double(state.iterations());
    state.counters["ours_MB/s"] = nBytes / ours.count() / 1e6;
    state.counters["lavf_MB/s"] = nBytes / lavf.count() / 1e6;
    state.counters["x_lavf"] = lavf.count() / ours.count();
    state.counters["records/pass"] = double(nRecords) / double(state.iterations());
    state.counters["packets/pass"] = double(nPackets) / double(state.iterations());
    // Ours, parser creation and destruction included (libavformat allocates through av_malloc).
    state.counters["allocs/pass"] = double(nOurAllocs) / double(state.iterations());
    state.SetLabel(MuxedLabel(c.szMuxer, f, s.size()));
}
BENCHMARK(BM_ContainerVsLibavformat)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace

// Counting every heap allocation of the process, the parser's library included (hence visible
// to the dynamic linker despite the hidden default).
#define BENCH_EXPORT __attribute__((visibility("default")))
BENCH_EXPORT void* operator new(size_t n)
{
    g_nAllocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
BENCH_EXPORT void* operator new[](size_t n)
{
    return operator new(n);
}
BENCH_EXPORT void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    g_nAllocs.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
BENCH_EXPORT void* operator new[](size_t n, const std::nothrow_t& t) noexcept
{
    return operator new(n, t);
}
BENCH_EXPORT void operator delete(void* p) noexcept
{
    std::free(p);
}
BENCH_EXPORT void operator delete[](void* p) noexcept
{
    std::free(p);
}
BENCH_EXPORT void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
BENCH_EXPORT void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

int main(int argc, char** argv)
{
    // libavformat's own parsers log every oddity of the repeated clip; the figures are what matter.
    av_log_set_level(AV_LOG_QUIET);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
