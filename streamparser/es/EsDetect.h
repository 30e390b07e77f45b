// Guesses the video codec of an elementary stream from its first units, for program streams
// without a stream map and for the recogniser's raw-stream probes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zentro::StreamParser {

struct EsGuess {
    uint32_t nEncodeType = 0;  // H.264, H.265, MPEG-4 visual, MPEG-2 video; 0 = none
    int nScore = 0;            // 0..100: how sure
};

EsGuess DetectVideoEs(const uint8_t* data, size_t size);

}  // namespace Zentro::StreamParser
