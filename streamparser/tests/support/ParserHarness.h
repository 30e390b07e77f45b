// Feeds bytes to a parser handle and collects what comes out, with the bytes behind each
// record's pointers captured before the next input invalidates them.
#pragma once

#include "VovuWriter.h"
#include "ZStreamParser.h"

#include <cstdint>
#include <vector>

namespace Zentro::StreamParser::Test {

struct TakenFrame {
    ZSP_FRAME rec;  // pointers cleared: compare through the copies below
    Bytes frameData;
    Bytes streamData;
    Bytes esData;
    bool operator==(const TakenFrame& o) const;
};

// Takes every waiting frame of handle h.
std::vector<TakenFrame> TakeAll(int h);

// Creates a parser of the stream type, feeds the stream in blocks of nChunk bytes (taking the
// frames after each), flushes, destroys. Every input result goes into *pResults when given.
std::vector<TakenFrame> ParseInChunks(const Bytes& stream, size_t nChunk, uint32_t nStreamType = ZSP_STREAM_VOVU,
                                      std::vector<int>* pResults = nullptr);

}  // namespace Zentro::StreamParser::Test
