// VideoDecoder: libavcodec decoding of one stream's video frames into pictures.

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "MediaFrame.h"

namespace lumo {

// An owned reference to a decoded picture.
struct FrameDeleter {
    void operator()(AVFrame* p) const { av_frame_free(&p); }
};
using PicturePtr = std::unique_ptr<AVFrame, FrameDeleter>;

class VideoDecoder {
public:
    VideoDecoder() = default;
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Decodes one frame; appends the pictures that come out, in presentation order (none while the
    // decoder still waits for a key frame or reorders), each with the frame's nTimeMs as its pts. True
    // when the decoder took the frame (its picture comes out now or later); false when it was left out
    // (no key frame yet, no decoder for the codec, refused). A codec change reopens the decoder.
    bool Decode(const MediaFrame& f, std::vector<PicturePtr>& out);
    // Hands out the pictures the decoder still holds and readies it for a new run.
    void Drain(std::vector<PicturePtr>& out);
    void Reset();
    // Changes whenever the pictures of frames taken before can no longer come out (drain, reset, reopen).
    uint64_t Generation() const { return m_nGeneration; }

    // Slice threads for pictures of nWidth x nHeight (0 x 0: not stated): VORTA_DECODE_THREADS when set;
    // else one below 1280 x 720, and from that size the cores this process may run on, at most 8.
    static int ThreadCount(uint32_t nWidth, uint32_t nHeight);
    // The threads the open decoder runs with (0 while none is open).
    int Threads() const { return m_ctx ? m_ctx->thread_count : 0; }

private:
    bool Open(uint32_t nEncode, int nThreads);
    void Receive(std::vector<PicturePtr>& out);

    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_pkt = nullptr;
    uint32_t m_nEncode = 0xFFFFFFFFu;
    int m_nThreads = 1;
    bool m_bNeedKey = true;
    uint64_t m_nGeneration = 0;
};

// Codec of a parser encode type for video; AV_CODEC_ID_NONE when the player cannot decode it.
AVCodecID VideoCodecOf(uint32_t nEncode);

}  // namespace lumo
