// Guesses the codec of an elementary stream from its first units, for program streams without a
// stream map, transport streams that name a stream only "private data", and the recogniser's
// raw-stream probes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zentro::StreamParser {

struct EsGuess {
    uint32_t nEncodeType = 0;  // H.264, H.265, MPEG-4 visual, MPEG-2 video; 0 = none
    int nScore = 0;            // 0..100: how sure
};

EsGuess DetectVideoEs(const uint8_t* data, size_t size);
// AAC (ADTS) or MPEG audio when a frame header begins the data; 0 otherwise.
uint32_t DetectAudioEs(const uint8_t* data, size_t size);

}  // namespace Zentro::StreamParser
