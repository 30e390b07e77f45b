// Bounded MSB-first bit reader over a byte span, with the exp-Golomb codes of the video
// parameter sets. Every read checks the bound first; a failed read leaves the value untouched
// and the reader exhausted, so a caller may chain reads and test once per field group.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zentro::StreamParser {

class CBitReader {
public:
    CBitReader(const uint8_t* data, size_t size) : m_pData(data), m_nBits(size * 8) {}

    size_t BitsLeft() const { return m_nBits - m_nPos; }
    bool Failed() const { return m_bFailed; }

    // n in 0..32.
    bool ReadBits(unsigned n, uint32_t& out);
    bool ReadFlag(bool& out);
    bool SkipBits(size_t n);
    // ue(v): at most 31 leading zeros (values up to 2^32 - 2), more is malformed.
    bool ReadUE(uint32_t& out);
    // ue(v) that must not exceed maxValue (a table index or a count that sizes a loop).
    bool ReadUE(uint32_t& out, uint32_t maxValue);
    bool ReadSE(int32_t& out);

private:
    bool Fail()
    {
        m_bFailed = true;
        m_nPos = m_nBits;
        return false;
    }

    const uint8_t* m_pData;
    size_t m_nBits;
    size_t m_nPos = 0;
    bool m_bFailed = false;
};

}  // namespace Zentro::StreamParser
