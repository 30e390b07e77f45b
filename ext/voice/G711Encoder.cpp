#include "voice/G711Encoder.h"

#include <array>

namespace {

// A-law of a magnitude 0..32767 given in units of 16 (the step of the two finest segments).
// Segment s >= 1 spans magnitudes 256 << (s - 1) .. (512 << (s - 1)) - 1 in 16 steps; the even bits
// are inverted on the line, and the sign bit set means non-negative.
uint8_t ALawOfMagnitude16(uint32_t m16)
{
    uint32_t seg = 0;
    uint32_t mant;
    if (m16 < 16) {
        mant = m16;
    } else {
        seg = 1;
        while (seg < 7 && m16 >= (32u << (seg - 1))) ++seg;
        mant = (m16 >> (seg - 1)) & 0x0F;
    }
    return static_cast<uint8_t>(((seg << 4) | mant) ^ 0x55);
}

// u-law of a magnitude 0..32767: the 14-bit magnitude (m / 4) plus the bias 33 falls into segment
// s when it lies in 64 << s .. (128 << s) - 1 (segment 0 from 0); above the last segment the code is
// the largest. All bits are inverted on the line.
uint8_t ULawOfMagnitude(uint32_t m)
{
    uint32_t v = (m >> 2) + 33;
    if (v > 8191) v = 8191;
    uint32_t seg = 0;
    while (seg < 7 && v >= (64u << seg)) ++seg;
    const uint32_t mant = (v >> (seg + 1)) & 0x0F;
    return static_cast<uint8_t>(~((seg << 4) | mant) & 0x7F);
}

struct Tables {
    std::array<uint8_t, 2048> alaw{};  // magnitude / 16 -> positive code
    std::array<uint8_t, 4096> ulaw{};  // (magnitude - 4) / 8 -> positive code
    Tables()
    {
        for (uint32_t i = 0; i < alaw.size(); ++i) alaw[i] = static_cast<uint8_t>(ALawOfMagnitude16(i) | 0x80);
        // Within one entry's 8 magnitudes the code does not change: the finest u-law step is 8.
        for (uint32_t i = 0; i < ulaw.size(); ++i) ulaw[i] = static_cast<uint8_t>(ULawOfMagnitude(4 + 8 * i) | 0x80);
    }
};

const Tables& G711Tables()
{
    static const Tables t;
    return t;
}

inline uint32_t Magnitude(int16_t s)
{
    // -32768 has no positive twin: it is taken as the largest magnitude.
    if (s == -32768) return 32767;
    return static_cast<uint32_t>(s < 0 ? -s : s);
}

inline uint8_t ALaw(const Tables& t, int16_t s)
{
    const uint8_t code = t.alaw[Magnitude(s) >> 4];
    return s < 0 ? static_cast<uint8_t>(code & 0x7F) : code;
}

inline uint8_t ULaw(const Tables& t, int16_t s)
{
    const uint32_t m = Magnitude(s);
    const uint8_t code = m < 4 ? 0xFF : t.ulaw[(m - 4) >> 3];
    return s < 0 ? static_cast<uint8_t>(code & 0x7F) : code;
}

}  // namespace

uint8_t EncodeALaw(int16_t nSample)
{
    return ALaw(G711Tables(), nSample);
}

uint8_t EncodeULaw(int16_t nSample)
{
    return ULaw(G711Tables(), nSample);
}

size_t EncodeG711(G711Law law, const uint8_t* pPcm, size_t nBytes, uint8_t* pOut)
{
    const Tables& t = G711Tables();
    const size_t n = nBytes / 2;
    for (size_t i = 0; i < n; ++i) {
        const auto s = static_cast<int16_t>(static_cast<uint16_t>(pPcm[2 * i] | (pPcm[2 * i + 1] << 8)));
        pOut[i] = law == G711Law::ALaw ? ALaw(t, s) : ULaw(t, s);
    }
    return n;
}
