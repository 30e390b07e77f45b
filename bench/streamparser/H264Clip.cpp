/*
 * Draws synthetic pictures and has libx264 compress them into packets kept in memory. The encoder
 * is opened first, one frame buffer is sized from it, and EncodeFrames then alternates between two
 * lambdas: one paints picture i into that buffer, the other copies out each finished packet. A
 * missing encoder or a failed open gives an empty vector.
 */
#include "H264Clip.h"

#include "EncodeFrames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <random>

std::vector<H264Packet> EncodeH264Clip(int nFrames, int nBitRate)
{
    std::vector<H264Packet> out;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = 1920;
    ctx->height = 1080;
    ctx->time_base = {1, 25};
    ctx->framerate = {25, 1};
    ctx->gop_size = 50;
    // Without B-frames packets leave in display order, which is what lets WritePacket give each
    // one equal pts and dts.
    ctx->max_b_frames = 0;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->bit_rate = nBitRate;
    ctx->rc_max_rate = nBitRate;
    ctx->rc_buffer_size = nBitRate / 4;  // a tight buffer keeps noisy pictures at the rate
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
    av_frame_get_buffer(frame, 0);
    // The fixed seed gives the same noise, and so the same pictures, on every run.
    std::mt19937 rng(7);
    EncodeFrames(
        ctx, frame, nFrames,
        [&](AVFrame* f, int64_t i) {
            for (int plane = 0; plane < 3; ++plane) {
                // In 4:2:0 the two chroma planes have half the luma width and height.
                const int h = plane ? ctx->height / 2 : ctx->height;
                const int w = plane ? ctx->width / 2 : ctx->width;
                for (int y = 0; y < h; ++y) {
                    uint8_t* row = f->data[plane] + y * f->linesize[plane];
                    // The gradient shifts by 8 levels per picture, the XOR disturbs only its low
                    // six bits, and the cast wraps at 256.
                    for (int x = 0; x < w; ++x) row[x] = uint8_t((x + y + i * 8) ^ (rng() & 0x3F));
                }
            }
            f->pts = i;
        },
        [&](const AVPacket& p) {
            // The bytes must be copied here, since EncodeFrames unreferences the packet as soon as
            // this returns.
            out.push_back({std::vector<uint8_t>(p.data, p.data + p.size), (p.flags & AV_PKT_FLAG_KEY) != 0});
        });
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}
