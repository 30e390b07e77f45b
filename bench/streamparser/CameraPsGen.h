// A program stream laid out as the platform's cameras (and the emulator) send it, for the PS
// benchmark beside ffmpeg's own: one pack per picture, system header and stream map before key
// pictures, video PES packets of up to 65,000 bytes, each audio frame in a pack of its own.
#pragma once

#include "H264Clip.h"

#include <cstdint>
#include <vector>

// The clip repeated nRepeat times at 25 pictures/s, MPEG audio layer 2 frames (stream type 3)
// interleaved by time; both start at one second.
std::vector<uint8_t> MakeCameraPs(const std::vector<H264Packet>& clip, int nRepeat,
                                  const std::vector<std::vector<uint8_t>>& audio);
