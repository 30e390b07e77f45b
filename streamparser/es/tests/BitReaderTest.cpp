#include "es/BitReader.h"
#include "es/StartCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace Zentro::StreamParser {
namespace {

TEST(BitReader, ExpGolombCodes)
{
    // 1 | 010 | 011 | 00100 | 00101 | 00111 -> ue 0, 1, 2, 3, 4, 6
    const uint8_t data[] = {0xA6, 0x42, 0x9C};
    CBitReader br(data, sizeof data);
    uint32_t v;
    for (uint32_t want : {0u, 1u, 2u, 3u, 4u, 6u}) {
        ASSERT_TRUE(br.ReadUE(v));
        EXPECT_EQ(v, want);
    }
    // se: 1 -> 1, 2 -> -1, 3 -> 2
    const uint8_t se[] = {0x4C, 0x80};  // 010 011 00100
    CBitReader bs(se, sizeof se);
    int32_t s;
    for (int32_t want : {1, -1, 2}) {
        ASSERT_TRUE(bs.ReadSE(s));
        EXPECT_EQ(s, want);
    }
}

TEST(BitReader, ReadsStopAtTheEnd)
{
    const uint8_t data[] = {0xFF, 0x00};
    CBitReader br(data, sizeof data);
    uint32_t v = 7;
    EXPECT_TRUE(br.ReadBits(12, v));
    EXPECT_EQ(v, 0xFF0u);
    EXPECT_FALSE(br.ReadBits(5, v));  // 4 bits left
    EXPECT_TRUE(br.Failed());
    EXPECT_EQ(v, 0xFF0u);  // untouched by the failed read
    bool flag;
    EXPECT_FALSE(br.ReadFlag(flag));
    // A ue(v) whose prefix runs past the data, and one with 32 leading zeros.
    const uint8_t zeros[5] = {0, 0, 0, 0, 0x80};
    CBitReader bz(zeros, 4);
    EXPECT_FALSE(bz.ReadUE(v));
    CBitReader b32(zeros, 5);
    EXPECT_FALSE(b32.ReadUE(v));
    // A bound on a value that sizes a loop.
    const uint8_t big[] = {0x00, 0x80, 0x80};  // eight zeros, 1, 00000001: ue = 256
    CBitReader bb(big, sizeof big);
    EXPECT_FALSE(bb.ReadUE(v, 255));
}

TEST(StartCode, FindsPrefixes)
{
    struct Case {
        std::vector<uint8_t> data;
        size_t from;
        size_t want;
    };
    const Case cases[] = {
        {{0, 0, 1, 0x67}, 0, 0},
        {{0, 0, 0, 1, 0x67}, 0, 1},        // long form: the prefix is the last three bytes
        {{0x12, 0, 0, 2, 0, 0, 1}, 0, 4},  // 00 00 02 is no prefix
        {{0, 0, 1, 9, 0, 0, 1}, 1, 4},     // search from inside the first prefix
        {{0, 0}, 0, 2},                    // too short
        {{1, 1, 1, 0, 1}, 0, 5},
        {{0, 0, 1}, 1, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(FindStartCode(c.data.data(), c.data.size(), c.from), c.want);
}

TEST(StartCode, WideScanAndCopyingScanAgreeWithTheByteByByteRule)
{
    // Buffers of every length up to a few vectors go through the wide scans and their tails:
    // plant prefixes at every alignment, with zero runs and near misses around them, and compare
    // with the plain rule. The copying scan must also copy every byte, wherever it stops looking.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245 + 12345, uint8_t(seed >> 16); };
    const auto plain = [](const std::vector<uint8_t>& buf, size_t from) {
        for (size_t i = from; i + 2 < buf.size(); ++i)
            if (buf[i] == 0 && buf[i + 1] == 0 && buf[i + 2] == 1) return i;
        return buf.size();
    };
    for (int round = 0; round < 600; ++round) {
        std::vector<uint8_t> buf(round % 120);
        for (auto& b : buf) b = next() % 4 == 0 ? 0 : (next() % 8 == 0 ? 1 : next());
        if (round % 3 == 0) std::fill(buf.begin(), buf.end(), 0xAA);  // none at all
        size_t from = next() % 8;
        EXPECT_EQ(FindStartCode(buf.data(), buf.size(), from), plain(buf, from)) << round;
        std::vector<uint8_t> copy(buf.size() + 1, 0x5C);
        EXPECT_EQ(CopyAndFindStartCode(copy.data(), buf.data(), buf.size()), plain(buf, 0)) << round;
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), copy.begin())) << round;
        EXPECT_EQ(copy.back(), 0x5C) << round;  // nothing written past the end
    }
}

TEST(StartCode, UnescapeDropsEmulationPrevention)
{
    const uint8_t src[] = {0x11, 0, 0, 3, 1, 0, 0, 3, 0, 3, 0xAA};
    uint8_t dst[16];
    size_t n = UnescapeRbsp(src, sizeof src, dst, sizeof dst);
    const uint8_t want[] = {0x11, 0, 0, 1, 0, 0, 0, 3, 0xAA};
    ASSERT_EQ(n, sizeof want);
    EXPECT_EQ(0, memcmp(dst, want, n));
    EXPECT_EQ(UnescapeRbsp(src, sizeof src, dst, 3), 3u);  // the cap holds
}

}  // namespace
}  // namespace Zentro::StreamParser
