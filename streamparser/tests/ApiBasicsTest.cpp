// The C interface on a short VOVU stream: one frame in, one record out.
#include "ZStreamParser.h"
#include "support/VovuWriter.h"

#include <gtest/gtest.h>

using namespace Zentro::StreamParser::Test;

// Takes one complete frame through create, input, take and destroy, in the order a caller needs.
// The record keeps two lengths apart: 3 for the payload alone, and the full frame size with
// header, codec field and trailer. Taking again finds nothing waiting.
TEST(ApiBasics, OneVovuFrameGivesOneRecordThenNoFrame)
{
    const int h = ZSP_CreateParser(0x100000);
    ASSERT_GT(h, 0);
    const Bytes frame = WriteVovu({.nKind = 0xFD, .nSeq = 5, .ext = ExtCodec(8, 25), .payload = {1, 2, 3}});
    ASSERT_EQ(ZSP_InputData(h, frame.data(), uint32_t(frame.size())), ZSP_OK);
    ZSP_FRAME rec;
    ASSERT_EQ(ZSP_GetFrame(h, &rec), ZSP_OK);
    EXPECT_EQ(rec.nFrameType, uint32_t(ZSP_FRAME_VIDEO));
    EXPECT_EQ(rec.nEncodeType, uint32_t(ZSP_ENC_H264));
    EXPECT_EQ(rec.nStreamType, uint32_t(ZSP_STREAM_VOVU));
    EXPECT_EQ(rec.nSequence, 5u);
    EXPECT_EQ(rec.nFrameLen, 3u);
    EXPECT_EQ(rec.nStreamLen, frame.size());
    EXPECT_EQ(ZSP_GetFrame(h, &rec), ZSP_ERR_NO_FRAME);
    EXPECT_EQ(ZSP_DestroyParser(h), ZSP_OK);
}
