// Helpers of the voice tests: libavcodec's G.711 codecs as an outside oracle, opencore-amr's AMR-NB
// decoder, talk frame parsing and the dominant frequency of a signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// libavcodec's pcm_alaw / pcm_mulaw.
std::vector<uint8_t> AvEncodeG711(bool bALaw, const std::vector<int16_t>& samples);
std::vector<int16_t> AvDecodeG711(bool bALaw, const std::vector<uint8_t>& codes);
// libavcodec's AAC decoder: raw AAC-LC frames, mono at nRate Hz, to their samples (the decoder's
// float output scaled to 16 bits). Sets *pErrors to the frames the decoder refused.
std::vector<int16_t> AvDecodeAac(const std::vector<std::vector<uint8_t>>& frames, int nRate, int* pErrors);
// opencore-amr: storage-format AMR-NB frames (each starting with its mode byte) to 160 samples each.
std::vector<int16_t> AmrDecode(const std::vector<std::vector<uint8_t>>& frames);

struct TalkFrame {
    uint8_t nCode = 0;
    std::vector<uint8_t> payload;
};
// Cuts bytes into talk frames (00 00 01 F0, code, 2, 16-bit LE length, payload). False, with a
// reason in *pWhy, when the bytes are not a whole sequence of such frames.
bool ParseTalkFrames(const std::vector<uint8_t>& bytes, std::vector<TalkFrame>& frames, std::string* pWhy);

// Frequency in Hz (10 Hz steps, 100..3900) with the most energy in samples at nRate Hz.
int DominantFrequency(const std::vector<int16_t>& samples, int nRate);
// n samples of a sine of hz at nRate Hz with peak amplitude nAmp.
std::vector<int16_t> Tone(double hz, int nRate, size_t n, double nAmp = 8000);
// Little-endian bytes of samples and back.
std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> PcmSamples(const uint8_t* p, size_t nBytes);
