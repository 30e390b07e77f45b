#include "ClipEncoder.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "G711.h"
#include "Vorta_SimPattern.h"

#if defined(__SANITIZE_ADDRESS__)
#define VCORE_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VCORE_LSAN 1
#endif
#endif
#ifdef VCORE_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace vcore {

std::string MediaProfile::ClipKey() const
{
    std::string key = "v4-" + strCodec + "-" + std::to_string(nWidth) + "x" + std::to_string(nHeight) + "-" +
                      std::to_string(nFps) + "fps-" + std::to_string(nBitrate) + "bps-gop" + std::to_string(nGop) +
                      "-" + std::to_string(nSeconds) + "s";
    // One-slice clips keep the names they always had, so caches made before slices existed stay valid.
    if (nSlices > 1) key += "-" + std::to_string(nSlices) + "slices";
    if (nLook != 0) key += "-look" + std::to_string(nLook);
    return key;
}

namespace {

// The libavcodec free functions take the address of a pointer and clear it, hence these small
// deleters that pass their own copy.
struct CodecCtxFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// libx265 keeps a few buffers of every encoder it opens after the encoder is closed; in builds with
// the leak checker those (one set per clip, once per process) are not reported as our leaks.
struct EncoderLeakScope {
#ifdef VCORE_LSAN
    EncoderLeakScope()
    {
        // Disabling is counted per thread, so each call needs its matching enable; the destructor
        // gives it on every return path.
        __lsan_disable();
    }
    ~EncoderLeakScope()
    {
        __lsan_enable();
    }
#endif
};

// The moving background of look nLook, 0..127 before the grain: each look has a shape of its own
// (a person tells the views of a wall apart), all of them move and are busy enough that the encoder
// spends the bit rate it is given.
int Texture(int nLook, int x, int y, int n, int w, int h)
{
    switch (nLook) {
        case 1: return ((x + y + 3 * n) / 12 % 2) * 96 + (x - y) % 32;  // diagonal stripes
        case 2: {                                                       // rings from the centre
            const int dx = x - w / 2, dy = y - h / 2;
            return ((dx * dx + dy * dy) / 160 + n) % 128;
        }
        case 3: return ((x + 2 * n) / 16 % 2) * 100 + y % 28;                           // moving columns
        case 4: return ((y + n) / 16 % 2) * 100 + x % 28;                               // moving rows
        case 5: return (((x + n) / 44 + (y / 36)) % 2) * 100 + ((x ^ y) & 15);          // large squares
        case 6: return ((x + 2 * n) & (y + n)) % 128;                                   // triangles
        case 7: return (x * 128 / (w > 0 ? w : 1) + n) % 128 / 2 + ((x + y + n) & 31);  // ramp
        case 8: return ((y + std::abs(x % 64 - 32) + n) / 14 % 2) * 96 + (x + y) % 24;  // zig-zag bands
        default: return ((x + 2 * n) ^ (y + n)) % 128;                                  // checker of xor
    }
}

// A moving texture so the bit rate resembles a camera's, with the pattern on top.
void DrawPicture(AVFrame* f, int n, int fps, int nLook)
{
    const int w = f->width, h = f->height;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f->data[0] + static_cast<size_t>(y) * f->linesize[0];
        for (int x = 0; x < w; ++x) {
            // Grain like a camera sensor's, so the encoder spends the bit rate it is given.
            uint32_t h2 = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                          static_cast<uint32_t>(n) * 83492791u;
            h2 ^= h2 >> 13;
            h2 *= 0x5bd1e995u;
            row[x] = static_cast<uint8_t>(64 + Texture(nLook, x, y, n, w, h) % 128 + (h2 >> 27));
        }
    }
    uint8_t chroma[3] = {};
    VSIM_PatternChroma(static_cast<uint32_t>(n), &chroma[1], &chroma[2]);
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < h / 2; ++y)
            std::memset(f->data[p] + static_cast<size_t>(y) * f->linesize[p], chroma[p], w / 2);
    VSIM_PatternDraw(f->data[0], f->linesize[0], w, h, static_cast<uint32_t>(n), fps);
}

// Takes every packet that is ready. EAGAIN (the encoder wants more input) and EOF (fully flushed)
// are the normal ends; other errors return false.
bool Drain(AVCodecContext* ctx, AVPacket* pkt, Clip& clip)
{
    for (;;) {
        int r = avcodec_receive_packet(ctx, pkt);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        AccessUnit au;
        // The bytes are copied, because the packet is released and used again for the next one.
        au.data.assign(pkt->data, pkt->data + pkt->size);
        au.bKey = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
        clip.video.push_back(std::move(au));
        av_packet_unref(pkt);
    }
}

}  // namespace

