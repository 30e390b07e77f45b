// A stream fed in every block size from 1 byte to its whole length gives the same records.
#include "support/ParserHarness.h"

#include <gtest/gtest.h>

using namespace Zentro::StreamParser::Test;

namespace {

// A few KB with what a field stream has: frames of every kind, garbage, a corrupt frame, a video
// sequence gap, a picture, a truncated end.
Bytes MixedStream()
{
    Bytes corrupt = WriteVovu({.nKind = 0xFC, .nSeq = 3, .payload = Bytes(90, 3)});
    corrupt[23] ^= 1;
    const Bytes last = WriteVovu({.nKind = 0xFC, .nSeq = 9, .payload = Bytes(120, 9)});
    Bytes big(1500);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + 1);
    return Concat({
        Bytes{'V', 'O', 'V'},
        WriteVovu({.nKind = 0xFD,
                   .nSeq = 1,
                   .nDateTime = 0x12345678,
                   .ext = Concat({ExtCodec(8, 25), ExtSize(1, 1920, 1080), ExtCheck(PayloadCrc(big), 2)}),
                   .payload = big}),
        WriteVovu({.nKind = 0xF0, .nSeq = 1, .ext = ExtAudio(1, 14, 2), .payload = Bytes(320, 0x55)}),
        WriteVovu({.nKind = 0xFC, .nSeq = 2, .payload = Bytes(700, 2)}),
        Bytes(33, 0xEE),
        corrupt,
        WriteVovu({.nKind = 0xFC, .nSeq = 4, .payload = Bytes(400, 4)}),
        WriteVovu({.nKind = 0xF1, .nSubKind = 6, .payload = PicturePayload("JPEG", Bytes(200, 0xD8))}),
        WriteVovu({.nKind = 0xFC, .nSeq = 7, .payload = Bytes(250, 7)}),
        Bytes{'v', 'o', 'v', 'u', 0, 0},
        WriteVovu({.nKind = 0x55, .nSubKind = 2, .payload = Bytes(10, 1)}),
        Bytes(last.begin(), last.end() - 20),
    });
}

}  // namespace

TEST(BlockSize, EveryBlockSizeGivesTheSameRecords)
{
    const Bytes stream = MixedStream();
    const auto whole = ParseInChunks(stream, stream.size());
    // Key, audio, P 2, lost 3 (the corrupt one), P 4, picture, lost 6, P 7, data.
    ASSERT_EQ(whole.size(), 9u);
    EXPECT_EQ(whole[3].rec.nFrameState, 7u);
    EXPECT_EQ(whole[3].rec.nSequence, 3u);
    EXPECT_EQ(whole[5].rec.nFrameSubType, 5u);
    EXPECT_EQ(whole[6].rec.nSequence, 6u);
    EXPECT_EQ(whole[8].rec.nFrameSubType, 2u);
    for (size_t n = 1; n < stream.size(); ++n) {
        const auto cut = ParseInChunks(stream, n);
        ASSERT_EQ(cut.size(), whole.size()) << "block size " << n;
        for (size_t i = 0; i < cut.size(); ++i)
            ASSERT_TRUE(cut[i] == whole[i]) << "block size " << n << " record " << i;
    }
}
