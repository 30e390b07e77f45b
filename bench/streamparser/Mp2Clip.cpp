/*
 * Synthesises a stereo tone and encodes it as MPEG audio layer 2, one vector per encoded packet.
 * The requested time is turned into a whole number of encoder frames, which EncodeFrames fills and
 * collects through the two lambdas. The result is empty if the encoder is missing or does not
 * open.
 */
#include "Mp2Clip.h"

#include "EncodeFrames.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>

std::vector<std::vector<uint8_t>> EncodeMp2Clip(int nMillis, int nBitRate)
{
    std::vector<std::vector<uint8_t>> out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MP2);
    if (!codec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = kMp2SampleRate;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    ctx->bit_rate = nBitRate;
    ctx->time_base = {1, kMp2SampleRate};
    av_channel_layout_default(&ctx->ch_layout, 2);
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = ctx->sample_fmt;
    // The encoder sets frame_size while opening, so the buffer can only be sized after
    // avcodec_open2.
    frame->nb_samples = ctx->frame_size;
    frame->sample_rate = ctx->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame, 0);
    const int64_t nSamples = int64_t(nMillis) * kMp2SampleRate / 1000;
    // Rounds up so that the sound is never shorter than asked: 10000 ms is 480000 samples, or
    // 416.7 frames of 1152, giving 417.
    const int64_t nFrames = (nSamples + ctx->frame_size - 1) / ctx->frame_size;
    EncodeFrames(
        ctx, frame, nFrames,
        [&](AVFrame* f, int64_t k) {
            const int64_t nDone = k * ctx->frame_size;
            // A rising tone, so that the encoder has real sound to spend its bits on.
            auto* pcm = reinterpret_cast<int16_t*>(f->data[0]);
            for (int i = 0; i < ctx->frame_size; ++i) {
                const double t = double(nDone + i) / kMp2SampleRate;
                // The pitch is the derivative of the phase, 220 + 80t Hz, so it climbs from 220 Hz
                // to 1020 Hz after ten seconds.
                const auto v = int16_t(12000 * std::sin(2 * M_PI * (220 + 40 * t) * t));
                pcm[2 * i] = pcm[2 * i + 1] = v;
            }
            // With a time base of one sample, the pts is simply the count of samples before this
            // frame.
            f->pts = nDone;
        },
        [&](const AVPacket& p) { out.emplace_back(p.data, p.data + p.size); });
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}
