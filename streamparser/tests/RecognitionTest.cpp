// Stream type 0: the format is decided from the bytes, retried with more data, and bounded.
#include "ZStreamParser.h"
#include "support/ParserHarness.h"

#include <gtest/gtest.h>

using namespace Zentro::StreamParser::Test;

namespace {

Bytes SomeVovu()
{
    return Concat({WriteVovu({.nKind = 0xFD, .nSeq = 1, .ext = ExtCodec(8, 25), .payload = Bytes(500, 1)}),
                   WriteVovu({.nKind = 0xF0, .nSeq = 1, .payload = Bytes(100, 2)}),
                   WriteVovu({.nKind = 0xFC, .nSeq = 2, .payload = Bytes(300, 3)})});
}

int64_t Param(int h, const char* szName)
{
    int64_t v = -1;
    EXPECT_EQ(ZSP_GetParam(h, szName, &v), ZSP_OK) << szName;
    return v;
}

}  // namespace

TEST(Recognition, VovuIsRecognisedBehindGarbageInAnyBlockSize)
{
    const Bytes stream = Concat({Bytes(77, 0x31), SomeVovu()});
    const auto expected = ParseInChunks(stream, stream.size(), ZSP_STREAM_VOVU);
    ASSERT_EQ(expected.size(), 3u);
    for (size_t n : {1u, 5u, 24u, 100u, 600u, 2000u}) {
        std::vector<int> results;
        const auto got = ParseInChunks(stream, n, ZSP_STREAM_AUTO, &results);
        for (int r : results) EXPECT_EQ(r, ZSP_OK) << n;
        ASSERT_EQ(got.size(), expected.size()) << n;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == expected[i]) << n << " " << i;
    }
}

TEST(Recognition, GivesUpAtTheBoundAndStartsAgainFromTheNewestBlock)
{
    const int h = ZSP_CreateParser(0x100000);
    const Bytes garbage(65536, 0x5A);  // no format's sync or start code
    int nResult = ZSP_OK;
    size_t nFed = 0;
    while (nResult == ZSP_OK && nFed <= 2 * ZSP_RECOGNITION_LIMIT) {
        nResult = ZSP_InputData(h, garbage.data(), uint32_t(garbage.size()));
        nFed += garbage.size();
    }
    EXPECT_EQ(nResult, ZSP_ERR_NOT_RECOGNISED);
    EXPECT_EQ(nFed, size_t(ZSP_RECOGNITION_LIMIT));
    EXPECT_EQ(ZSP_GetLastError(h), ZSP_ERR_NOT_RECOGNISED);
    // The handle stays usable, and recognition starts afresh: the next bound is a full one again.
    EXPECT_EQ(ZSP_InputData(h, garbage.data(), uint32_t(garbage.size())), ZSP_OK);
    const Bytes stream = SomeVovu();
    EXPECT_EQ(ZSP_InputData(h, stream.data(), uint32_t(stream.size())), ZSP_OK);
    EXPECT_EQ(TakeAll(h).size(), 3u);
    EXPECT_EQ(Param(h, "stream_type"), ZSP_STREAM_VOVU);
    ZSP_DestroyParser(h);
}

TEST(Recognition, SettingsGivenBeforeTheParserExistsAreKeptAndHandedOver)
{
    const int h = ZSP_CreateParser(0x100000);
    EXPECT_EQ(Param(h, "stream_type"), 0);
    EXPECT_EQ(ZSP_SetParam(h, "some_format_setting", 5), ZSP_OK);
    EXPECT_EQ(ZSP_SetParam(h, "some_format_setting", 6), ZSP_OK);
    EXPECT_EQ(Param(h, "some_format_setting"), 6);
    const uint8_t key[16] = {1};
    EXPECT_EQ(ZSP_SetDecryptKey(h, 9, key, 16), ZSP_OK);  // kept: the format decides later
    const Bytes stream = SomeVovu();
    ASSERT_EQ(ZSP_InputData(h, stream.data(), uint32_t(stream.size())), ZSP_OK);
    EXPECT_EQ(Param(h, "stream_type"), ZSP_STREAM_VOVU);
    // VOVU knows no such setting: it was dropped when the parser took over.
    int64_t v = 0;
    EXPECT_EQ(ZSP_GetParam(h, "some_format_setting", &v), ZSP_ERR_UNKNOWN_PARAM);
    EXPECT_EQ(ZSP_SetDecryptKey(h, 9, key, 16), ZSP_ERR_REJECTED);  // now the parser answers
    ZSP_DestroyParser(h);
}

TEST(Recognition, FlushDecidesOnWhatIsThere)
{
    // Only a header: the frame never completes, but the stream is VOVU. (Sub-kind and sequence
    // chosen so that the header holds nothing like another format's start code.)
    const Bytes frame = WriteVovu({.nKind = 0xFD, .nSubKind = 1, .nSeq = 0x05050505, .payload = Bytes(100, 1)});
    int h = ZSP_CreateParser(0);
    ASSERT_EQ(ZSP_InputData(h, frame.data(), 30), ZSP_OK);
    // Probes of formats that need more bytes than this may still be waiting; the end decides.
    EXPECT_EQ(ZSP_Flush(h), ZSP_OK);
    EXPECT_EQ(Param(h, "stream_type"), ZSP_STREAM_VOVU);
    EXPECT_TRUE(TakeAll(h).empty());
    ZSP_DestroyParser(h);

    // Half a header: undecided until the end, when nothing can be decided.
    h = ZSP_CreateParser(0);
    ASSERT_EQ(ZSP_InputData(h, frame.data(), 12), ZSP_OK);
    EXPECT_EQ(Param(h, "stream_type"), 0);
    EXPECT_EQ(ZSP_Flush(h), ZSP_ERR_NOT_RECOGNISED);
    // Later input starts afresh.
    ASSERT_EQ(ZSP_InputData(h, frame.data(), uint32_t(frame.size())), ZSP_OK);
    EXPECT_EQ(TakeAll(h).size(), 1u);
    ZSP_DestroyParser(h);
}