std::shared_ptr<Clip> EncodeClip(const MediaProfile& p, std::string& strError)
{
    [[maybe_unused]] const EncoderLeakScope leakScope;
    const char* name = p.IsH265() ? "libx265" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) {
        strError = std::string("encoder ") + name + " is not available";
        return nullptr;
    }
    std::unique_ptr<AVCodecContext, CodecCtxFree> ctx(avcodec_alloc_context3(codec));
    ctx->width = p.nWidth;
    ctx->height = p.nHeight;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->time_base = AVRational{1, p.nFps};
    ctx->framerate = AVRational{p.nFps, 1};
    ctx->gop_size = p.nGop;
    ctx->max_b_frames = 0;
    ctx->bit_rate = p.nBitrate;
    ctx->rc_max_rate = p.nBitrate;
    ctx->rc_buffer_size = p.nBitrate;
    ctx->thread_count = 1;
    const std::string gop = std::to_string(p.nGop);
    if (p.IsH265()) {
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        const std::string params = "keyint=" + gop + ":min-keyint=" + gop +
                                   ":bframes=0:scenecut=0:repeat-headers=1:frame-threads=1:pools=none:log-level=error";
        av_opt_set(ctx->priv_data, "x265-params", params.c_str(), 0);
    } else {
        av_opt_set(ctx->priv_data, "preset", "veryfast", 0);
        // Several slices are coded by one slice thread each, which also deblocks each slice only within
        // itself: a decoder can then decode the slices of a picture at the same time.
        const std::string slices = p.nSlices > 1 ? "sliced-threads=1:threads=" + std::to_string(p.nSlices)
                                                 : std::string("sliced-threads=0:slices=1:threads=1");
        const std::string params =
            "keyint=" + gop + ":min-keyint=" + gop + ":bframes=0:scenecut=0:repeat-headers=1:" + slices + ":log=-1";
        av_opt_set(ctx->priv_data, "x264-params", params.c_str(), 0);
    }
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        strError = std::string("encoder ") + name + " refused the profile " + p.ClipKey();
        return nullptr;
    }
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = p.nWidth;
    frame->height = p.nHeight;
    if (av_frame_get_buffer(frame.get(), 0) < 0) {
        strError = "out of memory";
        return nullptr;
    }
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    auto clip = std::make_shared<Clip>();
    clip->nFps = p.nFps;
    const int count = p.nFps * p.nSeconds;
    for (int n = 0; n < count; ++n) {
        av_frame_make_writable(frame.get());
        DrawPicture(frame.get(), n, p.nFps, p.nLook);
        frame->pts = n;
        // Key pictures exactly every GOP, whatever the encoder would decide.
        frame->pict_type = (n % p.nGop == 0) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || !Drain(ctx.get(), pkt.get(), *clip)) {
            strError = "encoding failed";
            return nullptr;
        }
    }
    avcodec_send_frame(ctx.get(), nullptr);
    if (!Drain(ctx.get(), pkt.get(), *clip) || static_cast<int>(clip->video.size()) != count || !clip->video[0].bKey) {
        strError = "encoder gave an unexpected number of pictures";
        return nullptr;
    }
    return clip;
}

void AddClipAudio(Clip& clip, AudioCodec codec)
{
    // The clip may be a copy of another audio variant, so its old chunks go first, also when the
    // new codec is None.
    clip.audio.clear();
    if (codec == AudioCodec::None) return;
    // G.711 has one byte per sample: at 25 fps a chunk is 320 bytes.
    const int perFrame = 8000 / clip.nFps;
    double phase = 0;
    for (size_t n = 0; n < clip.video.size(); ++n) {
        std::vector<uint8_t> chunk(perFrame);
        // Rises from 400 Hz to 1360 Hz in steps of 40 Hz and starts again every 25 pictures.
        const double freq = 400.0 + 40.0 * static_cast<double>(n % 25);
        for (int i = 0; i < perFrame; ++i) {
            // The phase runs on across chunks, so the tone has no jump where one ends and the next
            // begins.
            phase += 2.0 * M_PI * freq / 8000.0;
            const auto s = static_cast<int16_t>(8000.0 * std::sin(phase));
            chunk[i] = codec == AudioCodec::ALaw ? LinearToALaw(s) : LinearToULaw(s);
        }
        clip.audio.push_back(std::move(chunk));
    }
}

}  // namespace vcore
