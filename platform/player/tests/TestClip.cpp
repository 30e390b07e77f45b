#include "TestClip.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace lumotest {

namespace {

constexpr int kCifW = 352, kCifH = 288, kBlock = 16, kBits = 16;

struct Size {
    int w, h;
};

void DrawNumber(AVFrame* f, uint32_t n)
{
    const int kW = f->width, kH = f->height;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(64 + (x + y) % 64);
    }
    for (int b = 0; b < kBits; ++b) {
        uint8_t v = (n >> (kBits - 1 - b)) & 1 ? 235 : 16;
        for (int y = 0; y < kBlock; ++y) {
            std::memset(f->data[0] + y * f->linesize[0] + b * kBlock, v, kBlock);
        }
    }
    for (int p = 1; p < 3; ++p) {
        for (int y = 0; y < kH / 2; ++y) std::memset(f->data[p] + y * f->linesize[p], 128, kW / 2);
    }
}

}  // namespace

std::vector<uint8_t> Vovu(uint8_t kind, uint32_t seq, uint16_t ts, const std::vector<uint8_t>& ext,
                          const uint8_t* payload, size_t len, uint8_t subKind)
{
    uint32_t total = static_cast<uint32_t>(24 + ext.size() + len + 8);
    std::vector<uint8_t> v(total, 0);
    std::memcpy(v.data(), "VOVU", 4);
    v[4] = kind;
    v[5] = subKind;
    auto put32 = [&](size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    put32(8, seq);
    put32(12, total);
    // 2026-12-22 10:00:<seq/25>
    uint32_t sec = (seq / 25) % 60;
    put32(16, sec | 0u << 6 | 10u << 12 | 22u << 17 | 12u << 22 | 26u << 26);
    v[20] = static_cast<uint8_t>(ts);
    v[21] = static_cast<uint8_t>(ts >> 8);
    v[22] = static_cast<uint8_t>(ext.size());
    uint8_t sum = 0;
    for (int i = 0; i < 23; ++i) sum = static_cast<uint8_t>(sum + v[i]);
    v[23] = sum;
    if (!ext.empty()) std::memcpy(v.data() + 24, ext.data(), ext.size());
    if (len) std::memcpy(v.data() + 24 + ext.size(), payload, len);
    std::memcpy(v.data() + total - 8, "vovu", 4);
    put32(total - 4, total);
    return v;
}

namespace {

// 40 ms of a 500 Hz tone at 8 kHz as G.711 A-law, through libavcodec's encoder.
std::vector<uint8_t> ALawTone(uint32_t block)
{
    std::vector<uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_ALAW);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 8000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 1);
    AVFrame* f = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    if (avcodec_open2(ctx, codec, nullptr) >= 0) {
        f->format = AV_SAMPLE_FMT_S16;
        f->nb_samples = 320;
        av_channel_layout_default(&f->ch_layout, 1);
        f->sample_rate = 8000;
        av_frame_get_buffer(f, 0);
        int16_t* s = reinterpret_cast<int16_t*>(f->data[0]);
        for (int i = 0; i < 320; ++i) {
            int n = static_cast<int>(block) * 320 + i;
            s[i] = static_cast<int16_t>(std::lround(std::sin(2 * M_PI * 500 * n / 8000.0) * 12000));
        }
        if (avcodec_send_frame(ctx, f) >= 0 && avcodec_receive_packet(ctx, pkt) >= 0) {
            out.assign(pkt->data, pkt->data + pkt->size);
        }
    }
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<ClipFrame> Encode(Size size, int nFrames, int nGop, bool bAudio)
{
    const int kW = size.w, kH = size.h;
    std::vector<ClipFrame> out;
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = kW;
    ctx->height = kH;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, 25};
    ctx->framerate = AVRational{25, 1};
    ctx->gop_size = nGop;
    ctx->keyint_min = nGop;
    ctx->max_b_frames = 0;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    av_opt_set(ctx->priv_data, "x264-params", "scenecut=0:qp=18", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) return out;
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = kW;
    f->height = kH;
    av_frame_get_buffer(f, 0);
    AVPacket* pkt = av_packet_alloc();
    uint32_t seq = 0, audioSeq = 0;
    int number = 0;
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) >= 0) {
            bool key = pkt->flags & AV_PKT_FLAG_KEY;
            std::vector<uint8_t> ext = {0x82,
                                        1,
                                        0,
                                        0,
                                        static_cast<uint8_t>(kW),
                                        static_cast<uint8_t>(kW >> 8),
                                        static_cast<uint8_t>(kH),
                                        static_cast<uint8_t>(kH >> 8),
                                        0x81,
                                        0,
                                        8,
                                        25};
            ClipFrame c;
            c.bKey = key;
            c.nNumber = static_cast<uint32_t>(pkt->pts);
            c.vovu = Vovu(key ? 0xFD : 0xFC, seq, static_cast<uint16_t>(pkt->pts * 40), ext, pkt->data, pkt->size);
            ++seq;
            out.push_back(std::move(c));
            av_packet_unref(pkt);
            if (bAudio) {
                std::vector<uint8_t> alaw = ALawTone(audioSeq);
                std::vector<uint8_t> aext = {0x83, 1, 14, 2};
                ClipFrame a;
                a.bVideo = false;
                a.vovu = Vovu(0xF0, audioSeq, static_cast<uint16_t>(audioSeq * 40), aext, alaw.data(), alaw.size());
                ++audioSeq;
                out.push_back(std::move(a));
            }
        }
    };
    for (; number < nFrames; ++number) {
        av_frame_make_writable(f);
        DrawNumber(f, static_cast<uint32_t>(number));
        f->pts = number;
        avcodec_send_frame(ctx, f);
        drain();
    }
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return out;
}

}  // namespace

