// A VOVU camera stream carrying the H.264 clip's frames, as a device packages them.
#pragma once

#include "H264Clip.h"

#include <cstdint>
#include <vector>

// The clip repeated nRepeat times; bCrc: a CRC-32 payload check on every frame.
std::vector<uint8_t> MakeVovuStream(const std::vector<H264Packet>& clip, int nRepeat, bool bCrc);
