// The converter remuxes a camera's byte stream, as a download writes it, into containers that an
// outside reader (ffprobe) plays with the right codec, frame count and duration; MP4 survives a
// killed writer up to its last fragment; a codec the container cannot carry is refused clearly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PlatformSession.h"
#include "ProbeFile.h"
#include "RecordFiles.h"
#include "TempDir.h"
#include "Vorta_Core.h"
#include "Vorta_Sim.h"
#include "VortaConverter.h"
#include "ZStreamParser.h"

namespace {

constexpr uint64_t kBegin = 1700000000;
// Must match the fps of the profiles below, since expected frame counts and durations are worked
// out from it.
constexpr int kFps = 25;

class ConverterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        nlohmann::json cfg;
        ASSERT_TRUE(DefaultPlatformConfig(cfg));
        // A gop of 25 at 25 fps puts a key frame at every full second. The killed-writer test
        // depends on this when it works out which fragments are complete.
        cfg["profiles"] = nlohmann::json::parse(R"({
          "h264a": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 400000, "gop": 25,
                    "seconds": 2, "audio": "alaw"},
          "h265": {"codec": "h265", "width": 352, "height": 288, "fps": 25, "bitrate": 300000, "gop": 25, "seconds": 2}
        })");
        cfg["devices"] = nlohmann::json::parse(R"([{"id": "conv-nvr", "type": 1}])");
        // The last number of each record entry is its length in seconds: eight for conv-vovu, four
        // for the others. The tests multiply these by kFps.
        cfg["cameras"] =
            nlohmann::json::array({RecordCamera("conv-vovu", "conv-nvr", 1, "h264a", "vovu", {{1, kBegin, 8}}),
                                   RecordCamera("conv-h265", "conv-nvr", 2, "h265", "vovu", {{1, kBegin, 4}}),
                                   RecordCamera("conv-ps", "conv-nvr", 3, "h264a", "ps", {{1, kBegin, 4}}),
                                   RecordCamera("conv-ts", "conv-nvr", 4, "h264a", "ts", {{1, kBegin, 4}})});
        cfg.erase("switchPlans");
        const int32_t h = LoginPlatform(cfg);
        // A failure here leaves the byte vectors empty, which the tests check before they rely on
        // them.
        ASSERT_GT(h, 0);
        s_vovu = RecordFileBytes(h, "conv-vovu", 1);
        s_h265 = RecordFileBytes(h, "conv-h265", 1);
        s_ts = RecordFileBytes(h, "conv-ts", 1);
        s_ps = RecordFileBytes(h, "conv-ps", 1);
        // The vectors hold the whole files by now, so the platform can be shut down before any
        // conversion starts.
        VORTA_Logout(h);
        VORTA_Cleanup();
    }
    void SetUp() override { ASSERT_TRUE(m_dir.Ok()); }

    // Feeds the bytes in uneven pieces, as blocks arrive.
    static int Convert(uint32_t nFormat, const std::string& path, const std::vector<uint8_t>& bytes)
    {
        int64_t h = 0;
        const int r = VCONV_Create(nFormat, path.c_str(), static_cast<uint32_t>(path.size()), &h);
        if (r != VCONV_OK) return r;
        // Sound left out is told and the input goes on; a refusal ends it.
        int last = VCONV_INPUT_OK;
        bool bSoundLost = false;
        for (size_t off = 0, i = 0; off < bytes.size() && (last == VCONV_INPUT_OK || last == VCONV_INPUT_SOUND_LOST);
             ++i) {
            const size_t n = std::min<size_t>(bytes.size() - off, 1000 + (i * 7919) % 30000);
            last = VCONV_InputData(h, bytes.data() + off, static_cast<uint32_t>(n));
            bSoundLost = bSoundLost || last == VCONV_INPUT_SOUND_LOST;
            off += n;
        }
        VCONV_Stop(h);
        const int err = VCONV_GetError(h);
        VCONV_Destroy(h);
        if (last != VCONV_INPUT_OK && last != VCONV_INPUT_SOUND_LOST) return last;
        return err != VCONV_OK ? err : (bSoundLost ? VCONV_INPUT_SOUND_LOST : VCONV_OK);
    }

    static std::vector<uint8_t> s_vovu, s_h265, s_ts, s_ps;
    TempDir m_dir{"vorta-conv"};
};
std::vector<uint8_t> ConverterTest::s_vovu, ConverterTest::s_h265, ConverterTest::s_ts, ConverterTest::s_ps;

