// A synthetic VOVU camera stream: 1080p H.264-sized frames at a given bit rate.
#pragma once

#include <cstdint>
#include <vector>

struct VovuStreamSpec {
    uint32_t nBitRate = 8000000;  // bits per second
    uint32_t nFps = 25;
    uint32_t nGop = 50;           // frames from one key frame to the next
    uint32_t nSeconds = 10;
    bool bCrc = false;            // a CRC-32 payload check on every frame
};

// Returns the stream and, in *pFrames, how many frames it holds.
std::vector<uint8_t> MakeVovuStream(const VovuStreamSpec& spec, uint64_t* pFrames);
