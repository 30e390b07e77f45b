// The elementary stream parsers against ffmpeg's encoders and ffprobe's parsers.
#include "es/EsDetect.h"
#include "es/EsFrameSplitter.h"
#include "es/H264Syntax.h"
#include "es/StartCode.h"
#include "FfmpegTool.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Zentro::StreamParser {
namespace {

using Fixture::MakeStream;
using Fixture::ProbePackets;

struct Collected : IEsFrameSink {
    std::vector<std::vector<uint8_t>> data;
    std::vector<EsFrameInfo> info;
    void OnEsFrame(const EsSplitFrame& f) override
    {
        data.emplace_back(f.pData, f.pData + f.nLen);
        info.push_back(f.info);
    }
};

Collected Split(uint32_t encodeType, const std::vector<uint8_t>& es, size_t chunk)
{
    CEsFrameSplitter splitter(CEsUnitParser::Create(encodeType), 8 << 20);
    Collected out;
    for (size_t pos = 0; pos < es.size(); pos += chunk) {
        splitter.Release();
        splitter.Append(es.data() + pos, std::min(chunk, es.size() - pos), pos, out);
    }
    splitter.Flush(out);
    return out;
}

struct EsCase {
    const char* name;
    const char* args;
    uint32_t encodeType;
    uint32_t width, height, fps;
    bool interlaced;
    // ffprobe gives the zero byte of a long start code to the frame before it for these codecs;
    // here it goes with the unit it introduces, as the H.264 and H.265 byte stream syntax has it.
    size_t sizeSlack;
};

class EsAgainstFfprobe : public ::testing::TestWithParam<EsCase> {};

TEST_P(EsAgainstFfprobe, FramesKeysSizesAndPictureMatch)
{
    const EsCase& c = GetParam();
    std::vector<uint8_t> es = MakeStream(c.name, c.args);
    auto probed = ProbePackets(c.name);
    ASSERT_FALSE(probed.empty());
    EXPECT_EQ(DetectVideoEs(es.data(), es.size()).nEncodeType, c.encodeType);

    Collected whole = Split(c.encodeType, es, es.size());
    ASSERT_EQ(whole.data.size(), probed.size());
    std::vector<uint8_t> joined;
    for (size_t i = 0; i < probed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(whole.info[i].nSubType == kSubKey, probed[i].bKey);
        EXPECT_LE(std::max(whole.data[i].size(), probed[i].nSize) - std::min(whole.data[i].size(), probed[i].nSize),
                  c.sizeSlack);
        EXPECT_TRUE(whole.info[i].bHasPicture);
        EXPECT_EQ(whole.info[i].nWidth, c.width);
        EXPECT_EQ(whole.info[i].nHeight, c.height);
        EXPECT_EQ(whole.info[i].nFrameRate, c.fps);
        EXPECT_EQ(whole.info[i].bInterlaced, c.interlaced);
        joined.insert(joined.end(), whole.data[i].begin(), whole.data[i].end());
    }
    EXPECT_EQ(joined, es);
    bool anyB = std::any_of(whole.info.begin(), whole.info.end(), [](auto& f) { return f.nSubType == kSubB; });
    EXPECT_TRUE(anyB);

    // Cut into pieces of any size, the frames are the same.
    for (size_t chunk : {1, 17, 188, 512, 65536}) {
        SCOPED_TRACE(chunk);
        Collected cut = Split(c.encodeType, es, chunk);
        ASSERT_EQ(cut.data.size(), whole.data.size());
        for (size_t i = 0; i < cut.data.size(); ++i) {
            ASSERT_EQ(cut.data[i], whole.data[i]) << i;
            ASSERT_EQ(cut.info[i].nSubType, whole.info[i].nSubType) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, EsAgainstFfprobe,
    ::testing::Values(
        // 180 lines are coded as 192: the SPS crops 12.
        EsCase{"h264.h264",
               "-f lavfi -i testsrc=size=320x180:rate=25 -t 2 -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -f h264",
               kEncodeH264, 320, 180, 25, false, 0},
        EsCase{"h264i.h264",
               "-f lavfi -i testsrc=size=352x288:rate=25 -t 1 -c:v libx264 -flags +ildct+ilme -x264-params "
               "tff=1 -g 12 -bf 2 -f h264",
               kEncodeH264, 352, 288, 25, true, 0},
        // Periodic intra refresh: no IDR after the first, key frames are the recovery points.
        EsCase{"h264ir.h264",
               "-f lavfi -i testsrc=size=320x180:rate=25 -t 2 -c:v libx264 -x264-params intra-refresh=1:keyint=10 "
               "-bf 2 -pix_fmt yuv420p -f h264",
               kEncodeH264, 320, 180, 25, false, 0},
        EsCase{"h265.hevc",
               "-f lavfi -i testsrc=size=320x180:rate=30 -t 1 -c:v libx265 -x265-params "
               "log-level=error:keyint=12:bframes=2 -f hevc",
               kEncodeH265, 320, 180, 30, false, 1},
        // ffmpeg's MPEG-4 encoder does not mark a fixed VOP rate, so no frame rate is stated.
        EsCase{"mpeg4.m4v", "-f lavfi -i testsrc=size=176x144:rate=25 -t 1 -c:v mpeg4 -g 12 -bf 2 -f m4v", kEncodeMpeg4,
               176, 144, 0, false, 1},
        EsCase{"mpeg2.m2v",
               "-f lavfi -i testsrc=size=320x240:rate=25 -t 1 -c:v mpeg2video -g 12 -bf 2 -flags +ildct+ilme "
               "-f mpeg2video",
               kEncodeMpeg2Video, 320, 240, 25, true, 1}),
    [](const auto& info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), '.', '_');
        return n;
    });

TEST(H264Sps, AdversarialSetsFailCleanly)
{
    // A valid 1920x1080 baseline SPS (x264), then every truncation and a corrupt size field.
    std::vector<uint8_t> es = MakeStream(
        "h264_1080.h264",
        "-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.04 -c:v libx264 -profile:v high -pix_fmt yuv420p -f h264");
    size_t p = FindStartCode(es.data(), es.size());
    while (p < es.size() && (es[p + 3] & 0x1F) != 7) p = FindStartCode(es.data(), es.size(), p + 3);
    ASSERT_LT(p, es.size());
    size_t end = FindStartCode(es.data(), es.size(), p + 3);
    uint8_t rbsp[256];
    size_t n = UnescapeRbsp(es.data() + p + 4, end - p - 4, rbsp, sizeof rbsp);
    H264Sps sps;
    ASSERT_TRUE(ParseH264Sps(rbsp, n, sps));
    EXPECT_EQ(sps.nWidth, 1920u);
    EXPECT_EQ(sps.nHeight, 1080u);
    EXPECT_EQ(sps.nFrameRate, 25u);
    for (size_t cut = 0; cut < 8; ++cut) {
        H264Sps s;
        EXPECT_FALSE(ParseH264Sps(rbsp, cut, s)) << cut;
    }
    std::vector<uint8_t> ones(64, 0xFF), zeros(64, 0x00);
    H264Sps s;
    ParseH264Sps(ones.data(), ones.size(), s);  // must only not read out of bounds
    EXPECT_FALSE(ParseH264Sps(zeros.data(), zeros.size(), s));
}

}  // namespace
}  // namespace Zentro::StreamParser
