#include "Mp2Clip.h"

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
    frame->nb_samples = ctx->frame_size;
    frame->sample_rate = ctx->sample_rate;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame, 0);
    AVPacket* pkt = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            out.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    };
    const int64_t nSamples = int64_t(nMillis) * kMp2SampleRate / 1000;
    for (int64_t nDone = 0; nDone < nSamples; nDone += ctx->frame_size) {
        av_frame_make_writable(frame);
        // A rising tone, so that the encoder has real sound to spend its bits on.
        auto* pcm = reinterpret_cast<int16_t*>(frame->data[0]);
        for (int i = 0; i < ctx->frame_size; ++i) {
            const double t = double(nDone + i) / kMp2SampleRate;
            const auto v = int16_t(12000 * std::sin(2 * M_PI * (220 + 40 * t) * t));
            pcm[2 * i] = pcm[2 * i + 1] = v;
        }
        frame->pts = nDone;
        avcodec_send_frame(ctx, frame);
        drain();
    }
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}
