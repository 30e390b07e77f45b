// Transport streams written by ffmpeg against ffprobe, and continuity counter damage.
#include "formats/tests/StreamCheck.h"

#include <gtest/gtest.h>

namespace Zentro::StreamParser {
namespace {

using namespace Check;

const char* const kTsArgs =
    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
    "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a mp2 -b:a 128k -f mpegts";

TEST(TSStream, FfmpegTransportStreamsMatchFfprobe)
{
    struct Case {
        const char* name;
        const char* args;
        const char* esFormat;
        uint32_t w, h;
    };
    const Case cases[] = {
        {"av.ts", kTsArgs, "h264", 320, 240},
        {"hevc_aac.ts",
         "-f lavfi -i testsrc=size=320x180:rate=25 -f lavfi -i sine=sample_rate=44100 -t 1 -c:v libx265 "
         "-x265-params log-level=error:keyint=10 -c:a aac -f mpegts",
         "hevc", 320, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ts = Fixture::MakeStream(c.name, c.args);
        auto es = Fixture::Transcode(c.name, std::string("-map 0:v -c copy -f ") + c.esFormat,
                                     std::string(c.name) + "." + c.esFormat);
        ExpectMatchesFfprobe(c.name, ts, ZSP_STREAM_MPEG2_TS, es, c.w, c.h);
    }
}

// The PID of the video stream (the first PES PID whose payload starts 00 00 01 E0).
uint16_t VideoPid(const Bytes& ts)
{
    for (size_t pos = 0; pos + 188 <= ts.size(); pos += 188) {
        const uint8_t* p = ts.data() + pos;
        if ((p[1] & 0x40) && (p[3] & 0x30) == 0x10 && p[4] == 0 && p[5] == 0 && p[6] == 1 && p[7] == 0xE0)
            return uint16_t(((p[1] & 0x1F) << 8) | p[2]);
    }
    return 0;
}

TEST(TSStream, ContinuityGapMarksTheDamagedFrameOnly)
{
    auto ts = Fixture::MakeStream("av.ts", kTsArgs);
    const Frames clean = ParseAllChunkings(ts, ZSP_STREAM_MPEG2_TS);
    uint16_t pid = VideoPid(ts);
    ASSERT_NE(pid, 0);
    // Drop a packet of the video PID that is not a PES start, from the middle of the stream.
    size_t victim = 0;
    for (size_t pos = ts.size() / 2 / 188 * 188; pos + 188 <= ts.size(); pos += 188) {
        const uint8_t* p = ts.data() + pos;
        if ((((p[1] & 0x1F) << 8) | p[2]) == pid && !(p[1] & 0x40)) {
            victim = pos;
            break;
        }
    }
    ASSERT_NE(victim, 0u);
    Bytes damaged(ts.begin(), ts.begin() + long(victim));
    damaged.insert(damaged.end(), ts.begin() + long(victim + 188), ts.end());
    // A repeated packet (same counter) is a duplicate: it changes nothing.
    Bytes repeated(ts.begin(), ts.begin() + long(victim + 188));
    repeated.insert(repeated.end(), ts.begin() + long(victim), ts.end());

    const Frames lossy = ParseAllChunkings(damaged, ZSP_STREAM_MPEG2_TS);
    const Frames dup = ParseAllChunkings(repeated, ZSP_STREAM_MPEG2_TS);
    ASSERT_EQ(lossy.size(), clean.size());
    ASSERT_EQ(dup.size(), clean.size());
    size_t damagedFrames = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        EXPECT_EQ(dup[i].frameData, clean[i].frameData) << i;
        EXPECT_EQ(dup[i].rec.nFrameState, 0u) << i;
        if (lossy[i].rec.nFrameState != 0) {
            ++damagedFrames;
            EXPECT_EQ(lossy[i].rec.nFrameState, 20u);
            EXPECT_EQ(lossy[i].rec.nFrameType, uint32_t(ZSP_FRAME_VIDEO));
            EXPECT_EQ(lossy[i].frameData.size() + 184, clean[i].frameData.size());
        } else {
            EXPECT_EQ(lossy[i].frameData, clean[i].frameData) << i;
        }
    }
    EXPECT_EQ(damagedFrames, 1u);
}

TEST(TSStream, PacketsNoRecordClaimsAreHeldOnlyUpToABound)
{
    auto ts = Fixture::MakeStream("av.ts", kTsArgs);
    const Frames clean = Zentro::StreamParser::Test::ParseInChunks(ts, 1 << 20, ZSP_STREAM_MPEG2_TS);
    // 34 MB of null packets in the middle: more than twice the frame cap.
    Bytes null(188, 0xFF);
    null[0] = 0x47, null[1] = 0x1F, null[2] = 0xFF, null[3] = 0x10;
    size_t cut = ts.size() / 2 / 188 * 188;
    Bytes s(ts.begin(), ts.begin() + long(cut));
    const size_t nulls = 34u * 1024 * 1024 / 188;
    s.reserve(ts.size() + nulls * 188);
    for (size_t i = 0; i < nulls; ++i) s.insert(s.end(), null.begin(), null.end());
    s.insert(s.end(), ts.begin() + long(cut), ts.end());
    const Frames got = Zentro::StreamParser::Test::ParseInChunks(s, 1 << 20, ZSP_STREAM_MPEG2_TS);
    ASSERT_EQ(got.size(), clean.size());
    size_t longest = 0, total = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].frameData, clean[i].frameData) << i;
        longest = std::max(longest, got[i].streamData.size());
        total += got[i].streamData.size();
    }
    EXPECT_LE(longest, 2u * ZSP_MAX_FRAME_BYTES + (1 << 20));
    // The unclaimed run was given up once it passed the bound, not kept for the next record.
    EXPECT_LT(total, s.size() - 2u * ZSP_MAX_FRAME_BYTES);
}

