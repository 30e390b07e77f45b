// The two CRC-32 variants the formats check, both computed by ISA-L's folding (carry-less
// multiply) routines, several times faster than a table walk on payload-sized inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zentro::StreamParser {

// CRC-32 of IEEE 802.3 as zlib's crc32 computes it (reflected, initial value 0xFFFFFFFF, final
// complement): the payload and picture checks of VOVU frames.
uint32_t Crc32Ieee(const uint8_t* p, size_t n);

// CRC-32/MPEG-2 (not reflected, initial value 0xFFFFFFFF, no final complement): the CRC of
// MPEG-2 systems table sections. A section with its CRC field appended gives 0.
uint32_t Crc32Mpeg2(const uint8_t* p, size_t n);

}  // namespace Zentro::StreamParser
