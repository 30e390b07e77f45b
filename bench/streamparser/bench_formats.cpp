// Raw H.264 elementary stream parsing of the 1080p 8 Mbit/s clip in 64 KiB blocks, beside
// libavformat's H.264 demuxer (with its parser, so that it too hands out access units) over the
// same bytes, and start-code scanning of that stream beside memcpy of it.
#include "MuxedStreamGen.h"
#include "ZStreamParser.h"
#include "es/StartCode.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr size_t kBlock = 64 * 1024;
// Five passes of the 50-picture clip make 250 pictures, ten seconds at 25 fps.
constexpr int kRepeat = 5;

// The stream is encoded once, on first use, and shared by all four benchmarks. Each calls this
// ahead of its timing loop, so encoding is never measured. It is empty when the encoder is
// missing.
const std::vector<uint8_t>& Es()
{
    static const std::vector<uint8_t> es = [] {
        std::vector<uint8_t> out;
        const auto clip = EncodeH264Clip(50, 8000000);
        for (int r = 0; r < kRepeat; ++r)
            for (const auto& p : clip) out.insert(out.end(), p.data.begin(), p.data.end());
        return out;
    }();
    return es;
}

void BM_H264EsParse(benchmark::State& state)
{
    const auto& es = Es();
    if (es.empty()) {
        state.SkipWithError("no H.264 encoder");
        return;
    }
    uint64_t nRecords = 0;
    for (auto _ : state) {
        // A fresh parser per pass keeps state from the end of one pass out of the next; its
        // creation and destruction are part of the measured time.
        const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_H264_ES);
        ZSP_FRAME rec;
        // Records are drained after every block, and the last block may be shorter than kBlock.
        for (size_t nPos = 0; nPos < es.size(); nPos += kBlock) {
            ZSP_InputData(h, es.data() + nPos, uint32_t(std::min(kBlock, es.size() - nPos)));
            while (ZSP_GetFrame(h, &rec) == ZSP_OK) ++nRecords;
        }
        // Flushing and draining once more counts a final picture whose end only further data would
        // have shown.
        ZSP_Flush(h);
        while (ZSP_GetFrame(h, &rec) == ZSP_OK) ++nRecords;
        ZSP_DestroyParser(h);
    }
    state.SetBytesProcessed(int64_t(es.size() * state.iterations()));
    // kIsRate divides the total by the elapsed time, whereas records/pass is an average that can
    // be set beside the demuxer's figure.
    state.counters["frames/s"] = benchmark::Counter(double(nRecords), benchmark::Counter::kIsRate);
    state.counters["records/pass"] = double(nRecords) / double(state.iterations());
}
BENCHMARK(BM_H264EsParse);

void BM_LibavformatH264Demux(benchmark::State& state)
{
    const auto& es = Es();
    uint64_t nPackets = 0;
    // Opening and closing the demuxer falls inside the timing, as parser creation does in
    // BM_H264EsParse.
    for (auto _ : state) nPackets += DemuxWithLibavformat("h264", es);
    state.SetBytesProcessed(int64_t(es.size() * state.iterations()));
    state.counters["frames/s"] = benchmark::Counter(double(nPackets), benchmark::Counter::kIsRate);
    state.counters["records/pass"] = double(nPackets) / double(state.iterations());
}
BENCHMARK(BM_LibavformatH264Demux);

void BM_StartCodeScan(benchmark::State& state)
{
    const auto& es = Es();
    uint64_t nCodes = 0;
    for (auto _ : state) {
        // A result at or beyond the size ends the scan. Resuming at pos + 3 steps over the three
        // bytes 00 00 01, so no code is counted twice.
        for (size_t pos = Zentro::StreamParser::FindStartCode(es.data(), es.size(), 0); pos < es.size();
             pos = Zentro::StreamParser::FindStartCode(es.data(), es.size(), pos + 3))
            ++nCodes;
    }
    // Using the count keeps the compiler from dropping the scan as dead work.
    benchmark::DoNotOptimize(nCodes);
    state.SetBytesProcessed(int64_t(es.size() * state.iterations()));
}
BENCHMARK(BM_StartCodeScan);

void BM_EsMemcpy(benchmark::State& state)
{
    const auto& es = Es();
    // Allocated outside the loop, so that only the copy is timed.
    std::vector<uint8_t> dst(es.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), es.data(), es.size());
        // Makes the compiler treat the copied bytes as observed, so the memcpy cannot be removed.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(es.size() * state.iterations()));
}
BENCHMARK(BM_EsMemcpy);

}  // namespace
