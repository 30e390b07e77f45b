// Sound a container cannot hold as it came: decoded with libavcodec, resampled to 48 kHz and encoded
// again as AAC-LC with the source's channel count.
#pragma once

#include <cstdint>
#include <functional>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct AVAudioFifo;
struct SwrContext;

namespace vconv {

class AudioTranscoder {
public:
    AudioTranscoder() = default;
    ~AudioTranscoder();
    AudioTranscoder(const AudioTranscoder&) = delete;
    AudioTranscoder& operator=(const AudioTranscoder&) = delete;

    // false when the source cannot be decoded or the encoder not opened. bGlobalHeader: the
    // container takes the codec configuration in its header.
    bool Open(AVCodecID source, int nSampleRate, int nChannels, bool bGlobalHeader);
    // The AAC stream's parameters for the container's header.
    bool FillParameters(AVCodecParameters* par) const;
    // Time base of the packets handed out.
    AVRational TimeBase() const;
    // Samples (in TimeBase) the encoder's packets lead the sound by: their time stamps start there below 0.
    int64_t Delay() const { return m_enc != nullptr ? m_enc->initial_padding : 0; }

    using PacketSink = std::function<bool(AVPacket*)>;
    // Decodes one source frame and hands every AAC packet that is ready to put; false when the
    // frame could not be decoded or put refused a packet.
    bool Encode(const uint8_t* p, uint32_t n, const PacketSink& put);
    // The sound still buffered (the last, shorter AAC frame included) and the encoder's delay.
    bool Flush(const PacketSink& put);

private:
    bool EncodeFrom(bool bFinal, const PacketSink& put);
    bool Drain(const PacketSink& put);

    AVCodecContext* m_dec = nullptr;
    AVCodecContext* m_enc = nullptr;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVFrame* m_in = nullptr;
    AVFrame* m_out = nullptr;
    AVPacket* m_pkt = nullptr;
    int64_t m_nNextPts = 0;  // samples handed to the encoder
    // The decoded format the resampler was made for.
    int m_nInFormat = -1, m_nInRate = 0, m_nInChannels = 0;
};

}  // namespace vconv
