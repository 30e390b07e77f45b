// AC-3, E-AC-3 and LPCM sound in transport and program streams written by ffmpeg and GStreamer:
// one record per sync frame (per PES for LPCM), as many as ffprobe counts packets, with the
// sizes, time stamps, sample rates and channels it reports.
#include "formats/tests/StreamCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace Zentro::StreamParser {
namespace {

using namespace Check;

std::string RunTool(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << cmd;
    return out;
}

// A stream written by gst-launch-1.0 into the fixture's folder, so that ffprobe finds it there;
// "{out}" in the pipeline stands for the file.
Bytes MakeGstStream(const std::string& name, std::string pipeline)
{
    const std::string path = Fixture::StreamPath(name);
    pipeline.replace(pipeline.find("{out}"), 5, path);
    RunTool("gst-launch-1.0 -q " + pipeline + " >/dev/null");
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct Case {
    const char* maker;
    const char* name;
    const char* args;  // ffmpeg arguments, or the gst-launch-1.0 pipeline
    uint32_t streamType;
    uint32_t encodeType;
};

const Case kCases[] = {
    // Stream type 0x81; six channels (5.1): the low-frequency channel counts.
    {"ffmpeg", "ac3_51.ts",
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 -ac 6 -c:v libx264 "
     "-g 12 -bf 2 -c:a ac3 -f mpegts",
     ZSP_STREAM_MPEG2_TS, ZSP_ENC_AC3},
    // Stream type 0x06 named by the AC-3 descriptor (0x6A).
    {"ffmpeg", "ac3_private.ts",
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=44100 -t 2 -c:v libx264 -c:a ac3 "
     "-mpegts_flags system_b -f mpegts",
     ZSP_STREAM_MPEG2_TS, ZSP_ENC_AC3},
    // Stream type 0x87.
    {"ffmpeg", "eac3.ts",
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 -c:v libx264 -c:a eac3 "
     "-f mpegts",
     ZSP_STREAM_MPEG2_TS, ZSP_ENC_EAC3},
    // Stream type 0x06 named by the E-AC-3 descriptor (0x7A).
    {"ffmpeg", "eac3_private.ts",
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=32000 -t 2 -c:v libx264 -c:a eac3 "
     "-mpegts_flags system_b -f mpegts",
     ZSP_STREAM_MPEG2_TS, ZSP_ENC_EAC3},
    {"gstreamer", "gst_ac3.ts",
     "audiotestsrc num-buffers=94 ! audio/x-raw,rate=48000,channels=2 ! avenc_ac3 ! ac3parse ! mpegtsmux name=m ! "
     "filesink location={out} videotestsrc num-buffers=50 ! video/x-raw,width=320,height=240,framerate=25/1 ! x264enc "
     "! h264parse ! m.",
     ZSP_STREAM_MPEG2_TS, ZSP_ENC_AC3},
    // Private stream 1, sub-stream 0x80.
    {"ffmpeg", "ac3.vob",
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 -c:v mpeg2video -c:a ac3 "
     "-f vob",
     ZSP_STREAM_MPEG2_PS, ZSP_ENC_AC3},
    // Private stream 1, sub-stream 0xA0: one record per PES, its LPCM header first.
    {"ffmpeg", "lpcm.vob",
     "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 2 -ac 2 -c:v mpeg2video "
     "-c:a pcm_s16be -f vob",
     ZSP_STREAM_MPEG2_PS, ZSP_ENC_LPCM},
};

TEST(AudioInContainers, SyncFramesAndLpcmMatchFfprobe)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.maker) + " " + c.name);
        const bool gst = std::string(c.maker) == "gstreamer";
        const Bytes stream = gst ? MakeGstStream(c.name, c.args) : Fixture::MakeStream(c.name, c.args);
        ASSERT_FALSE(stream.empty());
        const std::string info = RunTool("ffprobe -v error -select_streams a -show_entries stream=sample_rate,channels "
                                         "-of csv=p=0 " +
                                         Fixture::StreamPath(c.name));
        unsigned rate = 0, channels = 0;
        ASSERT_EQ(std::sscanf(info.c_str(), "%u,%u", &rate, &channels), 2) << info;
        std::vector<Fixture::ProbedPacket> probed;
        for (const auto& p : Fixture::ProbePackets(c.name))
            if (p.strType == "audio") probed.push_back(p);

        const Frames frames = ParseAllChunkings(stream, c.streamType);
        ExpectStreamDataPartition(frames, stream);
        size_t i = 0;
        for (const auto& f : frames) {
            if (f.rec.nFrameType != ZSP_FRAME_AUDIO) continue;
            SCOPED_TRACE("audio " + std::to_string(i));
            ASSERT_LT(i, probed.size());
            ASSERT_EQ(f.rec.nEncodeType, c.encodeType);
            ASSERT_EQ(f.rec.nFrameState, 0u);
            ASSERT_EQ(f.rec.nSampleRate, rate);
            ASSERT_EQ(f.rec.nChannels, channels);
            ASSERT_EQ(f.frameData.size(), probed[i].nSize);
            // A frame without a PTS of its own is timed by the samples since the last stated one;
            // ffprobe adds a duration rounded to 90 kHz per frame, which at 44.1 kHz may end a
            // millisecond apart.
            if (probed[i].bHasPts) {
                const int64_t ms = probed[i].nPts / 90;
                EXPECT_LE(std::abs(int64_t(f.rec.nTimeStamp) - ms), rate % 8000 ? 1 : 0) << ms;
            }
            ++i;
        }
        EXPECT_EQ(i, probed.size());
        EXPECT_GT(i, 10u);
    }
}

}  // namespace
}  // namespace Zentro::StreamParser
