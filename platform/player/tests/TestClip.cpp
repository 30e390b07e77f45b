// Clip encoding: H.264 pictures that carry their frame number, and reading the number back.

#include "TestClip.h"

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace lumotest {

namespace {

// The number is drawn as 16 blocks of 16 x 16 pixels in the picture's top row, most significant first.
constexpr int kBlock = 16, kBits = 16;

// The number blocks span 16 x 16 = 256 pixels, so w must be at least 256 and h at least 16. slices
// becomes x264's thread count in Encode.
struct Size {
    int w, h;
    int slices;
};

// Paints all three planes afresh, so nothing of the previous picture remains; the caller must have
// made the frame writable. For n = 5, blocks 13 and 15 are bright and the rest dark. Bits above
// the lowest 16 are dropped, so 65536 reads back as 0.
void DrawNumber(AVFrame* f, uint32_t n)
{
    const int kW = f->width, kH = f->height;
    for (int y = 0; y < kH; ++y) {
        // The diagonal ramp stays within 64 to 127; the blocks then overwrite its top rows.
        for (int x = 0; x < kW; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>(64 + (x + y) % 64);
    }
    for (int b = 0; b < kBits; ++b) {
        uint8_t v = (n >> (kBits - 1 - b)) & 1 ? 235 : 16;
        for (int y = 0; y < kBlock; ++y) {
            std::memset(f->data[0] + y * f->linesize[0] + b * kBlock, v, kBlock);
        }
    }
    // Chroma planes are half size in both directions in 4:2:0, and 128 is neutral, so the picture
    // is grey.
    for (int p = 1; p < 3; ++p) {
        for (int y = 0; y < kH / 2; ++y) std::memset(f->data[p] + y * f->linesize[p], 128, kW / 2);
    }
}

}  // namespace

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
            // Counting samples across blocks keeps the tone continuous: a period is 16 samples, so
            // each block of 320 holds 20 whole periods.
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
    // Together with scenecut=0 below, this puts key pictures only at multiples of nGop: 0, 10, 20
    // for nGop = 10.
    ctx->gop_size = nGop;
    ctx->keyint_min = nGop;
    // Without B pictures, packets come out in display order, so seq and the picture number rise
    // together.
    ctx->max_b_frames = 0;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    // Slices come from x264's slice threads, one slice each, deblocked each within itself.
    const std::string params = "scenecut=0:qp=18:sliced-threads=1:threads=" + std::to_string(size.slices);
    av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) return out;
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = kW;
    f->height = kH;
    av_frame_get_buffer(f, 0);
    AVPacket* pkt = av_packet_alloc();
    uint32_t seq = 0, audioSeq = 0;
    int number = 0;
    // Empties the encoder of whatever is ready, possibly nothing. With bAudio, one audio block
    // follows each picture, numbered by its own counter.
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) >= 0) {
            bool key = pkt->flags & AV_PKT_FLAG_KEY;
            // Only the size bytes vary, low byte first: a width of 352 gives 0x60, 0x01.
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
            // pts counts pictures of 40 ms each. The 16-bit time wraps: picture 1638 gets 65520,
            // picture 1639 gets 24.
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
        // The encoder may still hold a reference to the last picture; drawing into the shared
        // buffer would change it.
        av_frame_make_writable(f);
        DrawNumber(f, static_cast<uint32_t>(number));
        f->pts = number;
        avcodec_send_frame(ctx, f);
        drain();
    }
    // A null frame starts the flush, and the drain after it collects pictures the encoder still
    // held back.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&ctx);
    return out;
}

}  // namespace

// Encodes each distinct clip once per process. The returned reference stays valid and can be read
// without the lock, because map entries don't move and none is erased or changed. The lock is held
// during encoding, so a second thread asking for the same clip waits and then shares it.
const std::vector<ClipFrame>& ClipSized(int nWidth, int nHeight, int nFrames, int nGop, bool bAudio, int nSlices)
{
    static std::mutex m;
    static std::map<std::tuple<int, int, int, int, bool, int>, std::vector<ClipFrame>> cache;
    std::lock_guard<std::mutex> lock(m);
    auto key = std::make_tuple(nWidth, nHeight, nFrames, nGop, bAudio, nSlices);
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, Encode(Size{nWidth, nHeight, nSlices}, nFrames, nGop, bAudio)).first;
    return it->second;
}

// The slice count comes from ClipSized's default argument.
const std::vector<ClipFrame>& Clip(int nFrames, int nGop, bool bAudio)
{
    return ClipSized(kClipWidth, kClipHeight, nFrames, nGop, bAudio);
}

// Inverse of DrawNumber, for a luma plane at the clip's original size. It samples one pixel at
// each block's centre, row 8 and columns 8, 24 up to 248, away from edges that lossy coding may
// blur.
int ReadNumber(const uint8_t* pLuma, int nStride)
{
    int n = 0;
    for (int b = 0; b < kBits; ++b) {
        int v = pLuma[(kBlock / 2) * nStride + b * kBlock + kBlock / 2];
        // 128 lies about midway between the drawn levels 16 and 235, which leaves room for coding
        // error. The first block read ends up as the highest bit.
        n = n << 1 | (v > 128 ? 1 : 0);
    }
    return n;
}

}  // namespace lumotest
