// Captured 16-bit PCM -> raw AAC-LC frames (no ADTS header) for a talk to an AAC back channel,
// with libavcodec's native encoder. Blocks of any length go in; a frame comes out for every 1024
// samples, a few frames behind the input (the encoder's look-ahead).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class AacTalkEncoder {
public:
    AacTalkEncoder() = default;
    ~AacTalkEncoder();
    AacTalkEncoder(const AacTalkEncoder&) = delete;
    AacTalkEncoder& operator=(const AacTalkEncoder&) = delete;

    // Mono at nSampleRate; false when the encoder does not take the rate. An open encoder at
    // another rate is closed first (its pending samples are dropped).
    bool Open(int32_t nSampleRate);
    int32_t SampleRate() const { return m_nSampleRate; }
    void Close();

    // Each finished frame to the sink, in order. Returns the number of frames.
    size_t Encode(const int16_t* pSamples, size_t nSamples, const std::function<void(const uint8_t*, size_t)>& sink);

private:
    size_t Drain(const std::function<void(const uint8_t*, size_t)>& sink);

    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_pkt = nullptr;
    int32_t m_nSampleRate = 0;
    std::vector<float> m_pending;  // samples short of a frame
    int64_t m_nPts = 0;
};
