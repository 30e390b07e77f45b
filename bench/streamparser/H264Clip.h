// A real H.264 clip (libx264 through libavcodec): 1080p, 25 fps, GOP 50, about 8 Mbit/s, noisy
// moving pictures so that the encoder spends the whole rate. The benchmark streams repeat it.
#pragma once

#include <cstdint>
#include <vector>

struct H264Packet {
    std::vector<uint8_t> data;  // Annex B, parameter sets in front of key frames
    bool bKey;
};

// nFrames pictures encoded at nBitRate; empty when the encoder is missing.
std::vector<H264Packet> EncodeH264Clip(int nFrames, int nBitRate);