TEST(TSStream, CodecChangeInThePmtHandsOutTheHeldFrameAndKeepsItReadable)
{
    auto ts = Fixture::MakeStream("av.ts", kTsArgs);
    const Frames clean = ParseAllChunkings(ts, ZSP_STREAM_MPEG2_TS);
    uint16_t video = VideoPid(ts);
    // Find the PMT packet (table id 2 after the pointer field) and make a copy that says the
    // video PID now carries H.265; put it after the middle of the stream.
    Bytes pmt;
    for (size_t pos = 0; pos + 188 <= ts.size() && pmt.empty(); pos += 188)
        if ((ts[pos + 1] & 0x40) && ts[pos + 4] == 0 && ts[pos + 5] == 0x02)
            pmt.assign(ts.begin() + long(pos), ts.begin() + long(pos + 188));
    ASSERT_FALSE(pmt.empty());
    size_t infoLen = ((pmt[15] & 0x0F) << 8) | pmt[16];
    bool changed = false;
    for (size_t e = 17 + infoLen; e + 5 <= 188 && !changed; e += 5 + (((pmt[e + 3] & 0x0F) << 8) | pmt[e + 4])) {
        if ((((pmt[e + 1] & 0x1F) << 8) | pmt[e + 2]) == video) {
            pmt[e] = 0x24;
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    size_t cut = ts.size() / 2 / 188 * 188;
    Bytes mixed(ts.begin(), ts.begin() + long(cut));
    mixed.insert(mixed.end(), pmt.begin(), pmt.end());
    mixed.insert(mixed.end(), ts.begin() + long(cut), ts.end());
    // Each input's records are read after it (the harness copies every byte they point at).
    const Frames got = ParseAllChunkings(mixed, ZSP_STREAM_MPEG2_TS);
    size_t before = 0;
    for (const auto& f : got) before += f.rec.nEncodeType == ZSP_ENC_H264;
    size_t cleanVideo = 0;
    for (const auto& f : clean) cleanVideo += f.rec.nFrameType == ZSP_FRAME_VIDEO;
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, cleanVideo);
    EXPECT_EQ(got.front().frameData, clean.front().frameData);
}

}  // namespace
}  // namespace Zentro::StreamParser
