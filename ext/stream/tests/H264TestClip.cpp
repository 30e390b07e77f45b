/*
 * Makes H.264 test data: libx264, driven through libavcodec, encodes a synthetic clip into one
 * buffer per packet, and such a buffer can then be cut into the packets of a fragmenting sender.
 * The two functions share no state, but the cutter depends on the start codes in the encoder's
 * output.
 */
#include "stream/tests/H264TestClip.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>
#include <stdexcept>

std::vector<Bytes> EncodeH264(int nFrames, int nWidth, int nHeight, int nGop)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) throw std::runtime_error("libx264 missing");
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = nWidth;
    ctx->height = nHeight;
    ctx->time_base = {1, 25};
    ctx->framerate = {25, 1};
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->gop_size = nGop;
    ctx->max_b_frames = 0;
    ctx->thread_count = 1;
    av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
    av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    // Repeats SPS and PPS in the stream itself, where FragmentAccessUnit picks them out as types 7
    // and 8.
    av_opt_set(ctx->priv_data, "x264-params", "repeat-headers=1", 0);
    if (avcodec_open2(ctx, codec, nullptr) < 0) throw std::runtime_error("encoder open failed");
    AVFrame* frame = av_frame_alloc();
    frame->format = ctx->pix_fmt;
    frame->width = nWidth;
    frame->height = nHeight;
    av_frame_get_buffer(frame, 0);
    AVPacket* pkt = av_packet_alloc();
    std::vector<Bytes> out;
    auto drain = [&] {
        while (avcodec_receive_packet(ctx, pkt) == 0) {
            out.emplace_back(pkt->data, pkt->data + pkt->size);
            av_packet_unref(pkt);
        }
    };
    for (int i = 0; i < nFrames; ++i) {
        // The encoder may still hold a reference to the last picture's buffer, which must not
        // change under it.
        av_frame_make_writable(frame);
        // Rows are addressed by linesize, which may exceed the width. The gradient moves by 7 per
        // frame, so pictures differ: row 10 of frame 2 is 24.
        for (int y = 0; y < nHeight; ++y)
            std::memset(frame->data[0] + y * frame->linesize[0], (i * 7 + y) & 0xFF, nWidth);
        for (int p = 1; p < 3; ++p) {
            for (int y = 0; y < nHeight / 2; ++y) std::memset(frame->data[p] + y * frame->linesize[p], 128, nWidth / 2);
        }
        frame->pts = i;
        avcodec_send_frame(ctx, frame);
        drain();
    }
    // A null frame tells the encoder the input has ended, so the last drain gets whatever it still
    // holds.
    avcodec_send_frame(ctx, nullptr);
    drain();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<Bytes> FragmentAccessUnit(const Bytes& au, size_t nPiece)
{
    // NAL units between start codes (3- or 4-byte).
    std::vector<std::pair<size_t, size_t>> nals;
    size_t i = 0;
    size_t start = SIZE_MAX;
    while (i + 3 <= au.size()) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                // In a 4-byte start code the match begins at its second zero; the first one would
                // otherwise end up in the unit before.
                if (end > start && au[end - 1] == 0) --end;
                nals.push_back({start, end});
            }
            start = i + 3;
            i += 3;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX) nals.push_back({start, au.size()});
    std::vector<Bytes> packets;
    for (auto [b, e] : nals) {
        const uint8_t type = au[b] & 0x1F;
        if (type == 7 || type == 8) {
            packets.emplace_back(au.begin() + b, au.begin() + e);
        } else if (type == 5 || type == 1) {
            const uint8_t base = type == 5 ? 0x05 : 0x01;
            // Starts behind the unit's header byte, whose type travels in fu instead. nPiece is
            // the step and must be above 0. With 1000, a payload of 2500 bytes gives pieces of
            // 1000, 1000 and 500; for a key slice fu is 0x85, 0x05 and 0x45.
            for (size_t off = b + 1; off < e; off += nPiece) {
                const size_t n = std::min(nPiece, e - off);
                uint8_t fu = base;
                if (off == b + 1) fu |= 0x80;
                if (off + n == e) fu |= 0x40;
                // 0x7C is the FU-A indicator: type 28 with the highest reference importance,
                // whatever the slice's own header said.
                Bytes p = {0x7C, fu};
                p.insert(p.end(), au.begin() + off, au.begin() + off + n);
                packets.push_back(std::move(p));
            }
        }
    }
    return packets;
}
