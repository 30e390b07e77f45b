// Raw elementary streams through the parser interface: recognised, cut like the splitter cuts
// them, and bounded on a frame that never ends.
#include "formats/tests/StreamCheck.h"

#include <gtest/gtest.h>

namespace Zentro::StreamParser {
namespace {

using namespace Check;

// The splitter run directly on the stream gives the expected units, and the parser has to deliver
// the same ones under every chunking. The type is left to recognition, so `streamType` in each
// case is what the parser must find out.
TEST(RawEsStream, RecognisedAndCutIntoAccessUnits)
{
    struct Case {
        const char* name;
        const char* args;
        uint32_t streamType, encode;
    };
    const Case cases[] = {
        {"h264.h264", "-f lavfi -i testsrc=size=320x180:rate=25 -t 2 -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -f h264",
         ZSP_STREAM_H264_ES, ZSP_ENC_H264},
        {"h265.hevc",
         "-f lavfi -i testsrc=size=320x180:rate=30 -t 1 -c:v libx265 -x265-params "
         "log-level=error:keyint=12:bframes=2 -f hevc",
         ZSP_STREAM_H265_ES, ZSP_ENC_H265},
        {"mpeg4.m4v", "-f lavfi -i testsrc=size=176x144:rate=25 -t 1 -c:v mpeg4 -g 12 -bf 2 -f m4v",
         ZSP_STREAM_MPEG4_ES, ZSP_ENC_MPEG4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto es = Fixture::MakeStream(c.name, c.args);
        auto aus = SplitEs(es, c.encode);
        auto frames = ParseAllChunkings(es, ZSP_STREAM_AUTO);
        ASSERT_EQ(frames.size(), aus.size());
        Bytes joined;
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto& r = frames[i].rec;
            EXPECT_EQ(r.nStreamType, c.streamType);
            EXPECT_EQ(r.nEncodeType, c.encode);
            EXPECT_EQ(frames[i].frameData, aus[i]);
            EXPECT_EQ(frames[i].streamData, aus[i]);
            // A stream that states no frame rate is timed at 25. The division truncates: at 30
            // frames per second, frame 2 is at 2000 / 30 = 66 ms.
            uint32_t rate = r.nFrameRate ? r.nFrameRate : 25;
            EXPECT_EQ(r.nTimeStamp, i * 1000 / rate);
            joined.insert(joined.end(), aus[i].begin(), aus[i].end());
        }
        EXPECT_EQ(frames[0].rec.nFrameSubType, uint32_t(ZSP_VIDEO_I));
        // Joined units equal to the input show that no byte is lost or doubled at a cut.
        EXPECT_EQ(joined, es);
    }
}

TEST(RawEsStream, EndlessFrameIsCutAtTheCapNotBuffered)
{
    // A start code and a slice header, then 20 MB that never bring the next start code.
    const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_H264_ES);
    ASSERT_NE(h, 0);
    // A block of 0xFF holds no zero byte, so no start code can arise inside it or across two
    // blocks.
    Bytes block(1 << 20, 0xFF);
    const uint8_t head[] = {0, 0, 0, 1, 0x65, 0x88};
    std::copy(head, head + sizeof head, block.begin());
    size_t parts = 0, bytes = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(ZSP_InputData(h, block.data(), uint32_t(block.size())), ZSP_OK);
        // The start code belongs to the first block only; repeated, it would end the frame
        // regularly and the cap would not be reached.
        std::fill(block.begin(), block.begin() + sizeof head, 0xFF);
        for (auto& f : Zentro::StreamParser::Test::TakeAll(h)) {
            ++parts;
            bytes += f.frameData.size();
            EXPECT_EQ(f.rec.nFrameState, 20u);
            // The cut may come as late as the end of the block that crosses the cap, hence one
            // block of tolerance.
            EXPECT_LE(f.frameData.size(), ZSP_MAX_FRAME_BYTES + block.size());
        }
    }
    EXPECT_EQ(parts, 1u);
    EXPECT_GT(bytes, size_t(ZSP_MAX_FRAME_BYTES));
    ZSP_DestroyParser(h);
}

}  // namespace
}  // namespace Zentro::StreamParser