TEST_F(ConverterTest, EveryContainerPlaysWithTheStreamsCodecFramesAndDuration)
{
    ASSERT_FALSE(s_vovu.empty());
    struct Case {
        uint32_t format;
        const char* ext;
        const std::vector<uint8_t>* bytes;
        long frames;
        const char* sound;  // the A-law sound as the container carries it
    };
    const Case cases[] = {
        {VCONV_FORMAT_FLV, ".flv", &s_vovu, 8 * kFps, "pcm_alaw"},
        {VCONV_FORMAT_MP4, ".mp4", &s_vovu, 8 * kFps, "aac"},
        {VCONV_FORMAT_TS, ".ts", &s_vovu, 8 * kFps, "aac"},
        {VCONV_FORMAT_MKV, ".mkv", &s_vovu, 8 * kFps, "pcm_alaw"},
        {VCONV_FORMAT_FLV, ".ts.flv", &s_ts, 4 * kFps, "pcm_alaw"},
        // A hikvision program stream, whose frame data are its packs.
        {VCONV_FORMAT_FLV, ".ps.flv", &s_ps, 4 * kFps, "pcm_alaw"},
        {VCONV_FORMAT_MP4, ".ps.mp4", &s_ps, 4 * kFps, "aac"},
        {VCONV_FORMAT_TS, ".ts.ts", &s_ts, 4 * kFps, "aac"},
    };
    for (const Case& c : cases) {
        const std::string path = m_dir.File("out") + c.ext;
        SCOPED_TRACE(path);
        ASSERT_EQ(Convert(c.format, path, *c.bytes), VCONV_OK);
        const ProbedFile f = ProbeFile(path);
        ASSERT_TRUE(f.ok);
        const ProbedStream* v = f.Find("video");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->codec, "h264");
        EXPECT_EQ(v->frames, c.frames);
        EXPECT_NEAR(f.duration, static_cast<double>(c.frames) / kFps, 0.25);
        const ProbedStream* a = f.Find("audio");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->codec, c.sound);
        EXPECT_GT(a->frames, 0);
        // The sound runs along with the pictures, it is not stacked at their start.
        EXPECT_NEAR(a->last, v->last, 0.5);
    }
}

// The mean volume of a file's sound in dB, as ffmpeg decodes it (NaN when it has none).
double MeanVolume(const std::string& path)
{
    const std::string cmd = "ffmpeg -hide_banner -nostats -i '" + path + "' -vn -af volumedetect -f null - 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return std::nan("");
    double v = std::nan("");
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        const char* m = std::strstr(line, "mean_volume:");
        if (m != nullptr) v = std::strtod(m + 12, nullptr);
    }
    pclose(p);
    return v;
}

// Sound encoded again as AAC is the stream's sound: as loud as the G.711 it came from.
TEST_F(ConverterTest, SoundAContainerCannotHoldIsEncodedAsAacAtItsLoudness)
{
    const std::string flv = m_dir.File("loud.flv"), mp4 = m_dir.File("loud.mp4"), ts = m_dir.File("loud.ts");
    ASSERT_EQ(Convert(VCONV_FORMAT_FLV, flv, s_vovu), VCONV_OK);
    ASSERT_EQ(Convert(VCONV_FORMAT_MP4, mp4, s_vovu), VCONV_OK);
    ASSERT_EQ(Convert(VCONV_FORMAT_TS, ts, s_vovu), VCONV_OK);
    const double g711 = MeanVolume(flv);
    ASSERT_FALSE(std::isnan(g711));
    ASSERT_GT(g711, -40.0) << "the stream has sound, not silence";
    EXPECT_NEAR(MeanVolume(mp4), g711, 1.0);
    EXPECT_NEAR(MeanVolume(ts), g711, 1.0);
}

