/*
 * Turns compressed audio frames into interleaved 16-bit PCM through libavcodec. Decode picks a
 * codec id for each frame, opens a decoder when none is open or the id changes, then sends the
 * frame's bytes and collects the samples that come out. The codec context lives across calls, so
 * frames must arrive in stream order. One packet and one frame object are allocated on first use
 * and reused.
 */
#include "AudioDecoder.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <ZStreamParser.h>

namespace lumo {

int AudioCodecOf(const MediaFrame& f)
{
    // The systems stream types 0x90/0x91 carry G.711 A-law and u-law.
    const std::vector<uint8_t>& d = f.data;
    // The mask tests the sync bits and the two layer bits, which are 0 in ADTS: 0xF1 & 0xF6 gives
    // 0xF0 and matches, while an MP3 header's 0xFB gives 0xF2 and does not. Seven bytes is the
    // shortest ADTS header.
    if (d.size() >= 7 && d[0] == 0xFF && (d[1] & 0xF6) == 0xF0) return AV_CODEC_ID_AAC;
    switch (f.nEncode) {
        case ZSP_ENC_AUDIO_144: return AV_CODEC_ID_PCM_ALAW;
        case ZSP_ENC_AUDIO_145: return AV_CODEC_ID_PCM_MULAW;
        case ZSP_ENC_MPEG_AUDIO: return AV_CODEC_ID_MP3;
        case ZSP_ENC_AC3: return AV_CODEC_ID_AC3;
        case ZSP_ENC_EAC3: return AV_CODEC_ID_EAC3;
        // Each frame states its sample size, rate and channels in its 3-byte header.
        case ZSP_ENC_LPCM: return AV_CODEC_ID_PCM_DVD;
        default: return AV_CODEC_ID_NONE;
    }
}

namespace {

int16_t ToS16(float v)
{
    // Without the clamp, 1.2 would scale to 39320 and not fit in 16 bits.
    v = std::clamp(v, -1.0f, 1.0f);
    return static_cast<int16_t>(std::lround(v * 32767.0f));
}

}  // namespace

AudioDecoder::~AudioDecoder()
{
    avcodec_free_context(&m_ctx);
    av_packet_free(&m_pkt);
    av_frame_free(&m_frame);
}

bool AudioDecoder::Open(int codecId, const MediaFrame& f)
{
    avcodec_free_context(&m_ctx);
    m_nCodec = codecId;
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (!codec) return false;
    m_ctx = avcodec_alloc_context3(codec);
    if (!m_ctx) return false;
    int channels = f.nChannels >= 1 && f.nChannels <= 8 ? static_cast<int>(f.nChannels) : 1;
    // Out-of-range stream values fall back to 8000 Hz and, above, one channel.
    m_ctx->sample_rate = f.nSampleRate >= 4000 && f.nSampleRate <= 192000 ? static_cast<int>(f.nSampleRate) : 8000;
    av_channel_layout_default(&m_ctx->ch_layout, channels);
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        avcodec_free_context(&m_ctx);
        return false;
    }
    if (!m_pkt) m_pkt = av_packet_alloc();
    if (!m_frame) m_frame = av_frame_alloc();
    return m_pkt && m_frame;
}

bool AudioDecoder::Decode(const MediaFrame& f, PcmBlock& out)
{
    out.samples.clear();
    int id = AudioCodecOf(f);
    if (id == AV_CODEC_ID_NONE || f.data.empty()) return false;
    if (!m_ctx || m_nCodec != id) {
        if (!Open(id, f)) return false;
    }
    m_pkt->data = const_cast<uint8_t*>(f.data.data());
    m_pkt->size = static_cast<int>(f.data.size());
    int r = avcodec_send_packet(m_ctx, m_pkt);
    // The packet only borrows the bytes of f and owns no buffer, so this resets its fields and
    // frees no frame data.
    av_packet_unref(m_pkt);
    if (r < 0 && r != AVERROR(EAGAIN)) return false;
    // One packet may yield no frame or several; each is appended after the samples already in out.
    while (avcodec_receive_frame(m_ctx, m_frame) >= 0) {
        int ch = m_frame->ch_layout.nb_channels, n = m_frame->nb_samples;
        out.nChannels = ch;
        out.nSampleRate = m_frame->sample_rate;
        size_t base = out.samples.size();
        out.samples.resize(base + static_cast<size_t>(n) * ch);
        int16_t* d = out.samples.data() + base;
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < ch; ++c) {
                int16_t v = 0;
                switch (m_frame->format) {
                    case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(m_frame->data[0])[i * ch + c]; break;
                    // Planar formats keep one plane per channel, so c picks the plane; packed ones
                    // interleave in data[0].
                    case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t*>(m_frame->data[c])[i]; break;
                    case AV_SAMPLE_FMT_FLT:
                        v = ToS16(reinterpret_cast<const float*>(m_frame->data[0])[i * ch + c]);
                        break;
                    case AV_SAMPLE_FMT_FLTP: v = ToS16(reinterpret_cast<const float*>(m_frame->data[c])[i]); break;
                    case AV_SAMPLE_FMT_S32:
                        // Keeps the upper half: 0x12345678 becomes 0x1234.
                        v = static_cast<int16_t>(reinterpret_cast<const int32_t*>(m_frame->data[0])[i * ch + c] >> 16);
                        break;
                    case AV_SAMPLE_FMT_S32P:
                        v = static_cast<int16_t>(reinterpret_cast<const int32_t*>(m_frame->data[c])[i] >> 16);
                        break;
                    // An unhandled sample format yields zeros of the same length.
                    default: break;
                }
                d[static_cast<size_t>(i) * ch + c] = v;
            }
        }
        av_frame_unref(m_frame);
    }
    return !out.samples.empty();
}

}  // namespace lumo