const std::vector<ClipFrame>& ClipSized(int nWidth, int nHeight, int nFrames, int nGop, bool bAudio)
{
    static std::mutex m;
    static std::map<std::tuple<int, int, int, int, bool>, std::vector<ClipFrame>> cache;
    std::lock_guard<std::mutex> lock(m);
    auto key = std::make_tuple(nWidth, nHeight, nFrames, nGop, bAudio);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, Encode(Size{nWidth, nHeight}, nFrames, nGop, bAudio)).first;
    return it->second;
}

const std::vector<ClipFrame>& Clip(int nFrames, int nGop, bool bAudio)
{
    return ClipSized(kCifW, kCifH, nFrames, nGop, bAudio);
}

namespace {

int CollectPacket(void* opaque, uint8_t* buf, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(opaque);
    out->insert(out->end(), buf, buf + size);
    return size;
}

}  // namespace

std::vector<uint8_t> Mux(const std::vector<ClipFrame>& clip, const char* szFormat)
{
    std::vector<uint8_t> out;
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, szFormat, nullptr) < 0) return out;
    AVStream* st = avformat_new_stream(oc, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_H264;
    st->codecpar->width = kCifW;
    st->codecpar->height = kCifH;
    st->time_base = AVRational{1, 90000};
    const int kIoSize = 4096;
    uint8_t* io = static_cast<uint8_t*>(av_malloc(kIoSize));
    oc->pb = avio_alloc_context(io, kIoSize, 1, &out, nullptr, &CollectPacket, nullptr);
    if (avformat_write_header(oc, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        for (const ClipFrame& c : clip) {
            if (!c.bVideo) continue;
            // The VOVU frame's payload: after the 24-byte header and the extensions, before the trailer.
            size_t start = 24 + c.vovu[22];
            pkt->data = const_cast<uint8_t*>(c.vovu.data() + start);
            pkt->size = static_cast<int>(c.vovu.size() - start - 8);
            pkt->stream_index = 0;
            pkt->pts = pkt->dts = av_rescale_q(c.nNumber, AVRational{1, 25}, st->time_base) + 90000;
            pkt->flags = c.bKey ? AV_PKT_FLAG_KEY : 0;
            av_write_frame(oc, pkt);
        }
        av_packet_free(&pkt);
        av_write_trailer(oc);
    }
    avio_flush(oc->pb);
    av_freep(&oc->pb->buffer);
    avio_context_free(&oc->pb);
    avformat_free_context(oc);
    return out;
}

std::vector<uint8_t> ImkhHeader()
{
    static const uint8_t h[40] = {'I', 'M',  'K',  'H', 1,    1,    0,    0, 2, 0,    1,
                                  0,   0x21, 0x72, 1,   0x10, 0x80, 0x3E, 0, 0, 0x80, 0x3E};
    return std::vector<uint8_t>(h, h + sizeof(h));
}

std::vector<uint8_t> VendorPs(const std::vector<ClipFrame>& clip)
{
    std::vector<uint8_t> out = ImkhHeader();
    for (const ClipFrame& c : clip) {
        if (!c.bVideo) continue;
        uint64_t t = 90000 + c.nNumber * 3600ull;  // 90 kHz
        // Pack header: system clock reference t, mux rate, no stuffing.
        const uint8_t pack[14] = {0,
                                  0,
                                  1,
                                  0xBA,
                                  static_cast<uint8_t>(0x44 | ((t >> 27) & 0x38) | ((t >> 28) & 0x03)),
                                  static_cast<uint8_t>(t >> 20),
                                  static_cast<uint8_t>(0x04 | ((t >> 12) & 0xF8) | ((t >> 13) & 0x03)),
                                  static_cast<uint8_t>(t >> 5),
                                  static_cast<uint8_t>(0x04 | ((t << 3) & 0xF8)),
                                  0x01,
                                  0x01,
                                  0x89,
                                  0xC3,
                                  0xF8};
        out.insert(out.end(), pack, pack + sizeof(pack));
        size_t start = 24 + c.vovu[22];
        const uint8_t* es = c.vovu.data() + start;
        size_t left = c.vovu.size() - start - 8;
        bool first = true;
        while (left > 0) {
            size_t n = std::min<size_t>(left, 60000);
            size_t hdr = first ? 5 : 0;  // the first PES of a picture carries its time stamp
            size_t len = 3 + hdr + n;
            const uint8_t head[9] = {0,
                                     0,
                                     1,
                                     0xE0,
                                     static_cast<uint8_t>(len >> 8),
                                     static_cast<uint8_t>(len),
                                     0x80,
                                     static_cast<uint8_t>(first ? 0x80 : 0),
                                     static_cast<uint8_t>(hdr)};
            out.insert(out.end(), head, head + sizeof(head));
            if (first) {
                const uint8_t pts[5] = {static_cast<uint8_t>(0x21 | ((t >> 29) & 0x0E)), static_cast<uint8_t>(t >> 22),
                                        static_cast<uint8_t>(((t >> 14) & 0xFE) | 1), static_cast<uint8_t>(t >> 7),
                                        static_cast<uint8_t>(((t << 1) & 0xFE) | 1)};
                out.insert(out.end(), pts, pts + sizeof(pts));
            }
            out.insert(out.end(), es, es + n);
            es += n;
            left -= n;
            first = false;
        }
    }
    return out;
}

std::vector<uint8_t> Concat(const std::vector<ClipFrame>& clip)
{
    std::vector<uint8_t> all;
    for (const ClipFrame& c : clip) all.insert(all.end(), c.vovu.begin(), c.vovu.end());
    return all;
}

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string dir = "/tmp/lumo_player_test_" + std::to_string(getpid());
    std::string mk = "mkdir -p " + dir;
    if (std::system(mk.c_str()) != 0) return "";
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

int ReadNumber(const uint8_t* pLuma, int nStride)
{
    int n = 0;
    for (int b = 0; b < kBits; ++b) {
        int v = pLuma[(kBlock / 2) * nStride + b * kBlock + kBlock / 2];
        n = n << 1 | (v > 128 ? 1 : 0);
    }
    return n;
}

std::string Run(const std::string& cmd)
{
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

bool HaveFfprobe()
{
    return std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

void Collector::Add(int v)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(v);
    }
    m_cv.notify_all();
}

bool Collector::WaitFor(size_t n)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_values.size() >= n; });
}

std::vector<int> Collector::Values()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

}  // namespace lumotest
