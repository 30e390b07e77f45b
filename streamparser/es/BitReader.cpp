/*
 * Reads bit fields and Exp-Golomb codes, most significant bit first. ReadFlag and the Exp-Golomb
 * reads are built on ReadBits, and m_nPos, counted in bits, carries the position from one call to
 * the next.
 */
#include "BitReader.h"

namespace Zentro::StreamParser {

bool CBitReader::ReadBits(unsigned n, uint32_t& out)
{
    if (n > 32 || BitsLeft() < n) return Fail();
    uint64_t v = 0;
    for (unsigned i = 0; i < n;) {
        size_t byte = m_nPos >> 3;
        unsigned bitInByte = m_nPos & 7;
        unsigned take = 8 - bitInByte;
        if (take > n - i) take = n - i;
        // From bit 3, a 10-bit read takes the low 5 bits of this byte, then the top 5 of the next
        // (shift 3).
        uint32_t bits = (m_pData[byte] >> (8 - bitInByte - take)) & ((1u << take) - 1);
        v = (v << take) | bits;
        i += take;
        m_nPos += take;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

bool CBitReader::ReadFlag(bool& out)
{
    uint32_t v;
    if (!ReadBits(1, v)) return false;
    out = v != 0;
    return true;
}

bool CBitReader::SkipBits(size_t n)
{
    if (BitsLeft() < n) return Fail();
    m_nPos += n;
    return true;
}

bool CBitReader::ReadUE(uint32_t& out)
{
    unsigned zeros = 0;
    for (;;) {
        uint32_t bit;
        if (!ReadBits(1, bit)) return false;
        if (bit) break;
        // With at most 31 zeros the largest value is 2^32 - 2, which still fits out.
        if (++zeros > 31) return Fail();
    }
    uint32_t rest = 0;
    if (!ReadBits(zeros, rest)) return false;
    // The code 00101 has two zeros and rest 1, giving 3 + 1 = 4.
    out = static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + rest);
    return true;
}

bool CBitReader::ReadUE(uint32_t& out, uint32_t maxValue)
{
    uint32_t v;
    if (!ReadUE(v)) return false;
    // The code's bits are already consumed here, but out stays unchanged.
    if (v > maxValue) return Fail();
    out = v;
    return true;
}

bool CBitReader::ReadSE(int32_t& out)
{
    uint32_t k;
    if (!ReadUE(k)) return false;
    // 1 -> 1, 2 -> -1, 3 -> 2, ...
    int64_t v = (k & 1) ? (int64_t{k} + 1) / 2 : -(int64_t{k} / 2);
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace Zentro::StreamParser
