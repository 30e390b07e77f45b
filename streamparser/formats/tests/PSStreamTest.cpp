// Program streams: ffmpeg's own (no stream map) against ffprobe, and camera-style streams with a
// stream map and the vendor header, made here from ffmpeg's elementary streams.
#include "formats/tests/StreamCheck.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace Zentro::StreamParser {
namespace {

using namespace Check;

TEST(PSStream, FfmpegProgramStreamMatchesFfprobe)
{
    const std::string name = "av.vob";
    auto ps = Fixture::MakeStream(
        name, "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
              "-t 2 -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a mp2 -b:a 128k -f vob");
    auto es = Fixture::Transcode(name, "-map 0:v -c copy -f h264", "av_vob.h264");
    ExpectMatchesFfprobe(name, ps, ZSP_STREAM_MPEG2_PS, es, 320, 240);
}

TEST(PSStream, PackHeaderStuffingIsSteppedOver)
{
    // ffmpeg writes pack headers without stuffing; the standard allows up to 7 bytes of 0xFF
    // after the 14-byte header, their count in the low 3 bits of byte 13:
    //   00 00 01 BA      pack start code
    //   44 .. .. .. .. ..  SCR (6 bytes), 01 89 C3 program mux rate (3 bytes)
    //   F8 | n           reserved (5 bits), pack_stuffing_length (3 bits)
    //   FF x n           stuffing
    // With n = 7 in every pack the stream is still a program stream and gives the same frames.
    const std::string name = "av.vob";
    const auto ps = Fixture::MakeStream(
        name, "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
              "-t 2 -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a mp2 -b:a 128k -f vob");
    Bytes stuffed;
    size_t packs = 0;
    for (size_t pos = 0; pos + 6 <= ps.size();) {
        ASSERT_TRUE(ps[pos] == 0 && ps[pos + 1] == 0 && ps[pos + 2] == 1) << "no packet at " << pos;
        const uint8_t code = ps[pos + 3];
        size_t len = code == 0xB9 ? 4 : 6 + size_t(ps[pos + 4] << 8 | ps[pos + 5]);
        if (code == 0xBA) {
            ASSERT_EQ(ps[pos + 4] & 0xC0, 0x40) << "an MPEG-2 pack header";
            ASSERT_EQ(ps[pos + 13] & 7, 0);
            stuffed.insert(stuffed.end(), ps.begin() + long(pos), ps.begin() + long(pos + 13));
            stuffed.push_back(uint8_t(ps[pos + 13] | 7));
            stuffed.insert(stuffed.end(), 7, 0xFF);
            len = 14;
            ++packs;
        } else {
            stuffed.insert(stuffed.end(), ps.begin() + long(pos), ps.begin() + long(std::min(ps.size(), pos + len)));
        }
        pos += len;
    }
    ASSERT_GT(packs, 10u);
    ASSERT_EQ(stuffed.size(), ps.size() + 7 * packs);
    const Frames clean = ParseAllChunkings(ps, ZSP_STREAM_MPEG2_PS);
    const Frames got = ParseAllChunkings(stuffed, ZSP_STREAM_AUTO);
    ASSERT_EQ(got.size(), clean.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].rec.nStreamType, uint32_t(ZSP_STREAM_MPEG2_PS));
        EXPECT_EQ(got[i].rec.nFrameState, 0u);
        EXPECT_EQ(got[i].rec.nTimeStamp, clean[i].rec.nTimeStamp);
        EXPECT_EQ(got[i].frameData, clean[i].frameData);
    }
    ExpectStreamDataPartition(got, stuffed);
}

