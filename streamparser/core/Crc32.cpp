#include "Crc32.h"

#include <isa-l/crc.h>

namespace Zentro::StreamParser {

uint32_t Crc32Ieee(const uint8_t* p, size_t n)
{
    // A seed of 0 is zlib's starting value: ISA-L complements it on the way in and out.
    return crc32_gzip_refl(0, p, n);
}

uint32_t Crc32Mpeg2(const uint8_t* p, size_t n)
{
    // ISA-L's non-reflected CRC complements its result; the MPEG-2 one has no final complement.
    return ~crc32_ieee(0, p, n);
}

}  // namespace Zentro::StreamParser
