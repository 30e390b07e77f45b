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
    // As many B pictures as the decoder sees (it reports them in another order; recovery points
    // are key frames here and P pictures to it).
    std::string types = Fixture::ProbePictureTypes(c.name);
    size_t nB = std::count_if(whole.info.begin(), whole.info.end(), [](auto& f) { return f.nSubType == kSubB; });
    EXPECT_EQ(nB, size_t(std::count(types.begin(), types.end(), 'B')));
    EXPECT_GT(nB, 0u);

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
        // Two slices a picture, each picture after a delimiter.
        EsCase{"h264s.h264",
               "-f lavfi -i testsrc=size=320x180:rate=25 -t 1 -c:v libx264 -g 12 -bf 2 -x264-params aud=1:slices=2 "
               "-pix_fmt yuv420p -f h264",
               kEncodeH264, 320, 180, 25, false, 0},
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

// Small pictures, fed one byte at a time: each frame is out as soon as the first bytes of the
// next one tell it begins (a parameter set, SEI or delimiter by its unit header, a picture by
// the first bits of its slice header), not when the next picture is complete.
struct SmallPictureCase {
    const char* name;
    const char* args;
    uint32_t encodeType;
    size_t headerBytes;  // unit header
    size_t sliceBytes;   // unit header and the slice header bits that tell a new picture
};

constexpr const char* kSmallH264 =
    "-f lavfi -i testsrc=size=160x96:rate=25 -t 1 -c:v libx264 -g 10 -bf 0 -pix_fmt yuv420p -f h264";

class SmallPictures : public ::testing::TestWithParam<SmallPictureCase> {};

TEST_P(SmallPictures, EachFrameIsOutOnceTheNextOneStarts)
{
    const SmallPictureCase& c = GetParam();
    std::vector<uint8_t> es = MakeStream(c.name, c.args);
    Collected whole = Split(c.encodeType, es, es.size());
    ASSERT_GT(whole.data.size(), 10u);

    CEsFrameSplitter splitter(CEsUnitParser::Create(c.encodeType), 8 << 20);
    Collected fed;
    std::vector<size_t> outAt;  // bytes fed when each frame came out
    for (size_t pos = 0; pos < es.size(); ++pos) {
        splitter.Release();
        splitter.Append(es.data() + pos, 1, pos, fed);
        while (outAt.size() < fed.data.size()) outAt.push_back(pos + 1);
    }
    splitter.Flush(fed);
    ASSERT_EQ(fed.data.size(), whole.data.size());
    EXPECT_EQ(fed.data.back(), whole.data.back());

    size_t start = 0, small = 0;
    for (size_t i = 0; i + 1 < whole.data.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(fed.data[i], whole.data[i]);
        EXPECT_EQ(fed.info[i].nSubType, whole.info[i].nSubType);
        start += whole.data[i].size();
        const std::vector<uint8_t>& next = whole.data[i + 1];
        if (next.size() < 1024) ++small;
        // The next frame's first unit, and what of it decides.
        size_t unit = FindStartCode(next.data(), next.size()) + 3;
        ASSERT_LT(unit, next.size());
        uint32_t type = c.encodeType == kEncodeH264 ? next[unit] & 0x1F : (next[unit] >> 1) & 0x3F;
        bool vcl = c.encodeType == kEncodeH264 ? (type == 1 || type == 5) : type <= 31;
        size_t decide = unit + (vcl ? c.sliceBytes : c.headerBytes);
        ASSERT_LT(decide, next.size()) << "the fixture's first unit is shorter than what decides";
        EXPECT_GT(outAt[i], start + unit);
        EXPECT_LE(outAt[i], start + decide);
    }
    EXPECT_GT(small, 10u) << "the fixture must have pictures under a kilobyte";
}

INSTANTIATE_TEST_SUITE_P(Codecs, SmallPictures,
                         ::testing::Values(SmallPictureCase{"small.h264", kSmallH264, kEncodeH264, 1, 8},
                                           SmallPictureCase{
                                               "small.hevc",
                                               "-f lavfi -i testsrc=size=160x96:rate=25 -t 1 -c:v libx265 -x265-params "
                                               "log-level=error:keyint=10:bframes=0 -f hevc",
                                               kEncodeH265, 2, 3}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '.', '_');
                             return n;
                         });

TEST(SmallPictures, SlicesCutShortSplitAlikeFedWholeOrByByte)
{
    // Every P slice cut to its unit header and one byte: its header runs into the next start
    // code, whose zeros are no part of it however the bytes come.
    std::vector<uint8_t> es = MakeStream("small.h264", kSmallH264);
    std::vector<uint8_t> cut;
    for (size_t pos = FindStartCode(es.data(), es.size()); pos < es.size();) {
        size_t next = FindStartCode(es.data(), es.size(), pos + 3);
        size_t end = (es[pos + 3] & 0x1F) == 1 ? std::min(next, pos + 5) : next;
        cut.insert(cut.end(), es.begin() + pos, es.begin() + end);
        pos = next;
    }
    Collected whole = Split(kEncodeH264, cut, cut.size()), fed = Split(kEncodeH264, cut, 1);
    EXPECT_GT(whole.data.size(), 10u);
    EXPECT_EQ(fed.data, whole.data);
}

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
