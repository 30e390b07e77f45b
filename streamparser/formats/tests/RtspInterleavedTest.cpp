// RTSP interleaved packaging: RTP that GStreamer's payloaders wrote, with the descriptions its SDP
// library derives from their caps, checked against ffprobe / ffmpeg of the same encode.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "es/tests/FfmpegTool.h"
#include "formats/tests/GstRtp.h"
#include "formats/tests/StreamCheck.h"

namespace Zentro::StreamParser {
namespace {

using namespace Check;
using Fixture::GstRtpStream;

// The pipelines, ffmpeg and the tests share files by name, so each of them has to go through this
// to meet in the same place.
std::string Path(const std::string& name)
{
    return Fixture::StreamPath(name);
}

// The stream is a temporary that is closed at the end of the statement, so the file is complete
// before ffmpeg is started on it.
void WriteFile(const std::string& name, const Bytes& b)
{
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// ffmpeg's MD5 of every decoded frame of a file.
std::string DecodedMd5(const std::string& name, const std::string& format = "")
{
    // The format option stands before -i and therefore applies to the input: a raw video stream
    // under a name without a known extension needs it.
    std::string out = Fixture::RunTool("ffmpeg -nostdin -v error " + format + " -i " + Path(name) + " -f framemd5 -");
    // Keep only the lines of frames, without the header lines naming the input.
    std::string frames;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        // The hash is the last comma-separated field. Dropping the fields before it leaves
        // timestamps and time bases out of the comparison, so two files are equal when their
        // pictures or samples are, whatever their timing. A line without a comma would be kept
        // whole, as npos + 1 is 0.
        if (!line.empty() && line[0] != '#') frames += line.substr(line.rfind(',') + 1) + "\n";
        pos = end + 1;
    }
    return frames;
}

// The channel number follows the order of the media in the description, 0 for the first. Records
// of type ZSP_FRAME_NONE are left out.
Frames OfChannel(const Frames& all, uint32_t channel)
{
    Frames out;
    for (const auto& f : all)
        if (f.rec.nChannelId == channel && f.rec.nFrameType != ZSP_FRAME_NONE) out.push_back(f);
    return out;
}

Bytes JoinedEs(const Frames& frames)
{
    Bytes es;
    for (const auto& f : frames) es.insert(es.end(), f.esData.begin(), f.esData.end());
    return es;
}

// Drops the packets that carry nothing but a parameter set (a camera that states them only in
// its session description).
GstRtpStream WithoutInBandParameterSets(GstRtpStream s, bool hevc)
{
    // Byte 12 is the first payload byte as long as the RTP header has neither CSRC entries nor an
    // extension. H265 keeps the type in bits 1 to 6 (32 to 34 are VPS, SPS, PPS), H264 in the low
    // five bits (7 and 8 are SPS and PPS). Fragments and aggregates have other types and stay. The
    // remaining packets keep their sequence numbers, so the parser sees gaps where sets were
    // removed.
    std::erase_if(s.packets, [hevc](const Bytes& p) {
        const uint32_t t = hevc ? (p[12] >> 1) & 0x3F : p[12] & 0x1F;
        return hevc ? (t >= 32 && t <= 34) : (t == 7 || t == 8);
    });
    return s;
}

// One encode to test. The strings are pieces of a GStreamer pipeline, joined with " ! " by the
// test, and the name also serves as file name and test name.
struct VideoCase {
    const char* name;
    const char* encoder;  // up to the elementary stream
    const char* parse;    // parser and caps of the byte stream written beside the RTP
    const char* payloader;
    uint32_t encode;
    bool hevc;
    // The pictures decoded from the reassembled frames are ffmpeg's of the encode. (Not with
    // parameter sets repeated before every slice: ffmpeg's raw stream reader cuts pictures there.)
    bool decodeCheck;
};

// An interval of -1 makes the payloaders repeat the parameter sets with every IDR picture, and the
// small mtu splits larger slices over several packets, so reassembly is exercised as well.
const VideoCase kVideo[] = {
    // zerolatency: sliced threads, so the payloader's parameter sets before every IDR slice
    // put an access-unit boundary inside each key picture.
    {"h264_sliced", "x264enc key-int-max=10 tune=zerolatency", "h264parse ! video/x-h264,stream-format=byte-stream",
     "rtph264pay config-interval=-1 mtu=600", ZSP_ENC_H264, false, false},
    {"h264", "x264enc key-int-max=10", "h264parse ! video/x-h264,stream-format=byte-stream",
     "rtph264pay config-interval=-1 mtu=600", ZSP_ENC_H264, false, true},
    // Two slices a picture, B pictures: frame times are presentation times, out of order.
    {"h265", "x265enc key-int-max=10 option-string=slices=2", "h265parse ! video/x-h265,stream-format=byte-stream",
     "rtph265pay config-interval=-1 mtu=600", ZSP_ENC_H265, true, true},
};

class RtspVideo : public ::testing::TestWithParam<VideoCase> {};

// Compares the parser's frames with what ffprobe and ffmpeg report for the same encode, once with
// the parameter sets in band and once with the description as their only source.
TEST_P(RtspVideo, FramesKeyPicturesAndPicturesMatchTheEncode)
{
    const VideoCase& c = GetParam();
    const std::string es = std::string(c.name) + ".es";
    // The tee sends a single encoder output both to the byte stream file and to the payloader. Two
    // separate runs would leave it open whether the encodes are the same.
    const GstRtpStream rtp =
        Fixture::MakeGstRtp(std::string(c.name) + ".rtp",
                            std::string("videotestsrc num-buffers=40 ! video/x-raw,width=352,height=288,") +
                                "framerate=25/1 ! " + c.encoder + " ! tee name=t t. ! queue ! " + c.parse +
                                " ! filesink location=" + Path(es) + " t. ! queue ! " + c.payloader,
                            c.hevc ? "sprop-pps" : "sprop-parameter-sets");
    const auto probed = Fixture::ProbePackets(es);
    const std::string want = DecodedMd5(es);
    // Confirms the reference itself before frames are compared with it by index.
    ASSERT_EQ(probed.size(), 40u);

    for (bool sdpOnly : {false, true}) {
        SCOPED_TRACE(sdpOnly ? "parameter sets only in the description" : "parameter sets in band");
        const GstRtpStream s = sdpOnly ? WithoutInBandParameterSets(rtp, c.hevc) : rtp;
        const Bytes stream = Fixture::Interleave(Fixture::SessionDescription({s.strMedia}), {&s});
        const Frames frames = ParseAllChunkings(stream, ZSP_STREAM_AUTO);
        ExpectStreamDataPartition(frames, stream);
        ASSERT_EQ(frames.size(), probed.size());
        // Four bytes of record header plus the description text: this much precedes the elementary
        // data in each frame.
        const size_t header = 4 + Fixture::SessionDescription({s.strMedia}).size();
        std::vector<uint32_t> times;
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const auto& r = frames[i].rec;
            EXPECT_EQ(r.nStreamType, uint32_t(ZSP_STREAM_RTSP));
            EXPECT_EQ(r.nFrameType, uint32_t(ZSP_FRAME_VIDEO));
            EXPECT_EQ(r.nEncodeType, c.encode);
            // Compared as two flags, so a key picture that is missed fails just like one reported
            // wrongly.
            EXPECT_EQ(r.nFrameSubType == ZSP_VIDEO_I, probed[i].bKey);
            times.push_back(r.nTimeStamp);
            EXPECT_EQ(r.nWidth, 352u);
            EXPECT_EQ(r.nHeight, 288u);
            // The description record heads the frame data, the elementary frame follows.
            ASSERT_EQ(r.nHeaderLen, header);
            EXPECT_TRUE(std::equal(stream.begin(), stream.begin() + long(header), frames[i].frameData.begin()));
            EXPECT_TRUE(std::equal(frames[i].esData.begin(), frames[i].esData.end(),
                                   frames[i].frameData.begin() + long(header)));
        }
        // Frames come in decoding order, which with B pictures is not the order of their times.
        // Once sorted, 40 pictures at 25 a second must be at 0, 40, up to 1560 ms; a repeated or
        // missing time breaks the row.
        std::sort(times.begin(), times.end());
        for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], 40 * i);
        // Skips the decoding alone; the frame checks above have already run for this case.
        if (!c.decodeCheck) continue;
        const std::string out = std::string(c.name) + (sdpOnly ? ".sdponly" : ".inband");
        WriteFile(out, JoinedEs(frames));
        EXPECT_EQ(DecodedMd5(out, c.hevc ? "-f hevc" : "-f h264"), want);
    }
}

