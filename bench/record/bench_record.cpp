// Speed of downloads and of the converter on a 1080p 8 Mbit/s VOVU record (H.264, A-law).
//   EmulatorDelivery   the emulator's bare delivery of a download by time (counting callback)
//   DownloadByTime     the same download through the extension into a file, end to end
//   DownloadShare      the extension's own share: the download callback (parse, write, progress)
//                      fed the same bytes in the emulator's block sizes, without the emulator
//   ConverterRemux     VCONV_InputData of the stream into FLV / MP4
//   BareRemux          a libavformat loop writing the same frames into FLV / MP4
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "record/RecordService.h"
#include "Vorta_Core.h"
#include "Vorta_Ext.h"
#include "Vorta_Sim.h"
#include "VortaConverter.h"
#include "ZStreamParser.h"

namespace {

// Begin and length must agree with the record in the configuration text in P(), or the requests
// ask for a different range.
constexpr uint64_t kBegin = 1700000000;
constexpr int kSeconds = 60;

// Prefers the memory-backed /dev/shm, which keeps disk speed out of the figures, and falls back to
// /tmp when it is not writable.
std::string OutDir()
{
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// The state shared by the benchmarks, filled once by P(). At 8 Mbit/s for 60 s the stream is
// nominally 60 MB, held in memory for the whole run.
struct Platform {
    int32_t h = 0;
    std::vector<uint8_t> stream;  // the record as delivered
    bool ok = false;
};

// A relaxed counter is enough: Deliver's caller reads it after the handover of g_ended under
// g_mtx, and that provides the ordering.
std::atomic<uint64_t> g_bytes{0};
std::mutex g_mtx;
std::condition_variable g_cv;
bool g_ended = false;

int32_t Collect(int32_t, int32_t, int32_t, void*, int32_t, const uint8_t* p, int32_t n, void* u)
{
    // A block of length 0 marks the end of the stream and carries no data. It releases the wait in
    // Deliver.
    if (n == 0) {
        std::lock_guard<std::mutex> lock(g_mtx);
        g_ended = true;
        g_cv.notify_all();
        return 0;
    }
    g_bytes.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    // With a null user pointer the bytes are just counted. Otherwise they are appended without a
    // lock, as the vector's owner reads it after the end mark.
    if (u != nullptr)
        static_cast<std::vector<uint8_t>*>(u)->insert(static_cast<std::vector<uint8_t>*>(u)->end(), p, p + n);
    return 0;
}

VORTA_RECORDSTREAM_REQ ByTimeRequest()
{
    VORTA_RECORDSTREAM_REQ req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "b1080");
    req.nFlag = 1;
    req.nMode = 2;
    req.nStartTime = kBegin;
    req.nEndTime = kBegin + kSeconds;
    return req;
}

// One delivery of the record by time to a counting (or collecting) callback; false on failure.
bool Deliver(int32_t h, std::vector<uint8_t>* pOut)
{
    // Reset before the stream is opened, because callbacks may run before the open call returns. A
    // later reset could erase the end mark and leave the wait below hanging.
    g_ended = false;
    g_bytes = 0;
    const VORTA_RECORDSTREAM_REQ req = ByTimeRequest();
    int32_t seq = 0;
    if (VORTA_GetRecordStreamByTime(h, &seq, &req, &Collect, pOut, 1000) != 0) return false;
    std::unique_lock<std::mutex> lock(g_mtx);
    // The predicate also covers an end mark that arrived before this wait began.
    g_cv.wait(lock, [] { return g_ended; });
    // Unlocked before closing, so a callback that needs g_mtx cannot be held up while the close
    // call waits.
    lock.unlock();
    VORTA_CloseRecordStreamBySeq(h, seq, 1000);
    return true;
}

Platform& P()
{
    // Built on the first call and reused afterwards, including when the library reruns a benchmark
    // to find its iteration count. The benchmarks call it ahead of their timed loop, so login and
    // collection are not measured.
    static Platform p = [] {
        Platform out;
        const char* cfg = R"({"platform": {"threads": 4, "openLatencyMs": 0}, "users": [{"name": "u", "password": "p"}],
          "profiles": {"hd": {"codec": "h264", "width": 1920, "height": 1080, "fps": 25, "bitrate": 8000000,
                              "gop": 25, "seconds": 2, "audio": "alaw"}},
          "devices": [{"id": "d", "type": 1}],
          "cameras": [{"id": "b1080", "device": "d", "profile": "hd", "packaging": "vovu",
                       "records": [{"index": 1, "begin": 1700000000, "seconds": 60}]}]})";
        // Evaluated left to right: configuration, initialisation, login. The first failure returns
        // with ok still false, which the benchmarks turn into a skip.
        if (VSIM_LoadConfigText(cfg) != 0 || VORTA_Init() != 0 || VORTA_Login("127.0.0.1", 9000, "u", "p", &out.h) != 0)
            return out;
        out.ok = Deliver(out.h, &out.stream);
        return out;
    }();
    return p;
}