// Sound of a codec the converter does not know stays out of the file, and says so: every input
// with such frames is answered VCONV_INPUT_SOUND_LOST (and taken: the pictures are all written).
TEST_F(ConverterTest, SoundThatCannotBeCarriedIsReportedAsLost)
{
    std::vector<uint8_t> bytes = s_vovu;
    // Audio frames name their codec in extension 0x83 right after the 24-byte header (byte 2 of
    // the field); no check covers it. 99 is no codec.
    const int h = ZSP_CreateParser(0x100000);
    ZSP_InputData(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ZSP_Flush(h);
    size_t nChanged = 0;
    ZSP_FRAME f;
    while (ZSP_GetFrame(h, &f) == 0) {
        if (f.nFrameType != ZSP_FRAME_AUDIO || f.pStreamData < bytes.data() || f.nStreamLen < 28) continue;
        const size_t off = static_cast<size_t>(f.pStreamData - bytes.data());
        if (bytes[off + 24] != 0x83) continue;
        bytes[off + 26] = 99;
        ++nChanged;
    }
    ZSP_DestroyParser(h);
    ASSERT_GT(nChanged, 100u);

    const std::string path = m_dir.File("unknown-sound.mp4");
    int64_t hc = 0;
    ASSERT_EQ(VCONV_Create(VCONV_FORMAT_MP4, path.c_str(), static_cast<uint32_t>(path.size()), &hc), VCONV_OK);
    size_t nOk = 0, nLost = 0;
    for (size_t off = 0; off < bytes.size(); off += 4096) {
        const int r =
            VCONV_InputData(hc, bytes.data() + off, static_cast<uint32_t>(std::min<size_t>(4096, bytes.size() - off)));
        ASSERT_TRUE(r == VCONV_INPUT_OK || r == VCONV_INPUT_SOUND_LOST) << r;
        (r == VCONV_INPUT_OK ? nOk : nLost) += 1;
    }
    VCONV_Stop(hc);
    EXPECT_EQ(VCONV_GetError(hc), VCONV_OK);
    uint64_t nSoundLost = 0;
    ASSERT_EQ(VCONV_GetSoundLost(hc, &nSoundLost), 1);
    EXPECT_GE(nSoundLost, nChanged - 30) << "all but those before the first key picture";
    EXPECT_GT(nLost, 0u);
    EXPECT_GT(nOk, 0u) << "inputs without sound are fine";
    VCONV_Destroy(hc);
    const ProbedFile pf = ProbeFile(path);
    ASSERT_TRUE(pf.ok);
    ASSERT_NE(pf.Find("video"), nullptr);
    EXPECT_EQ(pf.Find("video")->frames, 8 * kFps);
    EXPECT_EQ(pf.Find("audio"), nullptr);
}

// A transport stream ffmpeg wrote (x264 video, AAC sound interleaved some pictures after the key
// picture): its sound is in the file. When the sound changes its channels halfway (a stereo clip
// followed by a mono one) the sound after the change cannot be carried as the first one's: it is
// left out and reported, the pictures are all written.
TEST_F(ConverterTest, SoundOfAStreamFfmpegWroteAndASoundThatChangesItsChannels)
{
    auto clip = [&](const char* name, int channels) {
        const std::string path = m_dir.File(name);
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i "
                                "sine=frequency=440:sample_rate=48000 -ac " +
                                std::to_string(channels) +
                                " -t 2 -c:v libx264 -g 25 -pix_fmt yuv420p -c:a aac -f mpegts '" + path + "'";
        return std::system(cmd.c_str()) == 0 ? ReadFileBytes(path) : std::vector<uint8_t>{};
    };
    const std::vector<uint8_t> stereo = clip("stereo.ts", 2), mono = clip("mono.ts", 1);
    ASSERT_FALSE(stereo.empty());
    ASSERT_FALSE(mono.empty());
    // FLV too: it takes its packets only in time order, and the AAC leaves its encoder later than
    // the pictures of the same time.
    const std::string path = m_dir.File("ffmpeg.mp4");
    ProbedFile f;
    for (const uint32_t format : {VCONV_FORMAT_MP4, VCONV_FORMAT_FLV}) {
        SCOPED_TRACE(format);
        const std::string out = path + std::to_string(format);
        ASSERT_EQ(Convert(format, out, stereo), VCONV_OK);
        f = ProbeFile(out);
        ASSERT_TRUE(f.ok);
        ASSERT_NE(f.Find("video"), nullptr);
        EXPECT_EQ(f.Find("video")->frames, 2 * kFps);
        ASSERT_NE(f.Find("audio"), nullptr);
        EXPECT_EQ(f.Find("audio")->codec, "aac");
        EXPECT_NEAR(f.Find("audio")->last, f.Find("video")->last, 0.2);
    }

    std::vector<uint8_t> both = stereo;
    both.insert(both.end(), mono.begin(), mono.end());
    EXPECT_EQ(Convert(VCONV_FORMAT_MKV, path + ".mkv", both), VCONV_INPUT_SOUND_LOST);
    f = ProbeFile(path + ".mkv");
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.Find("video"), nullptr);
    EXPECT_EQ(f.Find("video")->frames, 4 * kFps);
    ASSERT_NE(f.Find("audio"), nullptr);
    EXPECT_NEAR(f.Find("audio")->last, 2.0, 0.2) << "the stereo part";
}

