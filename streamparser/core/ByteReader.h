// Bounded reading of untrusted bytes.
//
// CByteReader checks every read against its end: a read that does not fit returns false, reads
// nothing and leaves the position where it was, so a parser can return at once and say which
// field was short. The *Unchecked helpers below read at a pointer without any bound; call them
// only right after a bound covering the bytes was proven.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Zentro::StreamParser {

inline uint16_t LoadU16LEUnchecked(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32LEUnchecked(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t LoadU16BEUnchecked(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}
inline uint32_t LoadU32BEUnchecked(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

class CByteReader {
public:
    CByteReader(const uint8_t* p, size_t n) : m_pData(p), m_nSize(n) {}

    size_t Position() const { return m_nPos; }
    size_t Remaining() const { return m_nSize - m_nPos; }
    const uint8_t* Current() const { return m_pData + m_nPos; }
    bool Has(size_t n) const { return n <= Remaining(); }

    bool Skip(size_t n)
    {
        if (!Has(n)) return false;
        m_nPos += n;
        return true;
    }
    bool ReadU8(uint8_t& v)
    {
        if (!Has(1)) return false;
        v = m_pData[m_nPos++];
        return true;
    }
    bool ReadU16LE(uint16_t& v) { return Read(v, 2, &LoadU16LEUnchecked); }
    bool ReadU32LE(uint32_t& v) { return Read(v, 4, &LoadU32LEUnchecked); }
    bool ReadU16BE(uint16_t& v) { return Read(v, 2, &LoadU16BEUnchecked); }
    bool ReadU32BE(uint32_t& v) { return Read(v, 4, &LoadU32BEUnchecked); }
    // Hands out a view of the next n bytes and steps past them.
    bool ReadBytes(const uint8_t*& p, size_t n)
    {
        if (!Has(n)) return false;
        p = m_pData + m_nPos;
        m_nPos += n;
        return true;
    }
    // A reader over the next n bytes, stepping past them: a field's own bound for the reads in it.
    bool Take(size_t n, CByteReader& sub)
    {
        if (!Has(n)) return false;
        sub = CByteReader(m_pData + m_nPos, n);
        m_nPos += n;
        return true;
    }
    // The byte `ahead` bytes past the position, without stepping.
    bool PeekU8(size_t ahead, uint8_t& v) const
    {
        if (ahead >= Remaining()) return false;
        v = m_pData[m_nPos + ahead];
        return true;
    }
    bool CopyBytes(void* out, size_t n)
    {
        if (!Has(n)) return false;
        std::memcpy(out, m_pData + m_nPos, n);
        m_nPos += n;
        return true;
    }

private:
    template <typename T>
    bool Read(T& v, size_t n, T (*load)(const uint8_t*))
    {
        if (!Has(n)) return false;
        v = load(m_pData + m_nPos);
        m_nPos += n;
        return true;
    }

    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
};

}  // namespace Zentro::StreamParser
