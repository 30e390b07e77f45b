/*
 * Gathers 16-bit samples as floats until a whole encoder frame is there, sends it to libavcodec
 * and hands each packet that comes back to the caller's sink. Encode does nothing until Open has
 * succeeded. Both use one context, frame and packet, reused from call to call until Close frees
 * them; leftover samples wait for the next Encode.
 */
#include "voice/AacTalkEncoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {
// 32 kbit/s carries speech at talk rates.
constexpr int64_t kBitRate = 32000;
}  // namespace

AacTalkEncoder::~AacTalkEncoder()
{
    Close();
}

void AacTalkEncoder::Close()
{
    // The free functions accept null and reset the pointer, so Close works on a half-opened
    // encoder and twice in a row.
    avcodec_free_context(&m_ctx);
    av_frame_free(&m_frame);
    av_packet_free(&m_pkt);
    m_nSampleRate = 0;
    m_pending.clear();
    m_nPts = 0;
}

bool AacTalkEncoder::Open(int32_t nSampleRate)
{
    if (m_ctx && nSampleRate == m_nSampleRate) return true;
    Close();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec || nSampleRate <= 0) return false;
    m_ctx = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_pkt = av_packet_alloc();
    if (!m_ctx || !m_frame || !m_pkt) {
        Close();
        return false;
    }
    m_ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_ctx->sample_rate = nSampleRate;
    m_ctx->bit_rate = kBitRate;
    m_ctx->time_base = {1, nSampleRate};
    av_channel_layout_default(&m_ctx->ch_layout, 1);
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        Close();
        return false;
    }
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    // frame_size is set by avcodec_open2, so the frame is shaped only after it.
    m_frame->nb_samples = m_ctx->frame_size;
    av_channel_layout_copy(&m_frame->ch_layout, &m_ctx->ch_layout);
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        Close();
        return false;
    }
    m_nSampleRate = nSampleRate;
    return true;
}

size_t AacTalkEncoder::Drain(const std::function<void(const uint8_t*, size_t)>& sink)
{
    size_t n = 0;
    while (avcodec_receive_packet(m_ctx, m_pkt) == 0) {
        // The data is valid only during the sink call; the unref below releases it.
        sink(m_pkt->data, static_cast<size_t>(m_pkt->size));
        av_packet_unref(m_pkt);
        ++n;
    }
    return n;
}

size_t AacTalkEncoder::Encode(const int16_t* pSamples, size_t nSamples,
                              const std::function<void(const uint8_t*, size_t)>& sink)
{
    if (!m_ctx || !pSamples) return 0;
    for (size_t i = 0; i < nSamples; ++i) m_pending.push_back(static_cast<float>(pSamples[i]) / 32768.0f);
    const size_t frameSize = static_cast<size_t>(m_ctx->frame_size);
    size_t frames = 0;
    size_t used = 0;
    // With frames of 1024, 2500 pending samples give two rounds: used ends at 2048 and 452 samples
    // stay.
    while (m_pending.size() - used >= frameSize) {
        // The encoder may still hold the last frame's buffer; this gives a fresh one rather than
        // overwriting it.
        if (av_frame_make_writable(m_frame) < 0) break;
        auto* dst = reinterpret_cast<float*>(m_frame->data[0]);
        std::copy(m_pending.begin() + static_cast<std::ptrdiff_t>(used),
                  m_pending.begin() + static_cast<std::ptrdiff_t>(used + frameSize), dst);
        used += frameSize;
        m_frame->pts = m_nPts;
        m_nPts += static_cast<int64_t>(frameSize);
        if (avcodec_send_frame(m_ctx, m_frame) < 0) break;
        frames += Drain(sink);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
    return frames;
}
