// Small H.264 test material: access units from libx264 and their type-18 packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// nFrames access units (Annex B, parameter sets in front of each key frame) of a nWidth x nHeight
// grey clip, key frame every nGop frames, no B frames.
std::vector<Bytes> EncodeH264(int nFrames, int nWidth, int nHeight, int nGop);

// The packets a type-18 device sends for one access unit: each parameter set whole, each slice as
// fragmentation units of at most nPiece payload bytes (first, middle..., last).
std::vector<Bytes> FragmentAccessUnit(const Bytes& au, size_t nPiece);
