// The main input buffer: carry growth, copying only the unread rest and the bytes that complete it.
#include "core/InputBuffer.h"
#include "support/ParserHarness.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace Zentro::StreamParser;
using namespace Zentro::StreamParser::Test;

TEST(InputBuffer, CarryGrowthDoublesBelow256001ThenAdds65536)
{
    struct Case {
        size_t nCapacity, nNeed, nExpect;
    };
    const Case cases[] = {
        {16384, 10, 16384},       {16384, 16385, 32768},    {16384, 256001, 262144},  {131072, 131073, 262144},
        {262144, 262145, 327680}, {131072, 300000, 327680}, {256000, 256001, 512000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CInputBuffer::GrowCapacity(c.nCapacity, c.nNeed), c.nExpect) << c.nCapacity << " " << c.nNeed;
}

TEST(InputBuffer, ReadsTheBlockInPlaceAndCarriesOnlyTheRest)
{
    CInputBuffer in;
    ASSERT_TRUE(in.Init());
    Bytes first(100), second(1000);
    std::iota(first.begin(), first.end(), uint8_t(0));
    std::iota(second.begin(), second.end(), uint8_t(100));
    in.Feed(first.data(), first.size());
    EXPECT_EQ(in.Data(), first.data());
    in.Consume(90);
    ASSERT_TRUE(in.KeepRest());

    in.Feed(second.data(), second.size());
    EXPECT_EQ(in.Size(), 10u);  // the carried rest
    EXPECT_EQ(in.Total(), 1010u);
    EXPECT_EQ(in.Data()[0], 90);
    ASSERT_EQ(in.Ensure(30), CInputBuffer::EEnsure::kOk);
    ASSERT_EQ(in.Size(), 30u);  // only the 20 missing bytes were pulled behind it
    EXPECT_EQ(in.Data()[29], uint8_t(100 + 19));
    const uint8_t* pCarried = in.Data();
    in.Consume(25);
    // The last 5 carried bytes came from the block: reading goes on in the block itself.
    EXPECT_EQ(in.Data(), second.data() + 15);
    EXPECT_EQ(in.Size(), 985u);
    EXPECT_EQ(pCarried[0], 90);  // what a record saw is still in place
    EXPECT_EQ(in.Ensure(986), CInputBuffer::EEnsure::kShort);
    in.KeepLast(3);
    ASSERT_TRUE(in.KeepRest());
    in.Feed(first.data(), 0);
    EXPECT_EQ(in.Size(), 3u);
    EXPECT_EQ(in.Data()[2], uint8_t(100 + 999 % 256));
    EXPECT_EQ(in.CarryCapacity(), CInputBuffer::kInitialCapacity);
}

TEST(InputBuffer, LargeFramesAcrossManyBlocksKeepEarlierRecordsIntact)
{
    // Small frames around a frame larger than the carry area: the carry grows while records of
    // the same input still point into it.
    Bytes big(40000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i ^ (i >> 8));
    const Bytes stream = Concat({WriteVovu({.nKind = 0xF0, .nSeq = 1, .payload = Bytes(50, 1)}),
                                 WriteVovu({.nKind = 0xFD, .nSeq = 1, .payload = big}),
                                 WriteVovu({.nKind = 0xF0, .nSeq = 2, .payload = Bytes(60, 2)}),
                                 WriteVovu({.nKind = 0xFC, .nSeq = 2, .payload = Bytes(20000, 3)}),
                                 WriteVovu({.nKind = 0xF0, .nSeq = 3, .payload = Bytes(70, 4)})});
    const auto whole = ParseInChunks(stream, stream.size());
    ASSERT_EQ(whole.size(), 5u);
    EXPECT_EQ(whole[1].frameData, big);
    for (size_t n : {1u, 7u, 100u, 999u, 4096u, 16383u, 16384u, 16385u, 40000u, 40100u, 65536u}) {
        const auto cut = ParseInChunks(stream, n);
        ASSERT_EQ(cut.size(), whole.size()) << n;
        for (size_t i = 0; i < cut.size(); ++i) EXPECT_TRUE(cut[i] == whole[i]) << n << " " << i;
    }
}
