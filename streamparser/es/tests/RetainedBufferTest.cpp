// The retained buffer keeps the bytes that records of the current input point at, however the
// buffer grows and reclaims room in that input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "es/RetainedBuffer.h"

namespace Zentro::StreamParser {
namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i * 7);
    return v;
}

// An input hands out a record over bytes kept from the previous input, then appends enough to
// need room and later to fill the storage again: the record's bytes stay as they were (a
// transport stream record whose packets came in the previous block pointed at packets of a
// later one).
TEST(RetainedBuffer, RecordOfTheCurrentInputSurvivesGrowthAndRefill)
{
    CRetainedBuffer buf;
    const std::vector<uint8_t> first = Bytes(100000, 1);
    buf.Append(first.data(), first.size(), 0);  // storage for 200000 bytes
    // Next input: everything before 98000 has expired; a record covers [98000, 99000).
    buf.Release(98000);
    const uint8_t* record = buf.At(98000);
    const std::vector<uint8_t> expected(first.begin() + 98000, first.begin() + 99000);
    const std::vector<uint8_t> more = Bytes(100001, 3);  // one byte more than the storage holds
    buf.Append(more.data(), more.size(), 99000);
    EXPECT_EQ(std::memcmp(record, expected.data(), expected.size()), 0);
    // The bytes after the record are reachable at their offsets.
    EXPECT_EQ(std::memcmp(buf.At(99000), first.data() + 99000, 1000), 0);
    EXPECT_EQ(std::memcmp(buf.At(100000), more.data(), more.size()), 0);
    EXPECT_EQ(buf.End(), 200001u);
}

// With no record of the current input before keepFrom, room is reclaimed in place and the kept
// tail is intact.
TEST(RetainedBuffer, ReclaimsRoomInPlaceWhenNothingPointsBeforeTheKeptTail)
{
    CRetainedBuffer buf;
    const std::vector<uint8_t> first = Bytes(100000, 9);
    buf.Append(first.data(), first.size(), 0);
    buf.Release(99000);
    const uint8_t* storage = buf.At(0);
    const std::vector<uint8_t> more = Bytes(100001, 11);
    buf.Append(more.data(), more.size(), 99000);
    EXPECT_EQ(buf.At(99000), storage);  // moved to the front of the same storage
    EXPECT_EQ(std::memcmp(buf.At(99000), first.data() + 99000, 1000), 0);
    EXPECT_EQ(std::memcmp(buf.At(100000), more.data(), more.size()), 0);
}

}  // namespace
}  // namespace Zentro::StreamParser