TEST_F(ConverterTest, H265GoesIntoMp4AndIsRefusedByFlvAtItsFirstKeyFrame)
{
    ASSERT_FALSE(s_h265.empty());
    const std::string mp4 = m_dir.File("h265.mp4");
    ASSERT_EQ(Convert(VCONV_FORMAT_MP4, mp4, s_h265), VCONV_OK);
    const ProbedFile f = ProbeFile(mp4);
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.Find("video"), nullptr);
    EXPECT_EQ(f.Find("video")->codec, "hevc");
    EXPECT_EQ(f.Find("video")->frames, 4 * kFps);

    int64_t h = 0;
    const std::string flv = m_dir.File("h265.flv");
    // Creation succeeds because the codec is not known yet; the refusal comes with the first key
    // frame in the data.
    ASSERT_EQ(VCONV_Create(VCONV_FORMAT_FLV, flv.c_str(), static_cast<uint32_t>(flv.size()), &h), VCONV_OK);
    EXPECT_EQ(VCONV_InputData(h, s_h265.data(), static_cast<uint32_t>(s_h265.size())), VCONV_INPUT_CODEC);
    EXPECT_EQ(VCONV_GetError(h), VCONV_E_CODEC);
    // The sticky error answers before the bytes reach the parser, so a fragment of 100 bytes gets
    // the same result.
    EXPECT_EQ(VCONV_InputData(h, s_h265.data(), 100), VCONV_INPUT_CODEC) << "no more input once refused";
    // Starts at a value the converter would not report, so the 0 below proves it was written. The
    // null second pointer checks that one count can be asked alone.
    uint64_t nVideo = 99;
    ASSERT_EQ(VCONV_GetCounts(h, &nVideo, nullptr), 1);
    EXPECT_EQ(nVideo, 0u);
    EXPECT_EQ(VCONV_Destroy(h), 1);

    // The same answer before any frame, for a stream whose codec is already known.
    struct Fit {
        uint32_t nFormat, nEncodeType;
        int carries;
    };
    for (const Fit& c :
         {Fit{VCONV_FORMAT_FLV, ZSP_ENC_H264, 1}, Fit{VCONV_FORMAT_FLV, ZSP_ENC_H265, 0},
          Fit{VCONV_FORMAT_MP4, ZSP_ENC_H265, 1}, Fit{VCONV_FORMAT_TS, ZSP_ENC_H265, 1},
          Fit{VCONV_FORMAT_MKV, ZSP_ENC_H265, 1}, Fit{VCONV_FORMAT_MP4, ZSP_ENC_MPEG4, 0}, Fit{10, ZSP_ENC_H264, 0}})
        EXPECT_EQ(VCONV_CarriesVideo(c.nFormat, c.nEncodeType), c.carries) << c.nFormat << "/" << c.nEncodeType;
}