TEST(PSStream, StreamMapCodecsAndScanFlag)
{
    struct Case {
        const char* es;
        const char* args;
        uint8_t streamType;
        uint32_t encode;
        uint32_t scan;
    };
    const Case cases[] = {
        {"ps_h264.h264",
         "-f lavfi -i testsrc=size=320x180:rate=25 -t 1 -c:v libx264 -g 10 -bf 2 -pix_fmt yuv420p -f h264", 0x1B,
         ZSP_ENC_H264, 0},
        {"ps_h264i.h264", "-f lavfi -i testsrc=size=352x288:rate=25 -t 1 -c:v libx264 -flags +ildct+ilme -g 10 -f h264",
         0x1B, ZSP_ENC_H264, 2},
        {"ps_h265.hevc",
         "-f lavfi -i testsrc=size=320x180:rate=25 -t 1 -c:v libx265 -x265-params "
         "log-level=error:keyint=10 -f hevc",
         0x24, ZSP_ENC_H265, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.es);
        auto es = Fixture::MakeStream(c.es, c.args);
        auto aus = SplitEs(es, c.encode);
        auto ps = MuxCameraPs(aus, c.streamType, false, 0);
        auto frames = ParseAllChunkings(ps, ZSP_STREAM_MPEG2_PS);
        ASSERT_EQ(frames.size(), aus.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].rec.nFrameType, uint32_t(ZSP_FRAME_VIDEO));
            EXPECT_EQ(frames[i].rec.nEncodeType, c.encode);
            EXPECT_EQ(frames[i].rec.nScan, c.scan);
            EXPECT_EQ(frames[i].rec.nTimeStamp, i * 40);
            EXPECT_EQ(frames[i].rec.nVendor, 0);
            EXPECT_EQ(frames[i].frameData, aus[i]);
        }
        ExpectStreamDataPartition(frames, ps);
    }
}

TEST(PSStream, VendorHeaderedStreamKeepsPacksAndEmbeddedBlocks)
{
    auto es =
        Fixture::MakeStream("ps_h264.h264", "-f lavfi -i testsrc=size=320x180:rate=25 -t 1 -c:v libx264 -g 10 -bf 2 "
                                            "-pix_fmt yuv420p -f h264");
    auto aus = SplitEs(es, ZSP_ENC_H264);
    // The vendor header, and a "4HKH" block between the packs of frame 3.
    auto ps = MuxCameraPs(aus, 0x1B, true, 3);
    auto frames = ParseAllChunkings(ps, ZSP_STREAM_AUTO);
    ASSERT_EQ(frames.size(), aus.size());
    Bytes joined;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& r = frames[i].rec;
        EXPECT_EQ(r.nStreamType, uint32_t(ZSP_STREAM_MPEG2_PS));
        EXPECT_EQ(r.nVendor, 1);
        EXPECT_EQ(r.nHeaderLen, i == 0 ? 40 : 0);
        EXPECT_EQ(frames[i].frameData, frames[i].streamData);
        EXPECT_EQ(r.nFrameSubType, i == 0 ? uint32_t(ZSP_VIDEO_I) : r.nFrameSubType);
        joined.insert(joined.end(), frames[i].frameData.begin(), frames[i].frameData.end());
    }
    EXPECT_EQ(0, memcmp(frames[0].frameData.data(), "IMKH", 4));
    auto contains = [](const Bytes& b, const char* tag) {
        return std::search(b.begin(), b.end(), tag, tag + 4) != b.end();
    };
    EXPECT_TRUE(contains(frames[3].frameData, "4HKH"));
    EXPECT_EQ(joined, ps);  // every pack of the stream, once, in order
}

