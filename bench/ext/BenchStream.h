// Stream material and login for the extension benchmarks, taken from the embedded platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Block = std::vector<uint8_t>;

// Loads the platform's default configuration with camera cam-101 (VOVU) re-profiled to
// nWidth x nHeight at nBitRate bit/s with a key picture every nGop pictures, and logs in with the
// configuration's first user. Returns the login handle, or 0. szPackaging (not null) packages
// cam-101's stream otherwise ("ps", "ts"); bSound adds G.711 A-law sound.
int32_t LoginWithProfile(int nWidth, int nHeight, int nBitRate, int nGop = 25, const char* szPackaging = nullptr,
                         bool bSound = false);

// The blocks of nSeconds of cam-101's live stream as the core delivers them (manual clock, so
// this takes no real time). Needs LoginWithProfile first.
std::vector<Block> CaptureLiveBlocks(int32_t nPDLLHandle, int nSeconds);
