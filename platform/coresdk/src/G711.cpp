/*
 * Turns one 16-bit sample into one G.711 byte: sign, segment and four bits of position within the
 * segment.
 */
#include "G711.h"

namespace vcore {

uint8_t LinearToALaw(int16_t sample)
{
    int pcm = sample >> 3;  // 13-bit magnitude range
    uint8_t mask;
    if (pcm >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        // Maps -1 to 0 and -4096 to 4095, so full negative scale still fits the last segment.
        pcm = -pcm - 1;
    }
    static const int kSegEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int seg = 0;
    while (seg < 8 && pcm > kSegEnd[seg]) ++seg;
    if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    uint8_t aval = static_cast<uint8_t>(seg << 4);
    aval |= (seg < 2) ? ((pcm >> 1) & 0x0F) : ((pcm >> seg) & 0x0F);
    return static_cast<uint8_t>(aval ^ mask);
}

uint8_t LinearToULaw(int16_t sample)
{
    constexpr int kBias = 0x84;
    constexpr int kClip = 32635;
    int pcm = sample;
    uint8_t sign = 0;
    if (pcm < 0) {
        pcm = -pcm;
        sign = 0x80;
    }
    // Leaves room for the bias: 32635 + 132 = 32767, so bit 14 stays the highest.
    if (pcm > kClip) pcm = kClip;
    pcm += kBias;
    int exponent = 7;
    for (int mask = 0x4000; (pcm & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    int mantissa = (pcm >> (exponent + 3)) & 0x0F;
    return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

}  // namespace vcore
