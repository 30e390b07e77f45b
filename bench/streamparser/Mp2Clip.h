// A real MPEG audio layer 2 track (libavcodec's mp2 encoder): 48 kHz stereo at 128 kbit/s, the
// audio that rides beside the camera's H.264 in the TS and PS benchmark streams.
#pragma once

#include <cstdint>
#include <vector>

constexpr int kMp2SampleRate = 48000;
constexpr int kMp2FrameSamples = 1152;  // samples per channel in each layer 2 frame

// Frames covering at least nMillis of sound; empty when the encoder is missing.
std::vector<std::vector<uint8_t>> EncodeMp2Clip(int nMillis, int nBitRate);
