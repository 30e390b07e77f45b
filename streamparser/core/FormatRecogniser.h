// Decides a stream's format from the bytes seen so far by asking every probe of the table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zentro::StreamParser {

class CFormatRecogniser {
public:
    // The stream type code decided on, or 0 while undecided. bFinal: no more input will come,
    // so the best partial score is taken.
    static uint32_t Decide(const uint8_t* p, size_t n, bool bFinal);
};

}  // namespace Zentro::StreamParser