TEST(PSStream, CameraStreamsWithSoundKeepStreamOrderAndEachPictureInItsRecord)
{
    // Sound packs after the pictures, none, one or two in turn: a picture's frame is known to be
    // complete only when the next picture begins, so the sound behind it must wait for it.
    auto es =
        Fixture::MakeStream("ps_sound.h264", "-f lavfi -i testsrc=size=320x240:rate=25 -t 4 -c:v libx264 -g 25 -bf 0 "
                                             "-pix_fmt yuv420p -b:v 600k -f h264");
    auto aus = SplitEs(es, ZSP_ENC_H264);
    std::vector<std::vector<Bytes>> audio(aus.size());
    std::vector<Bytes> chunks;
    for (size_t i = 0; i < aus.size(); ++i)
        for (size_t k = 0; k < i % 3; ++k) {
            audio[i].push_back(Bytes(160 + chunks.size() % 7, uint8_t(chunks.size())));
            chunks.push_back(audio[i].back());
        }
    for (bool vendor : {false, true}) {
        SCOPED_TRACE(vendor ? "vendor header" : "plain");
        const Bytes ps = MuxCameraPs(aus, 0x1B, vendor, 0, audio);
        const Frames frames = ParseAllChunkings(ps, ZSP_STREAM_AUTO);
        ExpectStreamDataPartition(frames, ps);
        ExpectVideoRecordsCarryTheirPes(frames, ZSP_STREAM_MPEG2_PS);
        std::vector<Bytes> video, sound;
        for (const auto& f : frames) {
            (f.rec.nFrameType == ZSP_FRAME_VIDEO ? video : sound).push_back(f.esData);
            EXPECT_EQ(f.rec.nVendor, vendor ? 1 : 0);
            // Plain streams give the elementary frame as frame data; vendor-headed ones their packs.
            EXPECT_TRUE(f.frameData == (vendor ? f.streamData : f.esData));
        }
        EXPECT_EQ(video, aus);
        EXPECT_EQ(sound, chunks);
        EXPECT_EQ(frames[0].rec.nHeaderLen, vendor ? 40 : 0);
    }
}

TEST(PSStream, LengthsBeyondTheirPacketAreNotRead)
{
    // Pack header, then packets whose inner lengths point past their own end; each rejection
    // names its field in a debug line.
    const Bytes pack = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
    struct Case {
        const char* what;
        Bytes packet;
        const char* logged;  // a debug line the parser writes, or none to look for
    };
    const Case cases[] = {
        // PES of 8 bytes whose header data length says 255.
        {"pes header",
         {0, 0, 1, 0xE0, 0, 8, 0x80, 0x80, 0xFF, 0x21, 0, 1, 0, 1},
         "PES PES_header_data_length 255 > 5 bytes left"},
        // Stream map whose program info length is 0xFFFF.
        {"map info",
         {0, 0, 1, 0xBC, 0, 10, 0xE0, 0xFF, 0xFF, 0xFF, 0, 4, 0x1B, 0xE0, 0, 0},
         "PS stream map program_stream_info_length 65535 > 6 bytes left"},
        // Stream map entry whose descriptor length runs past the map.
        {"map entry",
         {0, 0, 1, 0xBC, 0, 10, 0xE0, 0xFF, 0, 0, 0, 4, 0x1B, 0xE0, 0xFF, 0xFF},
         "PS stream map id 0xE0 elementary_stream_info_length 65535 > 0 bytes left"},
        // PES stating 65535 bytes in a stream that ends first.
        {"pes length", {0, 0, 1, 0xE0, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 1, 0x65}, nullptr},
        // A pack header of neither form.
        {"pack marker",
         {0, 0, 1, 0xBA, 0x00, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8},
         "PS pack header marker bits 0x00: neither '01' (MPEG-2) nor '0010' (MPEG-1)"},
    };
    for (const Case& c : cases) {
        Zentro::StreamParser::Test::LogCapture log;
        Bytes s(2 * pack.size() + c.packet.size());
        std::memcpy(s.data(), pack.data(), pack.size());
        std::memcpy(s.data() + pack.size(), c.packet.data(), c.packet.size());
        std::memcpy(s.data() + pack.size() + c.packet.size(), pack.data(), pack.size());
        auto frames = Zentro::StreamParser::Test::ParseInChunks(s, 5, ZSP_STREAM_MPEG2_PS);
        EXPECT_TRUE(frames.empty()) << c.what;
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged)) << c.what << ": " << (log.Lines().empty() ? "no line" : log.Lines()[0]);
        }
    }
}

}  // namespace
}  // namespace Zentro::StreamParser
