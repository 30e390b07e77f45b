#include "VideoDecoder.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <ZStreamParser.h>

namespace lumo {

namespace {

// Cameras cut large pictures into up to 8 slices; more threads than slices would only wait.
constexpr int kMaxSliceThreads = 8;

}  // namespace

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

int VideoDecoder::ThreadCount(uint32_t nWidth, uint32_t nHeight)
{
    if (const char* s = std::getenv("VORTA_DECODE_THREADS")) {
        const int n = std::atoi(s);
        return n >= 1 && n <= 16 ? n : 1;
    }
    // A small picture decodes in a few milliseconds on one thread; a player per stream, hundreds of streams,
    // must not each hold idle threads for it.
    if (static_cast<uint64_t>(nWidth) * nHeight < 1280u * 720u) return 1;
    static const int cores = [] {
        cpu_set_t set;
        const int n = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
        return n > 0 ? n : static_cast<int>(std::thread::hardware_concurrency());
    }();
    return std::clamp(cores, 1, kMaxSliceThreads);
}

VideoDecoder::~VideoDecoder()
{
    avcodec_free_context(&m_ctx);
    av_packet_free(&m_pkt);
}

bool VideoDecoder::Open(uint32_t nEncode, int nThreads)
{
    avcodec_free_context(&m_ctx);
    ++m_nGeneration;
    m_nEncode = nEncode;
    m_nThreads = nThreads;
    AVCodecID id = VideoCodecOf(nEncode);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!codec) return false;
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx) return false;
    // Slice threads decode the slices of one picture at the same time and add no delay; frame threads
    // would hold pictures back and are never used.
    m_ctx->thread_count = nThreads;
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

bool VideoDecoder::Decode(const MediaFrame& f, std::vector<PicturePtr>& out)
{
    if (f.data.empty()) return false;
    // After a loss or at the start, P frames would decode into grey smears: wait for a key frame.
    if (f.bAfterLoss) m_bNeedKey = true;
    // The thread count follows the picture size the stream states. A decoder opened before the size was
    // known (frames that state none) is opened again where decoding starts anew, at a key frame.
    const bool bOpen = !m_ctx || f.nEncode != m_nEncode;
    const bool bStart = m_bNeedKey && f.IsKey() && (f.nWidth || f.nHeight);
    if (bOpen || bStart) {
        const int threads = ThreadCount(f.nWidth, f.nHeight);
        if ((bOpen || threads != m_nThreads) && !Open(f.nEncode, threads)) return false;
    }
    if (m_bNeedKey && !f.IsKey()) return false;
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
    int r = send();
    if (r == AVERROR(EAGAIN)) {
        Receive(out);
        r = send();
    }
    Receive(out);
    return r >= 0;
}

void VideoDecoder::Drain(std::vector<PicturePtr>& out)
{
    if (!m_ctx) return;
    avcodec_send_packet(m_ctx, nullptr);
    Receive(out);
    avcodec_flush_buffers(m_ctx);
    m_bNeedKey = true;
    ++m_nGeneration;
}

void VideoDecoder::Reset()
{
    if (m_ctx) avcodec_flush_buffers(m_ctx);
    m_bNeedKey = true;
    ++m_nGeneration;
}

}  // namespace lumo