// The names become part of the test names, so they have to be unique and limited to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(GStreamer, RtspVideo, ::testing::ValuesIn(kVideo),
                         [](const auto& info) { return std::string(info.param.name); });

// Both packagings start from the same AAC encoder settings and must end in ADTS frames, whether
// the packets held bare access units or LATM mux elements.
TEST(RtspAudio, AacAccessUnitsWholeAndFragmentedDecodeAsTheEncode)
{
    // mtu 200 fragments most access units (RFC 3640) or mux elements (RFC 6416) over two or three
    // packets.
    const struct {
        const char* name;
        const char* payloader;
        const char* require;
    } cases[] = {{"aac", "rtpmp4gpay mtu=200", "config="}, {"latm", "rtpmp4apay mtu=200", "MP4A-LATM"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string adts = std::string(c.name) + ".adts";
        // At 128 kbit/s and 48 kHz a unit of 1024 samples averages about 341 bytes, more than one
        // packet of 200 can hold.
        const GstRtpStream rtp = Fixture::MakeGstRtp(
            std::string(c.name) + ".rtp",
            "audiotestsrc num-buffers=30 samplesperbuffer=1024 ! audio/x-raw,rate=48000,channels=2 ! "
            "avenc_aac bitrate=128000 ! tee name=t t. ! queue ! aacparse ! audio/mpeg,stream-format=adts ! "
            "filesink location=" +
                Path(adts) + " t. ! queue ! " + c.payloader,
            c.require);
        const auto probed = Fixture::ProbePackets(adts);
        const Bytes stream = Fixture::Interleave(Fixture::SessionDescription({rtp.strMedia}), {&rtp});
        const Frames frames = ParseAllChunkings(stream, ZSP_STREAM_AUTO);
        ASSERT_EQ(frames.size(), probed.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto& r = frames[i].rec;
            EXPECT_EQ(r.nFrameType, uint32_t(ZSP_FRAME_AUDIO));
            EXPECT_EQ(r.nEncodeType, uint32_t(ZSP_ENC_AAC));
            EXPECT_EQ(r.nSampleRate, 48000u);
            EXPECT_EQ(r.nChannels, 2u);
            // Multiplying before dividing keeps the 21.33 ms of a unit from drifting: the times
            // are 0, 21, 42 and then 64, not 63.
            EXPECT_EQ(r.nTimeStamp, uint32_t(i * 1024 * 1000 / 48000)) << i;
            // The probed size of an ADTS packet includes its header, so the sizes agree only if
            // the parser puts one of the same length in front.
            EXPECT_EQ(frames[i].esData.size(), probed[i].nSize) << i;
        }
        const std::string out = std::string(c.name) + ".out";
        WriteFile(out, JoinedEs(frames));
        // No format is given here, since ffmpeg can recognise ADTS by its content.
        EXPECT_EQ(DecodedMd5(out), DecodedMd5(adts));
    }
}

// Runs two media with different clocks through one stream: frames must be assigned to the right
// media, and every input byte must be accounted for.
TEST(RtspMixed, VideoAndAlawInterleavedKeepTheirChannelsAndTheByteAccount)
{
    const GstRtpStream video = Fixture::MakeGstRtp("mix-video.rtp",
                                                   "videotestsrc num-buffers=25 ! video/x-raw,width=176,height=144,"
                                                   "framerate=25/1 ! x264enc key-int-max=25 ! rtph264pay mtu=1000",
                                                   "sprop-parameter-sets");
    // The tee also saves the encoder's raw A-law bytes, which the audio payloads are compared with
    // below.
    const GstRtpStream audio =
        Fixture::MakeGstRtp("alaw.rtp",
                            "audiotestsrc num-buffers=25 samplesperbuffer=320 ! audio/x-raw,rate=8000,channels=1 ! "
                            "alawenc ! tee name=t t. ! queue ! filesink location=" +
                                Path("alaw.raw") + " t. ! queue ! rtppcmapay",
                            "PCMA/8000");
    const Bytes stream =
        Fixture::Interleave(Fixture::SessionDescription({video.strMedia, audio.strMedia}), {&video, &audio});
    const Frames frames = ParseAllChunkings(stream, ZSP_STREAM_AUTO);
    ExpectStreamDataPartition(frames, stream);
    const Frames v = OfChannel(frames, 0), a = OfChannel(frames, 1);
    EXPECT_EQ(v.size(), 25u);
    // A-law has no frame structure of its own, so each RTP packet is expected to become one frame.
    ASSERT_EQ(a.size(), audio.packets.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].rec.nEncodeType, uint32_t(ZSP_ENC_AUDIO_144));
        EXPECT_EQ(a[i].rec.nSampleRate, 8000u);
        // This is the number of media in the description, not of audio channels: the tone is mono.
        EXPECT_EQ(a[i].rec.nChannelCount, 2u);
    }
    // A packet holds 320 samples, which last 40 ms at 8000 Hz.
    EXPECT_EQ(a.back().rec.nTimeStamp, uint32_t((a.size() - 1) * 40));
    EXPECT_EQ(JoinedEs(a), Fixture::ReadFile(Path("alaw.raw")));
    // Inputs of a single byte split each record header, 1316 bytes cut at arbitrary places, and
    // the last size passes everything at once. The byte account must hold for all three.
    for (size_t chunk : {size_t{1}, size_t{1316}, stream.size()}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        ExpectByteAccount(stream, ParseAccounted(stream, chunk, ZSP_STREAM_AUTO));
    }
}

}  // namespace
}  // namespace Zentro::StreamParser
