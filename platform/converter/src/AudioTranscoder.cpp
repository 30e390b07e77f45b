/*
 * Passes sound through a chain of decoder, resampler, sample FIFO and AAC encoder, and hands
 * finished packets to a callback. Open must succeed before sound is fed in, and Flush comes last
 * because it ends the encoder's stream. Encode takes one source frame and fills the FIFO,
 * EncodeFrom cuts the FIFO into frames of the encoder's size, and Drain delivers what the encoder
 * has ready. One packet object serves both decoder input and encoder output, and there is no lock
 * here, so calls on one object must not overlap.
 */
#include "AudioTranscoder.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace vconv {

namespace {

// AAC is written at 48 kHz whatever the source's rate: the 1024 samples that prime the encoder are
// then 21 ms (at 8 kHz they would be 128 ms of sound behind the pictures in an MP4 file, which has
// no room for an edit list when its header comes first).
constexpr int kAacRate = 48000;
constexpr int64_t kAacBitRatePerChannel = 64000;

}  // namespace

// Open releases nothing when it fails halfway; whatever it had allocated is freed here, the free
// functions accepting members that are still null.
AudioTranscoder::~AudioTranscoder()
{
    avcodec_free_context(&m_dec);
    avcodec_free_context(&m_enc);
    swr_free(&m_swr);
    if (m_fifo != nullptr) av_audio_fifo_free(m_fifo);
    av_frame_free(&m_in);
    av_frame_free(&m_out);
    av_packet_free(&m_pkt);
}

bool AudioTranscoder::Open(AVCodecID source, int nSampleRate, int nChannels, bool bGlobalHeader)
{
    const AVCodec* dec = avcodec_find_decoder(source);
    const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (dec == nullptr || enc == nullptr || nSampleRate <= 0 || nChannels <= 0 || nChannels > 8) return false;
    m_dec = avcodec_alloc_context3(dec);
    m_enc = avcodec_alloc_context3(enc);
    m_in = av_frame_alloc();
    m_out = av_frame_alloc();
    m_pkt = av_packet_alloc();
    if (m_dec == nullptr || m_enc == nullptr || m_in == nullptr || m_out == nullptr || m_pkt == nullptr) return false;
    // G.711 carries no header, so its decoder learns rate and channels only from here, before it
    // is opened.
    m_dec->sample_rate = nSampleRate;
    av_channel_layout_default(&m_dec->ch_layout, nChannels);
    if (avcodec_open2(m_dec, dec, nullptr) < 0) return false;

    // Planar float has one plane per channel, hence the plane arrays in Encode and Flush.
    m_enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_enc->sample_rate = kAacRate;
    av_channel_layout_default(&m_enc->ch_layout, nChannels);
    m_enc->bit_rate = kAacBitRatePerChannel * nChannels;
    // One tick is one sample, so time stamps can be plain sample counts.
    m_enc->time_base = AVRational{1, m_enc->sample_rate};
    if (bGlobalHeader) m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The fast coder: camera sound is speech and noise, and a download converts many times faster
    // than real time.
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "aac_coder", "fast", 0);
    const int opened = avcodec_open2(m_enc, enc, &opts);
    // Opening leaves unused options in the dictionary, so it is freed whether or not the encoder
    // opened.
    av_dict_free(&opts);
    if (opened < 0) return false;
    m_fifo = av_audio_fifo_alloc(m_enc->sample_fmt, nChannels, m_enc->frame_size > 0 ? m_enc->frame_size : 1024);
    return m_fifo != nullptr;
}

bool AudioTranscoder::FillParameters(AVCodecParameters* par) const
{
    return m_enc != nullptr && avcodec_parameters_from_context(par, m_enc) >= 0;
}

AVRational AudioTranscoder::TimeBase() const
{
    return m_enc != nullptr ? m_enc->time_base : AVRational{1, 1};
}

