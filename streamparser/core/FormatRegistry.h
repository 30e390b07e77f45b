// The two tables every format is entered in: the parser factory by stream type code and the
// recognition probes. Both live in FormatRegistry.cpp; adding a format means adding its rows there.
#pragma once

#include "StreamParseBase.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace Zentro::StreamParser {

// A probe looks at the first n bytes seen of a stream and answers:
constexpr int kProbeNo = 0;         // not this format (as far as these bytes tell)
constexpr int kProbeNeedMore = -1;  // maybe: more bytes would tell
constexpr int kProbeCertain = 100;  // a score of 100 decides at once; 1..99 decide when no probe
                                    // still needs more data, or when the input has ended
// A container found only behind bytes that are none of its packets (a stream whose start was
// damaged): below every score a format gives for its own start.
constexpr int kProbeBehindJunk = 40;

struct SParserEntry {
    uint32_t nStreamType;
    const char* szName;
    std::unique_ptr<CStreamParseBase> (*pfnCreate)();
};

struct SProbeEntry {
    const char* szName;
    uint32_t nStreamType;  // the parser to create when this probe wins
    int (*pfnProbe)(const uint8_t* p, size_t n);
};

std::span<const SProbeEntry> ProbeTable();

// The parser for a stream type code, or null when the library has none.
std::unique_ptr<CStreamParseBase> CreateFormatParser(uint32_t nStreamType);

}  // namespace Zentro::StreamParser
