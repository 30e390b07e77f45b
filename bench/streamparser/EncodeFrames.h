// Runs an opened libavcodec encoder over generated frames: the loop the benchmark clips share.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

// fill(frame, i) writes frame i (and its pts) into the writable frame; take(packet) receives every
// packet in output order, the encoder's flush included.
template <class Fill, class Take>
void EncodeFrames(AVCodecContext* ctx, AVFrame* frame, int64_t nFrames, Fill fill, Take take)
{
    AVPacket* pkt = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            take(*pkt);
            av_packet_unref(pkt);
        }
    };
    for (int64_t i = 0; i < nFrames; ++i) {
        av_frame_make_writable(frame);
        fill(frame, i);
        avcodec_send_frame(ctx, frame);
        drain();
    }
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
}
