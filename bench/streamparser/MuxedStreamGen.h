// The same kind of camera stream muxed by libavformat into a container it knows (MPEG-2 TS or
// PS), so that our parsers and libavformat's demuxers can be timed over identical bytes.
#pragma once

#include "H264Clip.h"
#include "Mp2Clip.h"

#include <cstdint>
#include <vector>

// szMuxer: "mpegts" or "mpeg". The clip repeated nRepeat times, time stamps running on, with the
// MPEG audio layer 2 frames (48 kHz, from their start) interleaved by time as a second stream.
std::vector<uint8_t> MakeMuxedStream(const char* szMuxer, const std::vector<H264Packet>& clip, int nRepeat,
                                     const std::vector<std::vector<uint8_t>>& audio);

// Demuxes the bytes with libavformat from memory in 64 KiB reads; returns the packets read.
uint64_t DemuxWithLibavformat(const char* szDemuxer, const std::vector<uint8_t>& bytes);