void EmulatorDelivery(benchmark::State& state)
{
    Platform& p = P();
    if (!p.ok) return state.SkipWithError("platform refused");
    uint64_t total = 0;
    for (auto _ : state) {
        if (!Deliver(p.h, nullptr)) return state.SkipWithError("open failed");
        // Deliver zeroes g_bytes at its start, so the value read here belongs to this round alone
        // and has to be summed.
        total += g_bytes.load();
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

void DownloadByTime(benchmark::State& state)
{
    Platform& p = P();
    if (!p.ok) return state.SkipWithError("platform refused");
    const std::string path = OutDir() + "/bench_record_dl.vovu";
    uint64_t total = 0;
    for (auto _ : state) {
        // The old file is removed off the clock, so each round starts without one.
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
        int32_t seq = 0;
        if (VORTA_DownloadRecordByTime(p.h, &seq, "b1080", 0, kBegin, kBegin + kSeconds, path.c_str(), 1000) != 0)
            return state.SkipWithError("download refused");
        for (;;) {
            // Zeroed in each pass, so counts from an earlier poll cannot be mistaken for new ones.
            VSIM_STREAM_STATS st{};
            VSIM_GetStreamStats(p.h, seq, &st);
            // The end block alone is not enough: the round ends once the stream is also reported
            // idle. With the 200 microsecond sleep between polls, the measured end can lag the
            // real one by about that much.
            if (st.nEndBlocks == 1 && VSIM_WaitStreamIdle(p.h, seq, 1000) == 0) {
                total += st.nBytes;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        VORTA_StopDownloadRecord(p.h, seq);
    }
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

void DownloadShare(benchmark::State& state)
{
    Platform& p = P();
    if (!p.ok) return state.SkipWithError("platform refused");
    const std::string path = OutDir() + "/bench_record_share.vovu";
    // A made-up key, no stream of the emulator. It is the same in each round, so the entry must be
    // removed before the next one is adopted.
    const SeqKey key{900, 1};
    uint64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The file of the last round goes outside the measurement: freeing its pages is not the download's.
        unlink(path.c_str());
        // This function keeps its own reference, which it needs to lock and release the download
        // after feeding it.
        auto info = std::make_shared<DownloadInfo>();
        info->nPDLLHandle = key.nPDLLHandle;
        info->file.SetName(path.c_str());
        info->nTotalBytes = p.stream.size();
        info->strCameraId = "b1080";
        RecordService().AdoptDownloadForTest(key, info);
        state.ResumeTiming();
        // The emulator's block sizes, deterministic.
        uint32_t r = 12345;
        for (size_t off = 0; off < p.stream.size();) {
            r = r * 1103515245u + 12345u;
            // Sizes run from 8192 to 65535, with a shorter last block. The first r is 3554416254;
            // r >> 8 is 13884438, which modulo 57344 leaves 7190, so the first block has 15382
            // bytes. The shift drops the low bits, the least random ones of such a generator, and
            // the seed restarts in each round, so all rounds see the same blocks.
            const size_t n = std::min<size_t>(p.stream.size() - off, 8192 + (r >> 8) % (65536 - 8192));
            // Called directly on the benchmark thread, so no delivery thread or waiting enters the
            // figure.
            fnMediaDataCallback(key.nPDLLHandle, key.nSeq, 2, nullptr, 0, p.stream.data() + off,
                                static_cast<int32_t>(n), &RecordService());
            off += n;
        }
        {
            // Releasing is done under the download's own mutex and on the clock, so its cost
            // belongs to the share.
            std::lock_guard<nxo::DMutex> lock(info->mtx);
            ReleaseDownload(*info, false);
        }
        total += p.stream.size();
        // The bookkeeping is off the clock, but timing must be resumed before the loop condition
        // is reached again.
        state.PauseTiming();
        RecordService().RemoveDownloadForTest(key);
        state.ResumeTiming();
    }
    unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(total));
}

void ConverterRemux(benchmark::State& state, uint32_t nFormat, const char* ext)
{
    Platform& p = P();
    if (!p.ok) return state.SkipWithError("platform refused");
    const std::string path = OutDir() + "/bench_record_conv" + ext;
    uint64_t frames = 0;
    for (auto _ : state) {
        int64_t h = 0;
        if (VCONV_Create(nFormat, path.c_str(), static_cast<uint32_t>(path.size()), &h) != 0)
            return state.SkipWithError("create failed");
        // Blocks are cut every 64 KiB regardless of frame borders, so the converter has to join
        // frames that span two blocks. The last block is just the remainder.
        for (size_t off = 0; off < p.stream.size(); off += 65536)
            VCONV_InputData(h, p.stream.data() + off,
                            static_cast<uint32_t>(std::min<size_t>(65536, p.stream.size() - off)));
        VCONV_Stop(h);
        // Counts are read after Stop, when no more input can follow, and before Destroy ends the
        // handle's life. The rate uses the video count alone, as BareRemux does, so the two
        // compare directly.
        uint64_t v = 0, a = 0;
        VCONV_GetCounts(h, &v, &a);
        frames += v;
        VCONV_Destroy(h);
    }
    unlink(path.c_str());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(p.stream.size() * state.iterations()));
}

// Owns a copy of the payload, so the packets outlive the parser they were taken from.
struct Packet {
    bool bVideo;
    bool bKey;
    std::vector<uint8_t> data;
};

// The frames the converter writes, taken out once: from the first key frame on.
const std::vector<Packet>& Frames()
{
    // Parsed once and cached, which keeps parsing out of BareRemux's timed loop.
    static const std::vector<Packet> frames = [] {
        std::vector<Packet> out;
        const std::vector<uint8_t>& s = P().stream;
        const int h = ZSP_CreateParser(0x100000);
        bool bKey = false;
        for (size_t off = 0; off < s.size(); off += 65536) {
            ZSP_InputData(h, s.data() + off, static_cast<uint32_t>(std::min<size_t>(65536, s.size() - off)));
            ZSP_FRAME f;
            // One block can complete several frames, so the parser is drained before the next
            // block goes in.
            while (ZSP_GetFrame(h, &f) == 0) {
                if (f.pFrameData == nullptr || (f.nFrameType != ZSP_FRAME_VIDEO && f.nFrameType != ZSP_FRAME_AUDIO))
                    continue;
                const bool video = f.nFrameType == ZSP_FRAME_VIDEO;
                // The flag is set before it is tested, so the key frame itself is kept while audio
                // and video ahead of it are dropped. That makes the first packet a key frame,
                // which ParamSets relies on.
                if (video && f.nFrameSubType == ZSP_VIDEO_I) bKey = true;
                if (!bKey) continue;
                // nFrameLen counts from the start of the frame, header included, so the payload is
                // the range from nHeaderLen to nFrameLen.
                out.push_back(Packet{video, video && f.nFrameSubType == ZSP_VIDEO_I,
                                     std::vector<uint8_t>(f.pFrameData + f.nHeaderLen, f.pFrameData + f.nFrameLen)});
            }
        }
        ZSP_DestroyParser(h);
        return out;
    }();
    return frames;
}

// Parameter sets of the first key frame (Annex B), the codec record the muxers build avcC from.
std::vector<uint8_t> ParamSets(const Packet& key)
{
    std::vector<uint8_t> out;
    const auto& d = key.data;
    // The bound i + 4 < size keeps the read of the type byte at i + 3 inside the data.
    for (size_t i = 0; i + 4 < d.size();) {
        // Matches the three-byte start code. A four-byte one is found one step later, after its
        // leading zero has been skipped.
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            const int type = d[i + 3] & 0x1F;
            size_t j = i + 3;
            // Moves j to the next start code of either length. In 00 00 00 01 67 AA 00 00 00 01 68
            // BB the first unit is found at i = 1, j stops at 6, and 67 AA is taken as type 7.
            while (j + 3 <= d.size() && !(d[j] == 0 && d[j + 1] == 0 &&
                                          (d[j + 2] == 1 || (d[j + 2] == 0 && j + 3 < d.size() && d[j + 3] == 1))))
                ++j;
            // With fewer than three bytes left no start code can follow, so the last unit runs to
            // the end. In the same example 68 BB, type 8, is taken this way.
            if (j + 3 > d.size()) j = d.size();
            // In H.264, type 7 is a sequence parameter set and type 8 a picture parameter set.
            // Other units are skipped, and the result is empty if neither occurs.
            if (type == 7 || type == 8) {
                static const uint8_t sc[4] = {0, 0, 0, 1};
                out.insert(out.end(), sc, sc + 4);
                out.insert(out.end(), d.begin() + static_cast<long>(i + 3), d.begin() + static_cast<long>(j));
            }
            i = j;
        } else {
            ++i;
        }
    }
    return out;
}

void BareRemux(benchmark::State& state, const char* muxer, const char* ext)
{
    const std::vector<Packet>& frames = Frames();
    if (frames.empty()) return state.SkipWithError("no frames");
    const std::string path = OutDir() + "/bench_record_bare" + ext;
    const std::vector<uint8_t> ps = ParamSets(frames.front());
    // A-law goes into the FLV file only. For MP4 no audio stream is made, as stays null, and the
    // audio packets are passed over below.
    const bool bAudio = std::strcmp(muxer, "flv") == 0;
    uint64_t nFrames = 0;
    for (auto _ : state) {
        AVFormatContext* oc = nullptr;
        avformat_alloc_output_context2(&oc, nullptr, muxer, path.c_str());
        AVStream* vs = avformat_new_stream(oc, nullptr);
        vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        vs->codecpar->codec_id = AV_CODEC_ID_H264;
        vs->codecpar->width = 1920;
        vs->codecpar->height = 1080;
        // Must come from the av_malloc family, because avformat_free_context frees it along with
        // the stream. The zeroed padding is required by libavcodec and is not counted in
        // extradata_size.
        vs->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(ps.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(vs->codecpar->extradata, ps.data(), ps.size());
        vs->codecpar->extradata_size = static_cast<int>(ps.size());
        vs->time_base = AVRational{1, 25};
        AVStream* as = nullptr;
        if (bAudio) {
            as = avformat_new_stream(oc, nullptr);
            as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
            as->codecpar->codec_id = AV_CODEC_ID_PCM_ALAW;
            as->codecpar->sample_rate = 8000;
            av_channel_layout_default(&as->codecpar->ch_layout, 1);
            as->time_base = AVRational{1, 8000};
        }
        avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE);
        AVDictionary* opts = nullptr;
        // Fragmented output: the index is written empty at the start and each key frame opens a
        // new fragment, so there is no large index to build at the end.
        if (std::strcmp(muxer, "mp4") == 0)
            av_dict_set(&opts, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        const int r = avformat_write_header(oc, &opts);
        // avformat_write_header leaves the options it did not use in the dictionary, so it still
        // has to be freed.
        av_dict_free(&opts);
        if (r < 0) return state.SkipWithError("header refused");
        AVPacket* pkt = av_packet_alloc();
        int64_t v = 0, a = 0;
        for (const Packet& f : frames) {
            if (!f.bVideo && as == nullptr) continue;
            // The one AVPacket is reused, with a new buffer for each frame. av_write_frame does
            // not take that buffer over, so the unref below releases it.
            av_new_packet(pkt, static_cast<int>(f.data.size()));
            std::memcpy(pkt->data, f.data.data(), f.data.size());
            AVRational tb;
            if (f.bVideo) {
                pkt->stream_index = vs->index;
                // Timestamps count frames in units of 1/25 s, so frame 50 is at 2 s. Equal pts and
                // dts mean that no frame is reordered.
                pkt->pts = pkt->dts = v++;
                pkt->duration = 1;
                tb = AVRational{1, 25};
                if (f.bKey) pkt->flags |= AV_PKT_FLAG_KEY;
            } else {
                pkt->stream_index = as->index;
                pkt->pts = pkt->dts = a;
                // Mono A-law has one byte per sample, so the byte count is also the duration: 320
                // bytes at 8000 Hz last 40 ms and move a on by 320.
                pkt->duration = static_cast<int64_t>(f.data.size());
                a += static_cast<int64_t>(f.data.size());
                tb = AVRational{1, 8000};
            }
            // The muxer may replace the time base asked for when it writes the header. FLV uses
            // milliseconds, so video frame 3 becomes 120.
            av_packet_rescale_ts(pkt, tb, oc->streams[pkt->stream_index]->time_base);
            av_write_frame(oc, pkt);
            av_packet_unref(pkt);
            // Pushes the buffered bytes out at each key frame, once a second with 25 frames per
            // group.
            if (f.bVideo && f.bKey) avio_flush(oc->pb);
        }
        // The trailer still writes through pb, so closing comes after it. Freeing the context does
        // not close pb, hence the separate call before it.
        av_write_trailer(oc);
        av_packet_free(&pkt);
        avio_closep(&oc->pb);
        avformat_free_context(oc);
        nFrames += static_cast<uint64_t>(v);
    }
    unlink(path.c_str());
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(nFrames), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(P().stream.size() * state.iterations()));
}

}  // namespace

// Wall time is used because the delivery wait is spent blocked, which the CPU time of the
// benchmark thread would not show.
BENCHMARK(EmulatorDelivery)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(DownloadByTime)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(DownloadShare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// Converter and bare loop are registered in pairs per format, so each figure stands next to the
// one it is compared with.
BENCHMARK_CAPTURE(ConverterRemux, flv, VCONV_FORMAT_FLV, ".flv")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1);
BENCHMARK_CAPTURE(BareRemux, flv, "flv", ".flv")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK_CAPTURE(ConverterRemux, mp4, VCONV_FORMAT_MP4, ".mp4")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1);
BENCHMARK_CAPTURE(BareRemux, mp4, "mp4", ".mp4")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);

BENCHMARK_MAIN();