bool AudioTranscoder::Encode(const uint8_t* p, uint32_t n, const PacketSink& put)
{
    if (m_enc == nullptr || n == 0) return false;
    // The packet's own buffer adds the zeroed padding that decoders may read past the data.
    if (av_new_packet(m_pkt, static_cast<int>(n)) < 0) return false;
    memcpy(m_pkt->data, p, n);
    const int sent = avcodec_send_packet(m_dec, m_pkt);
    // The decoder holds its own reference by now; the packet has to be empty again before Drain
    // receives into it.
    av_packet_unref(m_pkt);
    if (sent < 0) return false;
    while (avcodec_receive_frame(m_dec, m_in) == 0) {
        // The resampler is made from the first decoded frame: its format is the decoder's.
        if (m_swr == nullptr) {
            m_nInFormat = m_in->format;
            m_nInRate = m_in->sample_rate;
            m_nInChannels = m_in->ch_layout.nb_channels;
            if (swr_alloc_set_opts2(&m_swr, &m_enc->ch_layout, m_enc->sample_fmt, m_enc->sample_rate, &m_in->ch_layout,
                                    static_cast<AVSampleFormat>(m_in->format), m_in->sample_rate, 0, nullptr) < 0 ||
                swr_init(m_swr) < 0) {
                // Back to null, so that the next decoded frame tries to build the resampler again.
                swr_free(&m_swr);
                av_frame_unref(m_in);
                return false;
            }
        }
        // A frame of another format (a source that changed its channels or rate) would be read as
        // the first one's: it is left out.
        if (m_in->format != m_nInFormat || m_in->sample_rate != m_nInRate ||
            m_in->ch_layout.nb_channels != m_nInChannels) {
            av_frame_unref(m_in);
            return false;
        }
        // An upper bound that includes samples the resampler held back; the count really produced
        // is got.
        const int outMax = swr_get_out_samples(m_swr, m_in->nb_samples);
        uint8_t** planes = nullptr;
        if (outMax <= 0 || av_samples_alloc_array_and_samples(&planes, nullptr, m_enc->ch_layout.nb_channels, outMax,
                                                              m_enc->sample_fmt, 0) < 0) {
            av_frame_unref(m_in);
            return false;
        }
        const int got =
            swr_convert(m_swr, planes, outMax, const_cast<const uint8_t**>(m_in->extended_data), m_in->nb_samples);
        const bool ok = got >= 0 && av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(planes), got) == got;
        // All planes lie in one block owned by the first pointer, so the block goes first, then
        // the pointer array.
        av_freep(&planes[0]);
        av_freep(&planes);
        av_frame_unref(m_in);
        if (!ok) return false;
    }
    // Often no frame is due yet: 160 samples at 8 kHz become about 960, short of 1024, so the
    // second such input completes the first AAC frame.
    return EncodeFrom(false, put);
}

// With 2500 samples waiting and a frame size of 1024, two frames are encoded and 452 samples stay
// for the next call; bFinal sends those as a short frame, which the encoder accepts only as its
// last.
bool AudioTranscoder::EncodeFrom(bool bFinal, const PacketSink& put)
{
    const int frameSize = m_enc->frame_size > 0 ? m_enc->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo) >= frameSize || (bFinal && av_audio_fifo_size(m_fifo) > 0)) {
        const int n = std::min(av_audio_fifo_size(m_fifo), frameSize);
        // The encoder may still reference the previous buffer, so each round drops it and takes a
        // new one.
        av_frame_unref(m_out);
        m_out->nb_samples = n;
        m_out->format = m_enc->sample_fmt;
        m_out->sample_rate = m_enc->sample_rate;
        if (av_channel_layout_copy(&m_out->ch_layout, &m_enc->ch_layout) < 0 || av_frame_get_buffer(m_out, 0) < 0)
            return false;
        if (av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_out->data), n) != n) return false;
        m_out->pts = m_nNextPts;
        m_nNextPts += n;
        if (avcodec_send_frame(m_enc, m_out) < 0) return false;
        if (!Drain(put)) return false;
    }
    return true;
}

bool AudioTranscoder::Drain(const PacketSink& put)
{
    for (;;) {
        const int r = avcodec_receive_packet(m_enc, m_pkt);
        // The encoder wants more input, or has been emptied after Flush; both are normal ends.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        const bool ok = put(m_pkt);
        // The packet is only lent to the callback; if a muxer took its contents over, this does
        // nothing.
        av_packet_unref(m_pkt);
        if (!ok) return false;
    }
}

bool AudioTranscoder::Flush(const PacketSink& put)
{
    if (m_enc == nullptr) return true;
    if (m_swr != nullptr) {
        // What the resampler still holds.
        uint8_t** planes = nullptr;
        const int outMax = swr_get_out_samples(m_swr, 0);
        if (outMax > 0 && av_samples_alloc_array_and_samples(&planes, nullptr, m_enc->ch_layout.nb_channels, outMax,
                                                             m_enc->sample_fmt, 0) >= 0) {
            // Null input makes the resampler give out its tail, which must reach the FIFO before
            // the final EncodeFrom.
            const int got = swr_convert(m_swr, planes, outMax, nullptr, 0);
            if (got > 0) av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(planes), got);
            av_freep(&planes[0]);
            av_freep(&planes);
        }
    }
    if (!EncodeFrom(true, put)) return false;
    // A null frame starts draining, after which the encoder takes no more sound.
    if (avcodec_send_frame(m_enc, nullptr) < 0) return false;
    return Drain(put);
}

}  // namespace vconv
