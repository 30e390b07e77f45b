#include "VideoDecoder.h"

#include <cstdlib>

#include <ZStreamParser.h>

namespace lumo {

AVCodecID VideoCodecOf(uint32_t nEncode)
{
    switch (nEncode) {
        case ZSP_ENC_H264: return AV_CODEC_ID_H264;
        case ZSP_ENC_H265: return AV_CODEC_ID_HEVC;
        case ZSP_ENC_MPEG4: return AV_CODEC_ID_MPEG4;
        case ZSP_ENC_MPEG2: return AV_CODEC_ID_MPEG2VIDEO;
        case ZSP_ENC_JPEG: return AV_CODEC_ID_MJPEG;
        // Streams that name no codec are H.264 in practice (the cameras' default).
        case ZSP_ENC_UNKNOWN: return AV_CODEC_ID_H264;
        default: return AV_CODEC_ID_NONE;
    }
}

int VideoDecoder::ThreadCount()
{
    const char* s = std::getenv("VORTA_DECODE_THREADS");
    int n = s ? std::atoi(s) : 1;
    return n >= 1 && n <= 16 ? n : 1;
}

VideoDecoder::~VideoDecoder()
{
    avcodec_free_context(&m_ctx);
    av_packet_free(&m_pkt);
}

bool VideoDecoder::Open(uint32_t nEncode)
{
    avcodec_free_context(&m_ctx);
    m_nEncode = nEncode;
    AVCodecID id = VideoCodecOf(nEncode);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) return false;
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx) return false;
    m_ctx->thread_count = ThreadCount();
    m_ctx->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        avcodec_free_context(&m_ctx);
        return false;
    }
    if (!m_pkt) m_pkt = av_packet_alloc();
    m_bNeedKey = true;
    return m_pkt != nullptr;
}

void VideoDecoder::Receive(std::vector<PicturePtr>& out)
{
    for (;;) {
        PicturePtr pic(av_frame_alloc());
        if (!pic || avcodec_receive_frame(m_ctx, pic.get()) < 0) return;
        out.push_back(std::move(pic));
    }
}

void VideoDecoder::Decode(const MediaFrame& f, std::vector<PicturePtr>& out)
{
    if (f.data.empty()) return;
    if (!m_ctx || f.nEncode != m_nEncode) {
        if (!Open(f.nEncode)) return;
    }
    // After a loss or at the start, P frames would decode into grey smears: wait for a key frame.
    if (f.bAfterLoss) m_bNeedKey = true;
    if (m_bNeedKey && !f.IsKey()) return;
    m_bNeedKey = false;
    auto send = [&] {
        m_pkt->data = const_cast<uint8_t*>(f.data.data());
        m_pkt->size = static_cast<int>(f.data.size());
        m_pkt->pts = f.nTimeMs;
        m_pkt->flags = f.IsKey() ? AV_PKT_FLAG_KEY : 0;
        int r = avcodec_send_packet(m_ctx, m_pkt);
        av_packet_unref(m_pkt);
        return r;
    };
    // A decoder whose output is full takes the packet once its pictures are out.
    if (send() == AVERROR(EAGAIN)) {
        Receive(out);
        send();
    }
    Receive(out);
}

void VideoDecoder::Drain(std::vector<PicturePtr>& out)
{
    if (!m_ctx) return;
    avcodec_send_packet(m_ctx, nullptr);
    Receive(out);
    avcodec_flush_buffers(m_ctx);
    m_bNeedKey = true;
}

void VideoDecoder::Reset()
{
    if (m_ctx) avcodec_flush_buffers(m_ctx);
    m_bNeedKey = true;
}

}  // namespace lumo