TEST_F(ConverterTest, BadArgumentsAndUnknownHandles)
{
    // Non-zero at first, to show that a failed create resets the handle to 0.
    int64_t h = 5;
    const std::string path = m_dir.File("x.flv");
    EXPECT_EQ(VCONV_Create(VCONV_FORMAT_FLV, nullptr, 4, &h), VCONV_E_PARAM);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(VCONV_Create(VCONV_FORMAT_FLV, path.c_str(), 0, &h), VCONV_E_PARAM);
    EXPECT_EQ(VCONV_Create(VCONV_FORMAT_FLV, path.c_str(), 4, nullptr), VCONV_E_PARAM);
    EXPECT_EQ(VCONV_Create(10, path.c_str(), static_cast<uint32_t>(path.size()), &h), VCONV_E_FORMAT);
    EXPECT_EQ(VCONV_Create(5, path.c_str(), static_cast<uint32_t>(path.size()), &h), VCONV_E_FORMAT);
    const std::string bad = m_dir.File("no/dir/x.mp4");
    // The parent directories do not exist and are not created, so opening the file fails.
    EXPECT_EQ(VCONV_Create(VCONV_FORMAT_MP4, bad.c_str(), static_cast<uint32_t>(bad.size()), &h), VCONV_E_FILE);
    EXPECT_EQ(VCONV_InputData(12345, s_vovu.data(), 10), VCONV_INPUT_REFUSED);
    EXPECT_EQ(VCONV_Stop(12345), 0);
    // 0 is never issued as a handle, as numbering starts at 1.
    EXPECT_EQ(VCONV_Destroy(0), 0);
    EXPECT_EQ(VCONV_GetError(12345), VCONV_E_PARAM);
    // The name length bounds the name: the file is the first part only.
    ASSERT_EQ(VCONV_Create(VCONV_FORMAT_TS, path.c_str(), static_cast<uint32_t>(path.size() - 4), &h), VCONV_OK);
    EXPECT_EQ(VCONV_InputData(h, nullptr, 5), VCONV_INPUT_REFUSED);
    EXPECT_EQ(VCONV_Stop(h), 1);
    EXPECT_EQ(VCONV_InputData(h, s_vovu.data(), 10), VCONV_INPUT_REFUSED) << "a stopped converter takes nothing";
    EXPECT_EQ(VCONV_Destroy(h), 1);
    // No picture was ever written, yet the file exists: Open creates it, and Stop closes it
    // without header or trailer. The four characters cut off were ".flv".
    EXPECT_EQ(access((m_dir.File("x")).c_str(), F_OK), 0);
}

