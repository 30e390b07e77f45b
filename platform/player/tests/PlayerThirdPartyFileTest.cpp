// Local files that other makers wrote (ffmpeg with x264 and x265, the x264 program, GStreamer) played
// through the player and checked against ffprobe and ffmpeg: every picture of files with B frames, in
// presentation order, and the file's length; odd picture sizes and other chroma formats; AC-3, E-AC-3
// and LPCM sound.

#include <LumoPlayer.h>
#include <vwin/Windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "TestClip.h"

using namespace lumotest;

namespace {

struct Played {
    std::mutex mutex;
    std::vector<int> stamps;  // of the pictures, in the order they came
    int nWidth = 0, nHeight = 0;
    size_t nBadSizes = 0;  // pictures whose buffer is not I420 of their size
    std::vector<uint8_t> first;
    uint64_t nAudioBytes = 0;
    int nAudioRate = 0, nAudioChannels = 0;
    Collector ends;
    Collector pictures;  // the stamps again, to wait for
};

size_t I420Bytes(int w, int h)
{
    return size_t(w) * h + 2 * size_t((w + 1) / 2) * ((h + 1) / 2);
}

void OnDecode(int32_t, const char* pBuf, int32_t nSize, const LUMO_FRAME_INFO* pInfo, void* pUser, int32_t)
{
    Played* p = static_cast<Played*>(pUser);
    std::lock_guard<std::mutex> lock(p->mutex);
    if (pInfo->nType == LUMO_FRAME_AUDIO16) {
        p->nAudioBytes += uint64_t(nSize);
        p->nAudioRate = pInfo->nFrameRate;
        p->nAudioChannels = pInfo->nChannels;
        return;
    }
    if (pInfo->nType != LUMO_FRAME_I420) return;
    p->stamps.push_back(pInfo->nStamp);
    p->pictures.Add(pInfo->nStamp);
    p->nWidth = pInfo->nWidth;
    p->nHeight = pInfo->nHeight;
    if (size_t(nSize) != I420Bytes(pInfo->nWidth, pInfo->nHeight)) ++p->nBadSizes;
    if (p->first.empty()) p->first.assign(pBuf, pBuf + nSize);
}

void OnEnd(int32_t nPort, void* pUser)
{
    static_cast<Played*>(pUser)->ends.Add(nPort);
}

// A file written by a shell command (ffmpeg, x264, gst-launch-1.0) to "{out}"; its path.
std::string Make(const std::string& name, std::string cmd)
{
    const std::string path = WriteTemp(name, {});
    cmd.replace(cmd.find("{out}"), 5, path);
    EXPECT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
    return path;
}

int ProbeInt(const std::string& args, const std::string& path)
{
    return std::atoi(Run("ffprobe -v error " + args + " -of csv=p=0 " + path).c_str());
}

// Plays the file to its end: without a window as fast as it decodes, with one paced at 8 times the
// recorded pace.
void PlayToEnd(CLumoPlayer& p, const std::string& path, Played& got, HWND hWnd = nullptr)
{
    ASSERT_TRUE(p.openFile(path.c_str())) << path;
    p.SetDecCallBackEx(&OnDecode, &got);
    p.setFileEndCallBack(&OnEnd, &got);
    for (int i = 0; hWnd && i < 3; ++i) ASSERT_TRUE(p.fast());
    ASSERT_TRUE(p.play(hWnd));
    ASSERT_TRUE(got.ends.WaitFor(1)) << path;
}

const char* const kTestSrc = "ffmpeg -y -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 2 ";

TEST(ThirdPartyFiles, FilesWithBFramesPlayEveryPictureInPresentationOrderAndTellTheirLength)
{
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    struct Case {
        const char* maker;
        const char* name;
        std::string cmd;
    };
    const Case cases[] = {
        {"ffmpeg x264", "x264_b3.ts", std::string(kTestSrc) + "-c:v libx264 -bf 3 -g 25 -f mpegts {out}"},
        {"ffmpeg x265", "x265_b4.ts",
         std::string(kTestSrc) + "-c:v libx265 -x265-params log-level=error:bframes=4:keyint=25 -f mpegts {out}"},
        {"gstreamer x264", "gst_b2.ts",
         "gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,width=320,height=240,framerate=25/1 ! "
         "x264enc bframes=2 key-int-max=25 ! h264parse ! mpegtsmux ! filesink location={out}"},
    };
    int port = 130;
    HWND wnd = VWIN_CreateWindow(320, 240);
    for (const Case& c : cases) {
        const std::string path = Make(c.name, c.cmd);
        const int frames = ProbeInt("-count_frames -select_streams v -show_entries stream=nb_read_frames", path);
        ASSERT_EQ(frames, 50);
        // The first file is also played paced into a window: each picture waits for its own time.
        for (HWND hWnd : {static_cast<HWND>(nullptr), wnd}) {
            if (hWnd && &c != cases) continue;
            SCOPED_TRACE(std::string(c.maker) + " " + c.name + (hWnd ? " into a window" : ""));
            Played got;
            CLumoPlayer p(port++, 0);
            // The length of 50 pictures of 40 ms; without the reordering taken apart it grew by a
            // frame interval at every backward step of the stamps.
            PlayToEnd(p, path, got, hWnd);
            EXPECT_EQ(p.GetFileTime(), 2u);
            std::vector<int> stamps;
            {
                std::lock_guard<std::mutex> lock(got.mutex);
                stamps.swap(got.stamps);
            }
            // The decoder's last pictures (held back for reordering) come out at the end of the file.
            ASSERT_EQ(stamps.size(), size_t(frames));
            for (size_t i = 1; i < stamps.size(); ++i) ASSERT_EQ(stamps[i] - stamps[i - 1], 40) << i;
            // The last picture is the end of the file.
            EXPECT_EQ(p.GetPlayedTimeEx(), 49u * 40);
            EXPECT_DOUBLE_EQ(p.getPlayPos(), 1.0);
            if (hWnd) continue;
            // A jump to 1 s lands on the key picture there (picture 25) and plays the second half.
            ASSERT_TRUE(p.SetPlayedTimeEx(1000));
            ASSERT_TRUE(got.ends.WaitFor(2));
            std::lock_guard<std::mutex> lock(got.mutex);
            ASSERT_EQ(got.stamps.size(), 25u);
            EXPECT_EQ(got.stamps.front(), stamps[25]);
            EXPECT_EQ(got.stamps.back(), stamps.back());
        }
    }
    VWIN_DestroyWindow(wnd);
}

TEST(ThirdPartyFiles, AFedStreamWithBFramesShowsItsLastPicturesWhenItsInputEnds)
{
    const std::string path = Make("fed_b3.ts", std::string(kTestSrc) + "-c:v libx264 -bf 3 -g 25 -f mpegts {out}");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    Played got;
    CLumoPlayer p(139, 0);
    ASSERT_TRUE(p.setStreamOpenMode(STREAME_FILE));
    ASSERT_TRUE(p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_FILE));
    ASSERT_TRUE(p.SetDecCallBackEx(&OnDecode, &got));
    ASSERT_TRUE(p.play(nullptr));
    ASSERT_TRUE(p.inputData(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(p.inputEnd());
    // Without the drain the last pictures never come (the watchdog ends the wait).
    EXPECT_TRUE(got.pictures.WaitFor(50));
    std::lock_guard<std::mutex> lock(got.mutex);
    ASSERT_EQ(got.stamps.size(), 50u);
    for (size_t i = 1; i < got.stamps.size(); ++i) ASSERT_EQ(got.stamps[i] - got.stamps[i - 1], 40) << i;
}

void OnDemux(int32_t, const char*, int32_t, int32_t, int32_t, void* pUser)
{
    static_cast<Collector*>(pUser)->Add(1);
}

TEST(ThirdPartyFiles, BitRateOfAStreamWithBFramesThatIsNotDecodedCoversTheLastSecond)
{
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    const std::string path = Make("rate_b3.ts", std::string(kTestSrc) + "-c:v libx264 -bf 3 -g 25 -f mpegts {out}");
    // ffprobe's last 25 pictures in stream order: one second at 25/s.
    const std::string sizes =
        lumotest::Run("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 " + path);
    std::vector<long> all;
    std::istringstream lines(sizes);
    for (std::string line; std::getline(lines, line);)
        if (const long n = std::atol(line.c_str()); n > 0) all.push_back(n);  // "size," and empty lines
    ASSERT_EQ(all.size(), 50u);
    double expected = 0;
    for (size_t i = 25; i < 50; ++i) expected += all[i] * 8.0;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    // No window, no decode callback: the frames are taken without decoding, in decoding order.
    Collector demuxed;
    CLumoPlayer p(138, 0);
    ASSERT_TRUE(p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME));
    ASSERT_TRUE(p.SetDemuxCallBack(&OnDemux, &demuxed));
    ASSERT_TRUE(p.play(nullptr));
    ASSERT_TRUE(p.inputData(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(p.inputEnd());
    ASSERT_TRUE(demuxed.WaitFor(50));
    int32_t done = 0, len = 0;
    // The last frame is counted right after the demux callback saw it; the player is idle after that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (p.queryPlayInfo(LUMO_QUERY_INPUT_DONE, &done, sizeof done, &len) && !done &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(done, 1);
    double rate = 0;
    ASSERT_TRUE(p.GetRealFrameBitRate(&rate));
    // Counted at their own (earlier) times, the B frames at the end made the window look shorter:
    // 4 % too high.
    EXPECT_NEAR(rate, expected, expected * 0.01);
}

TEST(ThirdPartyFiles, OddSizesAndOtherChromaFormatsReachTheDecodeCallbackAsI420OfTheirOwnSize)
{
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    struct Case {
        const char* name;
        const char* args;
        int w, h;
    };
    const Case cases[] = {
        {"odd444.ts", "-s 17x9 -pix_fmt yuv444p", 17, 9},
        {"odd422.ts", "-s 34x17 -pix_fmt yuv422p", 34, 17},  // 4:2:2 is coded with an even width
        {"ten420.ts", "-s 64x36 -pix_fmt yuv420p10le", 64, 36},
    };
    int port = 140;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(c.name, std::string("ffmpeg -y -v error -f lavfi -i testsrc=rate=25 -t 1 ") +
                                                  c.args + " -c:v libx264 -f mpegts {out}");
        Played got;
        CLumoPlayer p(port++, 0);
        PlayToEnd(p, path, got);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(p.getPictureSize(&w, &h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        std::lock_guard<std::mutex> lock(got.mutex);
        ASSERT_EQ(got.stamps.size(), 25u);
        EXPECT_EQ(got.nWidth, c.w);
        EXPECT_EQ(got.nHeight, c.h);
        EXPECT_EQ(got.nBadSizes, 0u);
        // The first picture as ffmpeg decodes and converts it, to within rounding of the conversion.
        const std::string ref =
            lumotest::Run("ffmpeg -v error -i " + path + " -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
        ASSERT_EQ(got.first.size(), ref.size());
        uint64_t diff = 0;
        for (size_t i = 0; i < ref.size(); ++i) diff += uint64_t(std::abs(int(got.first[i]) - int(uint8_t(ref[i]))));
        EXPECT_LT(double(diff) / double(ref.size()), 1.5);
    }
}

TEST(ThirdPartyFiles, Ac3EnhancedAc3AndLpcmSoundDecodesAsFfmpegDecodesIt)
{
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    struct Case {
        const char* name;
        const char* args;
    };
    const Case cases[] = {
        {"ac3.ts", "-ac 6 -c:a ac3 -f mpegts"},
        {"eac3.ts", "-ac 2 -c:a eac3 -f mpegts"},
        {"ac3.vob", "-ac 2 -c:a ac3 -f vob"},
        {"lpcm.vob", "-ac 2 -c:a pcm_s16be -f vob"},
    };
    int port = 150;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            Make(c.name, std::string(kTestSrc) + "-f lavfi -i sine=sample_rate=48000 -t 2 -c:v mpeg2video " + c.args +
                             " {out}");
        // ffmpeg's own decoding: the samples of every frame, 16-bit.
        const std::string pcm = lumotest::Run("ffmpeg -v error -i " + path + " -map 0:a -f s16le -");
        const int channels = ProbeInt("-select_streams a -show_entries stream=channels", path);
        ASSERT_GT(pcm.size(), 100000u);
        Played got;
        CLumoPlayer p(port++, 0);
        PlayToEnd(p, path, got);
        std::lock_guard<std::mutex> lock(got.mutex);
        EXPECT_EQ(got.nAudioBytes, pcm.size());
        EXPECT_EQ(got.nAudioRate, 48000);
        EXPECT_EQ(got.nAudioChannels, channels);
    }
}

}  // namespace
