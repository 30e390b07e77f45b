// Time stamps of MPEG-2 systems streams, shared by the program and transport stream packagers.
#pragma once

#include <cstdint>
#include <vector>

namespace vcore {

// Milliseconds to the 33-bit 90 kHz clock of PTS and PCR fields (it wraps, as the receivers expect).
inline uint64_t To90k(int64_t timeMs)
{
    return (static_cast<uint64_t>(timeMs) * 90) & ((1ull << 33) - 1);
}

// The five-byte PTS field: 4-bit prefix, then 33 bits split 3/15/15 with a marker bit after each part.
inline void PutTimestamp(std::vector<uint8_t>& o, uint8_t prefix, uint64_t ts)
{
    o.push_back(static_cast<uint8_t>(prefix | ((ts >> 29) & 0x0E) | 1));
    o.push_back(static_cast<uint8_t>(ts >> 22));
    o.push_back(static_cast<uint8_t>(((ts >> 14) & 0xFE) | 1));
    o.push_back(static_cast<uint8_t>(ts >> 7));
    o.push_back(static_cast<uint8_t>(((ts << 1) & 0xFE) | 1));
}

}  // namespace vcore