// The bytes of a stream up to the end of its first key picture, as the stream parser cuts it.
std::vector<uint8_t> UpToFirstKeyPicture(const std::vector<uint8_t>& bytes)
{
    const int h = ZSP_CreateParser(0x100000);
    ZSP_InputData(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    size_t n = 0;
    ZSP_FRAME f;
    while (ZSP_GetFrame(h, &f) == 0) {
        n += f.nStreamLen;
        if (f.nFrameType == ZSP_FRAME_VIDEO && f.nFrameSubType == ZSP_VIDEO_I) break;
    }
    ZSP_DestroyParser(h);
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

// A stream that ends right after its first key picture still makes a file with that picture; when
// the disk is full at that end the converter says so instead of leaving an empty file unreported.
TEST_F(ConverterTest, AStreamEndingAtItsFirstKeyPictureIsWrittenOrItsFailureReported)
{
    const std::vector<uint8_t> one = UpToFirstKeyPicture(s_vovu);
    ASSERT_FALSE(one.empty());
    ASSERT_LT(one.size(), s_vovu.size() / 50);
    for (const uint32_t format : {VCONV_FORMAT_FLV, VCONV_FORMAT_MP4, VCONV_FORMAT_TS, VCONV_FORMAT_MKV}) {
        SCOPED_TRACE(format);
        const std::string path = m_dir.File("one." + std::to_string(format));
        ASSERT_EQ(Convert(format, path, one), VCONV_OK);
        const ProbedFile f = ProbeFile(path);
        ASSERT_TRUE(f.ok);
        ASSERT_NE(f.Find("video"), nullptr);
        EXPECT_EQ(f.Find("video")->frames, 1);
        EXPECT_EQ(Convert(format, "/dev/full", one), VCONV_E_WRITE);
    }
}

// A frame the parser marks as having lost bytes (a transport stream packet missing) is still a
// picture of the stream: it is written, not dropped.
TEST_F(ConverterTest, APictureThatLostAPacketIsStillWritten)
{
    ASSERT_FALSE(s_ts.empty());
    ASSERT_EQ(s_ts.size() % 188, 0u);
    auto pid = [&](size_t i) { return ((s_ts[i * 188 + 1] & 0x1F) << 8) | s_ts[i * 188 + 2]; };
    auto unitStart = [&](size_t i) { return (s_ts[i * 188 + 1] & 0x40) != 0; };
    // The video is the stream with the most packets; drop one from the middle of a picture halfway in.
    std::map<int, size_t> perPid;
    const size_t packets = s_ts.size() / 188;
    for (size_t i = 0; i < packets; ++i) ++perPid[pid(i)];
    const int video =
        std::max_element(perPid.begin(), perPid.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    size_t drop = 0;
    for (size_t i = packets / 2; i + 2 < packets && drop == 0; ++i)
        if (pid(i) == video && unitStart(i) && pid(i + 1) == video && !unitStart(i + 1) && pid(i + 2) == video &&
            !unitStart(i + 2))
            drop = i + 1;
    ASSERT_NE(drop, 0u);
    std::vector<uint8_t> lost(s_ts.begin(), s_ts.begin() + static_cast<std::ptrdiff_t>(drop * 188));
    lost.insert(lost.end(), s_ts.begin() + static_cast<std::ptrdiff_t>((drop + 1) * 188), s_ts.end());

    const std::string path = m_dir.File("lost.mp4");
    ASSERT_EQ(Convert(VCONV_FORMAT_MP4, path, lost), VCONV_OK);
    const ProbedFile f = ProbeFile(path);
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.Find("video"), nullptr);
    EXPECT_EQ(f.Find("video")->frames, 4 * kFps);
}

TEST_F(ConverterTest, AKilledMp4WriterLeavesAFileReadableUpToItsLastFragment)
{
    ASSERT_FALSE(s_vovu.empty());
    const std::string path = m_dir.File("killed.mp4");
    // The pipe carries the child's frame count and also tells the parent that the child has
    // finished feeding.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        int64_t h = 0;
        // _exit skips destructors and exit handlers, so the forked copy of the test does not run
        // the parent's teardown.
        if (VCONV_Create(VCONV_FORMAT_MP4, path.c_str(), static_cast<uint32_t>(path.size()), &h) != VCONV_OK) _exit(2);
        // About five and a half seconds of the eight.
        const size_t n = s_vovu.size() * 11 / 16;
        for (size_t off = 0; off < n; off += 4096)
            VCONV_InputData(h, s_vovu.data() + off, static_cast<uint32_t>(std::min<size_t>(4096, n - off)));
        uint64_t nVideo = 0;
        VCONV_GetCounts(h, &nVideo, nullptr);
        if (write(fds[1], &nVideo, sizeof nVideo) != sizeof nVideo) _exit(3);
        // Keeps the converter open without a Stop, so no trailer is written before the kill.
        for (;;) pause();
    }
    // With the parent's write end closed, a child that exits early makes the read below return end
    // of file instead of blocking forever.
    close(fds[1]);
    uint64_t nWritten = 0;
    ASSERT_EQ(read(fds[0], &nWritten, sizeof nWritten), static_cast<ssize_t>(sizeof nWritten));
    close(fds[0]);
    // SIGKILL cannot be caught, so nothing in the child gets to finish the file.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Fails if the child left by itself through _exit(2) or _exit(3).
    ASSERT_TRUE(WIFSIGNALED(status));
    // Key frames are pictures 0, 25 and 50, so more than 50 pictures means the third one was
    // written and two fragments are closed.
    ASSERT_GT(nWritten, static_cast<uint64_t>(2 * kFps));
    // Every fragment closed by a later key frame is in the file: all frames before the last key frame.
    const long complete = static_cast<long>((nWritten - 1) / kFps * kFps);
    const ProbedFile f = ProbeFile(path);
    ASSERT_TRUE(f.ok);
    ASSERT_NE(f.Find("video"), nullptr);
    EXPECT_GE(f.Find("video")->frames, complete);
    // The unfinished group may or may not have reached the disk, so only the total handed over
    // limits the count from above.
    EXPECT_LE(f.Find("video")->frames, static_cast<long>(nWritten));
}

}  // namespace
