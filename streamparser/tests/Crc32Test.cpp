// The folding CRC routines against zlib's crc32 and the MPEG-2 check value.
#include "core/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

using namespace Zentro::StreamParser;

TEST(Crc32, IeeeAgreesWithZlibOnEveryLengthAndAlignment)
{
    std::mt19937 rng(7);
    std::vector<uint8_t> bytes(70000);
    for (auto& b : bytes) b = uint8_t(rng());
    // Short tails, the 16/64/256-byte folding steps on both sides, odd lengths, odd starts.
    const size_t kLengths[] = {0, 1, 2, 3, 5, 7, 15, 16, 17, 31, 33, 63, 64, 65, 127, 255, 256, 257, 1023, 4097, 65537};
    for (size_t nOffset : {0, 1, 3, 13})
        for (size_t n : kLengths) {
            const uint8_t* p = bytes.data() + nOffset;
            EXPECT_EQ(Crc32Ieee(p, n), uint32_t(crc32(0, p, uInt(n)))) << "length " << n << " at " << nOffset;
        }
}

TEST(Crc32, Mpeg2MatchesTheCheckValueAndClosesASection)
{
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32Mpeg2(digits, sizeof digits), 0x0376E6E7u);
    EXPECT_EQ(Crc32Mpeg2(digits, 0), 0xFFFFFFFFu);
    // A section followed by its CRC, big-endian, checks to 0.
    std::vector<uint8_t> s = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xF0, 0x00};
    const uint32_t crc = Crc32Mpeg2(s.data(), s.size());
    for (int k = 3; k >= 0; --k) s.push_back(uint8_t(crc >> (8 * k)));
    EXPECT_EQ(Crc32Mpeg2(s.data(), s.size()), 0u);
}
