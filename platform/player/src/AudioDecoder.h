// AudioDecoder: libavcodec decoding of a stream's audio frames (G.711 A-law and u-law, AAC, MPEG audio,
// AC-3, E-AC-3, LPCM) into interleaved 16-bit PCM.

#pragma once

#include <cstdint>
#include <vector>

#include "MediaFrame.h"

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace lumo {

struct PcmBlock {
    std::vector<int16_t> samples;  // interleaved
    int32_t nChannels = 0;
    int32_t nSampleRate = 0;
};

// The libavcodec codec id of an audio frame (ADTS data is AAC whatever the container says; otherwise the
// parser's encode type decides); AV_CODEC_ID_NONE (0) when the player cannot decode it.
int AudioCodecOf(const MediaFrame& f);

class AudioDecoder {
public:
    AudioDecoder() = default;
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Decodes one audio frame into out (cleared first); false when nothing came out.
    bool Decode(const MediaFrame& f, PcmBlock& out);

private:
    bool Open(int codecId, const MediaFrame& f);

    AVCodecContext* m_ctx = nullptr;
    AVPacket* m_pkt = nullptr;
    AVFrame* m_frame = nullptr;
    int m_nCodec = -1;
};

}  // namespace lumo
