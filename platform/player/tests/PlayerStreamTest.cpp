// The player fed with stream data: decoding, rendering, pictures, recording, the source buffer, sound.

#include <LumoPlayer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <ZStreamParser.h>

#include "TestClip.h"

using namespace lumotest;

namespace {

// Feeds a CLumoPlayer with clips built in memory and checks what comes out: pictures, sound,
// window pixels, saved pictures and recordings. Each picture carries its number, which OnDecode
// reads back, so lost, repeated or swapped pictures show up as a wrong list of numbers. Callbacks
// run while the tests go on, so the tests wait on a Collector or poll the player before they
// compare. The structs behind pUser are declared before the player, so that they outlive it. Where
// a stream is played, it is opened before play is called.
struct Sink {
    Collector numbers;
    std::mutex mutex;
    LUMO_FRAME_INFO last{};
    std::atomic<int> audioBlocks{0};
    std::atomic<int> draws{0};
    std::atomic<int> shownQuery{0};
    // OnDraw uses this without a null check, so it must be set before a draw callback is
    // installed.
    CLumoPlayer* player = nullptr;
};

// Sound blocks are only counted. For pictures, last is stored before the number is added, so a
// test that has waited for n numbers finds info at least as new as the n-th picture.
void OnDecode(int32_t, const char* pBuf, int32_t nSize, const LUMO_FRAME_INFO* pInfo, void* pUser, int32_t)
{
    Sink* s = static_cast<Sink*>(pUser);
    if (pInfo->nType == LUMO_FRAME_AUDIO16) {
        ++s->audioBlocks;
        return;
    }
    // I420 takes 1.5 bytes a pixel: 352 x 288 gives 152064. A failed ASSERT ends only this
    // callback, so that picture's number is then absent from the collector.
    ASSERT_EQ(nSize, pInfo->nWidth * pInfo->nHeight * 3 / 2);
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->last = *pInfo;
    }
    s->numbers.Add(ReadNumber(reinterpret_cast<const uint8_t*>(pBuf), pInfo->nWidth));
}

void OnDraw(int32_t, HDC hDc, void* pUser)
{
    Sink* s = static_cast<Sink*>(pUser);
    EXPECT_NE(hDc, nullptr);
    // The callback may ask the player about the picture it just drew.
    int32_t shown = 0, len = 0;
    if (s->player->queryPlayInfo(LUMO_QUERY_PICTURE_SHOWN, &shown, 4, &len)) s->shownQuery = shown;
    ++s->draws;
}

// Feeds bytes in pieces and offers a refused piece again until the player has room. piece must be
// above zero and must fit into the player's source buffer, or the loops do not end.
void Feed(CLumoPlayer& p, const std::vector<uint8_t>& bytes, size_t piece)
{
    for (size_t at = 0; at < bytes.size(); at += piece) {
        size_t n = std::min(piece, bytes.size() - at);
        while (!p.inputData(bytes.data() + at, static_cast<uint32_t>(n))) std::this_thread::yield();
    }
}

// to is not included: Range(0, 5) is 0 to 4, and an empty vector comes out when from is not below
// to.
std::vector<int> Range(int from, int to)
{
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}

TEST(PlayerStream, RealTimeDecodesEveryPictureInOrderWhateverThePieceSize)
{
    const auto& clip = Clip(20, 10);
    std::vector<uint8_t> bytes = Concat(clip);
    for (size_t piece : {size_t(1000), size_t(4096), bytes.size()}) {
        Sink sink;
        CLumoPlayer p(101, 1);
        ASSERT_TRUE(p.setStreamOpenMode(STREAME_REALTIME));
        ASSERT_TRUE(p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME));
        ASSERT_TRUE(p.SetVisibleDecCallBack(&OnDecode, &sink));
        ASSERT_TRUE(p.play(nullptr));
        Feed(p, bytes, piece);
        ASSERT_TRUE(sink.numbers.WaitFor(20)) << "piece " << piece;
        EXPECT_EQ(sink.numbers.Values(), Range(0, 20)) << "piece " << piece;
        std::lock_guard<std::mutex> lock(sink.mutex);
        EXPECT_EQ(sink.last.nWidth, 352);
        EXPECT_EQ(sink.last.nHeight, 288);
        EXPECT_EQ(sink.last.nType, LUMO_FRAME_I420);
        EXPECT_EQ(sink.last.nFrameRate, 25);
        // At 25 pictures a second the stamps are 40 ms apart, so picture 19 has 760 ms.
        EXPECT_EQ(sink.last.nStamp, 19 * 40);
        EXPECT_EQ(sink.last.nFrameNum, 19u);
    }
}

// Containers other makers' cameras send: the parser recognises them from the bytes, whatever the provider
// type says; transport streams arrive in 188-byte pieces.
TEST(PlayerStream, TransportAndProgramStreamsDecodeInOrder)
{
    const auto& clip = Clip(20, 10);
    // The 40-byte header the media path gives a provider type 2 stream that starts without one.
    const std::vector<uint8_t> imkh = ImkhHeader();
    // provider is the player's second constructor argument; bHeader says whether the 40 header
    // bytes are given to openStream. The program stream must decode either way.
    struct Case {
        const char* format;
        int32_t provider;
        size_t piece;
        bool bHeader;
    } cases[] = {{"mpegts", 3, 188, false},
                 {"mpegts", 1, 5000, false},
                 {"mpegts", 1, 1316, false},
                 {"mpeg", 2, 4096, false},
                 {"mpeg", 2, 4096, true}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Mux(clip, c.format);
        ASSERT_FALSE(bytes.empty());
        Sink sink;
        CLumoPlayer p(107, c.provider);
        p.openStream(c.bHeader ? imkh.data() : nullptr, c.bHeader ? 40 : 0, LUMO_SOURCE_BUFFER_REALTIME);
        p.SetVisibleDecCallBack(&OnDecode, &sink);
        p.play(nullptr);
        Feed(p, bytes, c.piece);
        // The parser ends an access unit of a container only when later ones begin: the last two may
        // wait for more data.
        ASSERT_TRUE(sink.numbers.WaitFor(18)) << c.format << " provider " << c.provider << " header " << c.bHeader;
        // Between 18 and 20 pictures may have arrived by now, so only the first 18 are compared.
        std::vector<int> got = sink.numbers.Values();
        EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 18), Range(0, 18)) << c.format;
    }
}

// The frames of a stream as the media path hands them over: cut by the stream parser, each with its
// packaging (bHeaderless: without the vendor header the frame data begin with, as for provider type 2).
std::vector<std::vector<uint8_t>> CutFrames(const std::vector<uint8_t>& bytes, bool bHeaderless)
{
    std::vector<std::vector<uint8_t>> frames;
    const int h = ZSP_CreateParser(0x100000);
    // Takes frames until the parser has none ready. The bytes are copied out because the parser is
    // destroyed before the frames are returned.
    auto take = [&] {
        ZSP_FRAME f;
        while (ZSP_GetFrame(h, &f) == 0) {
            if (f.nFrameType == ZSP_FRAME_NONE || !f.pFrameData) continue;
            if (bHeaderless) {
                frames.emplace_back(f.pFrameData + f.nHeaderLen, f.pFrameData + f.nFrameLen);
            } else {
                frames.emplace_back(f.pStreamData, f.pStreamData + f.nStreamLen);
            }
        }
    };
    // The first take collects the frames whose end the parser has seen. The flush gives up the
    // last frame, which no later one closes, and the second take fetches it; both must happen
    // before the parser is destroyed.
    ZSP_InputData(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    take();
    ZSP_Flush(h);
    take();
    ZSP_DestroyParser(h);
    return frames;
}

// Real time: a stream fed frame by frame has every frame decoded when it is fed, the last one too,
// although PS, TS and elementary streams only show a frame's end when the next frame begins. Pictures of
// several slices (large cameras) are one frame each, decoded on slice threads.
// A stream from an RTSP camera in the RTSP packaging (libavformat's RTP muxer and its session
// description): the parser recognises it from the description record, also fed a byte at a time.
TEST(PlayerStream, RtspPackagingDecodesEveryPicture)
{
    const std::vector<uint8_t> bytes = RtspPackaging(Clip(20, 10));
    ASSERT_GT(bytes.size(), 1000u);
    for (size_t piece : {size_t(1), size_t(1316)}) {
        Sink sink;
        CLumoPlayer p(108, 1);
        ASSERT_TRUE(p.setStreamOpenMode(STREAME_REALTIME));
        ASSERT_TRUE(p.openStream(bytes.data(), 4u + (bytes[2] << 8 | bytes[3]), LUMO_SOURCE_BUFFER_REALTIME));
        ASSERT_TRUE(p.SetVisibleDecCallBack(&OnDecode, &sink));
        ASSERT_TRUE(p.play(nullptr));
        Feed(p, bytes, piece);
        ASSERT_TRUE(sink.numbers.WaitFor(20)) << "piece " << piece;
        EXPECT_EQ(sink.numbers.Values(), Range(0, 20)) << "piece " << piece;
    }
}

// Real time: a stream fed frame by frame has every frame decoded when it is fed, the last one too,
// although PS, TS and elementary streams only show a frame's end when the next frame begins. Pictures of
// several slices (large cameras) are one frame each, decoded on slice threads.
TEST(PlayerStream, RealTimeDecodesEachWholeFrameWhenItIsFed)
{
    for (int slices : {1, 4}) {
        // 1280 x 720 = 921600 pixels just reaches the limit from which VideoDecoder::ThreadCount
        // allows more than one thread; 352 x 288 = 101376 stays on one, unless the environment
        // sets the count.
        const auto& clip = slices == 1 ? Clip(20, 10) : ClipSized(1280, 720, 20, 10, false, slices);
        std::vector<uint8_t> es;
        for (const ClipFrame& c : clip) {
            const size_t start = 24 + c.vovu[22];  // the VOVU payload: the picture's access unit
            es.insert(es.end(), c.vovu.begin() + static_cast<std::ptrdiff_t>(start), c.vovu.end() - 8);
        }
        struct Case {
            const char* what;
            std::vector<uint8_t> bytes;
            bool bHeaderless;
        } cases[] = {
            {"TS", Mux(clip, "mpegts"), false},
            {"vendor PS", VendorPs(clip), true},
            {"H.264 elementary stream", es, false},
        };
        for (const Case& c : cases) {
            const auto frames = CutFrames(c.bytes, c.bHeaderless);
            // One block per picture is the precondition of this test: with two pictures in a
            // block, the later one would show that the earlier had ended.
            ASSERT_EQ(frames.size(), 20u) << c.what << ", slices " << slices;
            Sink sink;
            CLumoPlayer p(108, 1);
            ASSERT_TRUE(p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME));
            ASSERT_TRUE(p.SetVisibleDecCallBack(&OnDecode, &sink));
            ASSERT_TRUE(p.play(nullptr));
            // Each block is offered once, with no retry and nothing after the last one, so picture
            // 19 can come only if the player does not wait for a next frame.
            for (const auto& f : frames) ASSERT_TRUE(p.inputData(f.data(), static_cast<uint32_t>(f.size())));
            ASSERT_TRUE(sink.numbers.WaitFor(20))
                << c.what << ", slices " << slices << ": " << sink.numbers.Values().size() << " pictures";
            EXPECT_EQ(sink.numbers.Values(), Range(0, 20)) << c.what << ", slices " << slices;
        }
    }
}

// A caller that says it feeds whole frames has the first frame of a PS or TS stream decoded as soon as it
// is fed, without a second frame (a camera without sound sends nothing else before it). The end of the
// input hands out the frame the parser holds in file mode, whatever the pieces were; the player says
// when it has played everything.
TEST(PlayerStream, DeclaredWholeFramesAndTheEndOfTheInputLeaveNoFrameBehind)
{
    const auto& clip = Clip(20, 10);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool bHeaderless;
    } cases[] = {{"TS", Mux(clip, "mpegts"), false}, {"vendor PS", VendorPs(clip), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto frames = CutFrames(c.bytes, c.bHeaderless);
        ASSERT_EQ(frames.size(), 20u);
        {
            Sink sink;
            CLumoPlayer p(109, 1);
            ASSERT_TRUE(p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME));
            ASSERT_TRUE(p.setWholeFrameInput(1));
            ASSERT_TRUE(p.SetVisibleDecCallBack(&OnDecode, &sink));
            ASSERT_TRUE(p.play(nullptr));
            ASSERT_TRUE(p.inputData(frames[0].data(), static_cast<uint32_t>(frames[0].size())));
            ASSERT_TRUE(sink.numbers.WaitFor(1)) << "the first picture waits for a second frame";
            EXPECT_EQ(sink.numbers.Values(), std::vector<int>{0});
        }
        Sink sink;
        CLumoPlayer p(110, 1);
        ASSERT_TRUE(p.setStreamOpenMode(STREAME_FILE));
        ASSERT_TRUE(p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_FILE));
        EXPECT_EQ(p.inputEnd(), 1);  // an end before any data is harmless
        ASSERT_TRUE(p.SetVisibleDecCallBack(&OnDecode, &sink));
        ASSERT_TRUE(p.play(nullptr));
        Feed(p, c.bytes, 4096);
        ASSERT_TRUE(p.inputEnd());
        ASSERT_TRUE(sink.numbers.WaitFor(20)) << sink.numbers.Values().size() << " pictures";
        EXPECT_EQ(sink.numbers.Values(), Range(0, 20));
        int32_t done = 0, len = 0;
        for (int i = 0; i < 1000 && !done; ++i) {
            ASSERT_TRUE(p.queryPlayInfo(LUMO_QUERY_INPUT_DONE, &done, sizeof done, &len));
            if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(done, 1);
        EXPECT_EQ(len, 4);
    }
    CLumoPlayer closed(111, 1);
    EXPECT_EQ(closed.inputEnd(), 0) << "no stream open";
}

TEST(PlayerStream, SourceBufferRefusesWhenFullAndDrainsWhenPlayed)
{
    const auto& clip = Clip(20, 10);
    Sink sink;
    CLumoPlayer p(102, 1);
    EXPECT_EQ(p.inputData("x", 1), 0);  // nothing open yet
    size_t first = clip[0].vovu.size(), second = clip[1].vovu.size();
    // The size is exactly that of the first two frames, and without play nothing is taken out, so
    // the fill levels below are exact.
    ASSERT_TRUE(p.openStream(nullptr, 0, static_cast<uint32_t>(first + second)));
    EXPECT_EQ(p.openStream(nullptr, 0, 100), 0);  // already open
    EXPECT_TRUE(p.inputData(clip[0].vovu.data(), static_cast<uint32_t>(first)));
    EXPECT_EQ(p.getSourceBufferRemain(), first);
    EXPECT_EQ(p.inputData(clip[2].vovu.data(), static_cast<uint32_t>(clip[2].vovu.size())), 0)
        << "a block beyond the size is refused whole";
    EXPECT_EQ(p.getSourceBufferRemain(), first);
    EXPECT_TRUE(p.inputData(clip[1].vovu.data(), static_cast<uint32_t>(second)));
    EXPECT_EQ(p.getSourceBufferRemain(), first + second);
    p.SetVisibleDecCallBack(&OnDecode, &sink);
    ASSERT_TRUE(p.play(nullptr));
    ASSERT_TRUE(sink.numbers.WaitFor(2));
    EXPECT_EQ(p.getSourceBufferRemain(), 0u);
    EXPECT_TRUE(p.inputData(clip[2].vovu.data(), static_cast<uint32_t>(clip[2].vovu.size())));
}

TEST(PlayerStream, RendersIntoTheWindowAndCallsTheDrawCallback)
{
    const auto& clip = Clip(20, 10);
    HWND wnd = VWIN_CreateWindow(352, 288);
    HWND region = VWIN_CreateWindow(64, 64);
    ASSERT_NE(wnd, nullptr);
    Sink sink;
    CLumoPlayer p(103, 1);
    sink.player = &p;
    p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME);
    p.registerDrawFun(&OnDraw, &sink);
    p.SetVisibleDecCallBack(&OnDecode, &sink);
    // The top-left 32 x 16 pixels: the first two number blocks.
    LUMORECT rc{0, 0, 32, 16};
    ASSERT_TRUE(p.setDisplayRegion(1, &rc, region, 1));
    EXPECT_EQ(p.setDisplayRegion(4, &rc, region, 1), 0);
    ASSERT_TRUE(p.play(wnd));
    // Frame 3 = binary ...0011: blocks 14 and 15 white, the others black.
    Feed(p, Concat(std::vector<ClipFrame>(clip.begin(), clip.begin() + 4)), 4096);
    ASSERT_TRUE(sink.numbers.WaitFor(4));
    // Stopping first keeps the pixels and counters from changing while they are read.
    p.stop();
    EXPECT_GE(sink.draws.load(), 4);
    EXPECT_EQ(sink.shownQuery.load(), 1);
    std::vector<uint32_t> px(352 * 288);
    ASSERT_TRUE(VWIN_ReadPixels(wnd, px.data(), px.size()));
    // Black and white have equal colour parts, so the lowest byte of a pixel is enough to tell
    // them apart.
    auto luma = [&](int x, int y) { return px[y * 352 + x] & 0xFF; };
    EXPECT_LT(luma(8, 8), 60u);             // block 0 black
    // The number's lowest bit is in block 15, so 3 lights blocks 15 and 14. Each block is 16
    // pixels wide; block 15 is sampled at x = 248, its middle.
    EXPECT_GT(luma(15 * 16 + 8, 8), 200u);  // block 15 white
    EXPECT_GT(luma(14 * 16 + 8, 8), 200u);
    EXPECT_LT(luma(13 * 16 + 8, 8), 60u);
    EXPECT_GE(VWIN_GetPaintCount(wnd), 4u);
    EXPECT_GE(VWIN_GetPaintCount(region), 4u);
    std::vector<uint32_t> rpx(64 * 64);
    ASSERT_TRUE(VWIN_ReadPixels(region, rpx.data(), rpx.size()));
    EXPECT_LT(rpx[32 * 64 + 32] & 0xFF, 60u);  // the region shows black blocks 0 and 1 only

    // Brightness 128 lifts black to bright grey in the rendered pixels.
    ASSERT_TRUE(p.setColor(0, 128, 64, 64, 64));
    int32_t b, c, s, h;
    ASSERT_TRUE(p.getColor(0, &b, &c, &s, &h));
    EXPECT_EQ(b, 128);
    EXPECT_EQ(p.setColor(0, 129, 64, 64, 64), 0);
    // Play goes on without opening the stream again. Frame 4 is not a key frame, so what is needed
    // to decode it must survive the stop.
    ASSERT_TRUE(p.play(wnd));
    Feed(p, clip[4].vovu, clip[4].vovu.size());
    ASSERT_TRUE(sink.numbers.WaitFor(5));
    p.stop();
    ASSERT_TRUE(VWIN_ReadPixels(wnd, px.data(), px.size()));
    // Frame 4 lights block 13 only, so block 0 is still black in the picture and owes its
    // brightness to setColor.
    EXPECT_GT(luma(8, 8), 120u);
    VWIN_DestroyWindow(wnd);
    VWIN_DestroyWindow(region);
}

// Returns what ffprobe prints for the first video stream, one key=value line per entry. Errors are
// merged into the text, so an unreadable file shows up in the comparison. count makes ffprobe
// decode the stream to count its frames. path stands in single quotes and must not contain one.
std::string Probe(const std::string& path, const std::string& entries, bool count = false)
{
    return Run("ffprobe -v error " + std::string(count ? "-count_frames " : "") + "-select_streams v:0 -show_entries " +
               entries + " -of default=noprint_wrappers=1 '" + path + "' 2>&1");
}

TEST(PlayerStream, PicturesWithoutDecodingAndTheirFiles)
{
    // No window and no callback: the player only parses; a picture request decodes from the key frame.
    const auto& clip = Clip(20, 10);
    CLumoPlayer p(104, 1);
    p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME);
    std::vector<uint8_t> buf(352 * 288 * 4 + 54);
    uint32_t len = 0;
    EXPECT_EQ(p.getPic(buf.data(), static_cast<uint32_t>(buf.size()), &len, LUMO_PIC_BMP), 0) << "no picture yet";
    p.play(nullptr);
    Feed(p, Concat(std::vector<ClipFrame>(clip.begin(), clip.begin() + 14)), 4096);
    int32_t shown = 0, n = 0;
    // No callback tells when the frames are through, so the state is polled, 10000 times at most:
    // the buffer must be empty and frame 13 played, at 13 x 40 = 520 ms. An empty buffer alone
    // could mean that the last bytes are still being parsed.
    for (int i = 0; i < 10000 && !(p.getSourceBufferRemain() == 0 && p.GetPlayedTimeEx() == 13 * 40); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(p.GetPlayedTimeEx(), 13u * 40);
    ASSERT_TRUE(p.queryPlayInfo(LUMO_QUERY_PICTURE_SHOWN, &shown, 4, &n));
    EXPECT_EQ(shown, 1);
    uint32_t stamp = 0;
    ASSERT_TRUE(p.queryPlayInfo(LUMO_QUERY_FRAME_TIME, &stamp, 4, &n));
    EXPECT_EQ(stamp, 13u * 40);
    // Six 32-bit values, year first: 24 bytes in all, so the 20 offered below are refused.
    int32_t dt[6];
    ASSERT_TRUE(p.queryPlayInfo(LUMO_QUERY_FRAME_DATETIME, dt, sizeof(dt), &n));
    EXPECT_EQ(n, 24);
    EXPECT_EQ(dt[0], 2026);
    EXPECT_EQ(dt[1], 12);
    EXPECT_EQ(dt[2], 22);
    EXPECT_EQ(dt[3], 10);
    EXPECT_EQ(p.queryPlayInfo(LUMO_QUERY_FRAME_DATETIME, dt, 20, &n), 0) << "buffer too small";
    EXPECT_EQ(p.queryPlayInfo(77, dt, sizeof(dt), &n), 0);
    double rate = 0;
    ASSERT_TRUE(p.GetRealFrameBitRate(&rate));
    EXPECT_GT(rate, 10000.0);

    int32_t w = 0, h = 0;
    ASSERT_TRUE(p.getPictureSize(&w, &h));
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
    // I420: the picture on screen is frame 13, decoded from key frame 10.
    std::vector<uint8_t> yuv(352 * 288 * 3 / 2);
    ASSERT_TRUE(p.getPic(yuv.data(), static_cast<uint32_t>(yuv.size()), &len, LUMO_PIC_I420));
    EXPECT_EQ(len, yuv.size());
    EXPECT_EQ(ReadNumber(yuv.data(), 352), 13);
    EXPECT_EQ(p.getPic(yuv.data(), 100, &len, LUMO_PIC_I420), 0) << "buffer too small";
    EXPECT_EQ(p.getPic(yuv.data(), static_cast<uint32_t>(yuv.size()), &len, 9), 0) << "unknown format";

    ASSERT_TRUE(p.getPic(buf.data(), static_cast<uint32_t>(buf.size()), &len, LUMO_PIC_BMP));
    EXPECT_EQ(len, buf.size()) << "32-bit BMP: 54-byte header and 4 bytes per pixel";
    EXPECT_EQ(buf[0], 'B');
    EXPECT_EQ(buf[1], 'M');
    std::string bmp = WriteTemp("snap.bmp", std::vector<uint8_t>(buf.begin(), buf.begin() + len));
    std::vector<uint8_t> jpg(352 * 288 * 3 / 2);
    ASSERT_TRUE(p.getPic(jpg.data(), static_cast<uint32_t>(jpg.size()), &len, LUMO_PIC_JPEG));
    // jpg is larger than the picture: only its first len bytes belong in the file.
    std::string jpeg = WriteTemp("snap.jpg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + len));
    // A buffer too small for the finest quality gets a coarser picture that fits.
    uint32_t fine = len;
    // One byte less than the finest picture needs forces a lower quality instead of a refusal.
    ASSERT_TRUE(p.getPic(jpg.data(), fine - 1, &len, LUMO_PIC_JPEG));
    EXPECT_LT(len, fine);
    std::string coarse = WriteTemp("coarse.jpg", std::vector<uint8_t>(jpg.begin(), jpg.begin() + len));
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    EXPECT_EQ(Probe(bmp, "stream=codec_name,width,height"), "codec_name=bmp\nwidth=352\nheight=288\n");
    EXPECT_EQ(Probe(jpeg, "stream=codec_name,width,height"), "codec_name=mjpeg\nwidth=352\nheight=288\n");
    EXPECT_EQ(Probe(coarse, "stream=codec_name,width,height"), "codec_name=mjpeg\nwidth=352\nheight=288\n");
}

// Decoding stops when the decode callback goes: a picture request then shows the frame played last, not
// the last one decoded.
TEST(PlayerStream, PictureAfterDecodingStoppedIsTheCurrentFrame)
{
    const auto& clip = Clip(20, 10);
    Sink sink;
    CLumoPlayer p(115, 1);
    p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME);
    p.SetVisibleDecCallBack(&OnDecode, &sink);
    p.play(nullptr);
    Feed(p, Concat(std::vector<ClipFrame>(clip.begin(), clip.begin() + 5)), 4096);
    ASSERT_TRUE(sink.numbers.WaitFor(5));
    p.SetVisibleDecCallBack(nullptr, nullptr);
    // Frames 5 to 13 include key frame 10, from which frame 13 can be decoded when the picture is
    // asked for.
    Feed(p, Concat(std::vector<ClipFrame>(clip.begin() + 5, clip.begin() + 14)), 4096);
    for (int i = 0; i < 10000 && !(p.getSourceBufferRemain() == 0 && p.GetPlayedTimeEx() == 13 * 40); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(p.GetPlayedTimeEx(), 13u * 40);
    std::vector<uint8_t> yuv(352 * 288 * 3 / 2);
    uint32_t len = 0;
    ASSERT_TRUE(p.getPic(yuv.data(), static_cast<uint32_t>(yuv.size()), &len, LUMO_PIC_I420));
    EXPECT_EQ(ReadNumber(yuv.data(), 352), 13);
    EXPECT_EQ(sink.numbers.Values(), Range(0, 5));
}

// Every demultiplexed frame, after the recording took it.
void CountDemux(int32_t, const char*, int32_t, int32_t nType, int32_t, void* pUser)
{
    static_cast<Collector*>(pUser)->Add(nType);
}

struct Seen {
    Collector ivsTypes;
    Collector demuxTypes;
    std::mutex mutex;
    std::string ivsData;
};

void OnIvs(const char* pBuf, int32_t nType, int32_t nLen, int32_t nCount, void* pUser, int32_t)
{
    Seen* s = static_cast<Seen*>(pUser);
    EXPECT_EQ(nCount, 1);
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        // The data are stored before the type is added, so after waiting for two types the test
        // reads the second block. nLen sets the length, as the text carries no end mark.
        s->ivsData.assign(pBuf, nLen);
    }
    s->ivsTypes.Add(nType);
}

void OnDemux(int32_t nPort, const char*, int32_t, int32_t nType, int32_t, void* pUser)
{
    EXPECT_EQ(nPort, 108);
    static_cast<Seen*>(pUser)->demuxTypes.Add(nType);
}

TEST(PlayerStream, AnalyticsDataFramesReachTheIvsCallbackAndEveryFrameTheDemuxCallback)
{
    const auto& clip = Clip(2, 10);
    // Data kinds: byte 5 = 9 carries analytics objects, 8 analytics rules, 1 something else.
    const char objects[] = "objects", rules[] = "rules!", other[] = "other";
    std::vector<uint8_t> bytes = Concat(clip);
    for (auto [kind, text] : {std::pair<uint8_t, const char*>{9, objects}, {8, rules}, {1, other}}) {
        // strlen leaves out the closing zero, so the payload of rules is 6 bytes. kind goes into
        // byte 5 of the frame, which decides where the data go.
        std::vector<uint8_t> f = Vovu(0xF1, 0, 0, {}, reinterpret_cast<const uint8_t*>(text), std::strlen(text), kind);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    Seen seen;
    CLumoPlayer p(108, 1);
    p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME);
    p.setIVSCallBack(&OnIvs, &seen);
    p.SetDemuxCallBack(&OnDemux, &seen);
    p.play(nullptr);
    Feed(p, bytes, bytes.size());
    ASSERT_TRUE(seen.demuxTypes.WaitFor(5));
    ASSERT_TRUE(seen.ivsTypes.WaitFor(2));
    // Pictures are reported as 1 and data frames as 3, whatever their kind. Only kinds 9 and 8 go
    // on to the IVS callback, as types 5 and 6; the third data frame appears in the first list
    // alone.
    EXPECT_EQ(seen.demuxTypes.Values(), (std::vector<int>{1, 1, 3, 3, 3}));
    EXPECT_EQ(seen.ivsTypes.Values(), (std::vector<int>{5, 6}));
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(seen.ivsData, "rules!");
}

TEST(PlayerStream, RecordingsRawAndAvi)
{
    const auto& clip = Clip(20, 10);
    std::vector<uint8_t> bytes = Concat(clip);
    std::string avi = WriteTemp("rec.avi", {});
    std::string raw = WriteTemp("rec.raw", {});
    Collector video;  // outlives the player, whose engine adds to it
    CLumoPlayer p(105, 1);
    p.setStreamOpenMode(STREAME_FILE);
    p.openStream(nullptr, 0, 0x200000);
    p.SetDemuxCallBack(&CountDemux, &video);
    EXPECT_EQ(p.startRecord(avi.c_str(), 7), 0) << "unknown type";
    EXPECT_EQ(p.startRecord("/nonexistent/dir/x.avi", LUMO_RECORD_AVI), 0);
    p.play(nullptr);
    // Started while the player takes the pictures of a group (the stream's size is known by then),
    // the recording begins at the next key frame: frames 5..9 are left out.
    Feed(p, Concat(std::vector<ClipFrame>(clip.begin(), clip.begin() + 5)), 4096);
    ASSERT_TRUE(video.WaitFor(5));
    ASSERT_TRUE(p.startRecord(avi.c_str(), LUMO_RECORD_AVI));
    EXPECT_EQ(p.startRecord(avi.c_str(), LUMO_RECORD_AVI), 0) << "one recording at a time";
    Feed(p, Concat(std::vector<ClipFrame>(clip.begin() + 5, clip.end())), 4096);
    ASSERT_TRUE(video.WaitFor(20));
    ASSERT_TRUE(p.stopRecord());
    EXPECT_EQ(p.stopRecord(), 0);

    ASSERT_TRUE(p.startRecord(raw.c_str(), LUMO_RECORD_RAW));
    Feed(p, bytes, 5000);
    ASSERT_TRUE(p.stopRecord());
    FILE* f = std::fopen(raw.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> back(bytes.size() + 10);
    back.resize(std::fread(back.data(), 1, back.size(), f));
    std::fclose(f);
    EXPECT_EQ(back, bytes) << "type 0 writes the stream exactly as fed";

    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    EXPECT_EQ(Probe(avi, "stream=codec_name,width,height,nb_read_frames", true),
              "codec_name=h264\nwidth=352\nheight=288\nnb_read_frames=10\n");
    // Decoders skip pictures they cannot decode, so the frame count alone would not see a file that
    // starts before its key picture: the packets tell it.
    const std::string flags =
        lumotest::Run("ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 '" + avi + "'");
    EXPECT_EQ(std::count(flags.begin(), flags.end(), '\n'), 10) << flags;
    EXPECT_EQ(flags.rfind('K', 0), 0u) << "the first packet is a key picture: " << flags;
}

TEST(PlayerStream, AviRecordingKeepsTheG711Sound)
{
    // Video and A-law frames alternate; recording from picture 3 on, the sound before key frame 10
    // gives the file its audio stream.
    const auto& clip = Clip(20, 10, true);
    std::string avi = WriteTemp("rec_sound.avi", {});
    Collector video;
    CLumoPlayer p(109, 1);
    p.setStreamOpenMode(STREAME_FILE);
    p.openStream(nullptr, 0, 0x200000);
    p.SetDemuxCallBack(&CountDemux, &video);
    ASSERT_TRUE(p.startRecord(avi.c_str(), LUMO_RECORD_AVI));
    p.play(nullptr);
    // With two entries per picture, number 3 starts at entry 2 x 3 = 6; the 17 remaining numbers
    // give 34 frames.
    Feed(p, Concat(std::vector<ClipFrame>(clip.begin() + 6, clip.end())), 4096);
    ASSERT_TRUE(video.WaitFor(34));  // pictures and sound frames 3..19
    ASSERT_TRUE(p.stopRecord());
    if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe missing";
    // Packets are counted here, not decoded frames. Both streams hold numbers 10 to 19; the seven
    // sound frames before them only settle the audio format.
    EXPECT_EQ(
        lumotest::Run("ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of csv=p=0 '" +
                      avi + "'"),
        "h264,10\npcm_alaw,10\n");
}

TEST(PlayerStream, SoundDecodesG711ToTheSinkAndTheExtendedDecodeCallback)
{
    const auto& clip = Clip(10, 10, true);
    Sink sink;
    CLumoPlayer p(106, 1);
    p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME);
    uint32_t channels = 0;
    EXPECT_EQ(p.GetAudioChannels(&channels), 0) << "unknown before audio arrives";
    ASSERT_TRUE(p.openSound());
    ASSERT_TRUE(p.setVolume(0x8000));
    EXPECT_EQ(p.getVolume(), 0x8000);
    ASSERT_TRUE(p.SetDecCallBackEx(&OnDecode, &sink));
    p.play(nullptr);
    Feed(p, Concat(clip), 4096);
    ASSERT_TRUE(sink.numbers.WaitFor(10));
    // The last sound block may come after the last picture, so it is waited for on its own.
    for (int i = 0; i < 10000 && sink.audioBlocks < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(sink.audioBlocks.load(), 10);
    int32_t level = 0, n = 0;
    ASSERT_TRUE(p.queryPlayInfo(LUMO_QUERY_SOUND_LEVEL, &level, 4, &n));
    // A 12000 peak tone at half volume.
    EXPECT_GT(level, 5000);
    // Half of 12000 is 6000; the two bounds leave 1000 on either side.
    EXPECT_LT(level, 7000);
    ASSERT_TRUE(p.GetAudioChannels(&channels));
    EXPECT_EQ(channels, 1u);
    int32_t state = 0;
    ASSERT_TRUE(p.GetAudioChooseState(0, &state));
    EXPECT_EQ(state, 1);
    EXPECT_EQ(p.ChooseAudio(1, 1), 0) << "mono stream has no channel 1";
    ASSERT_TRUE(p.closeSound());
    ASSERT_TRUE(p.queryPlayInfo(LUMO_QUERY_SOUND_LEVEL, &level, 4, &n));
    EXPECT_EQ(level, 0);
}

// Keeps the size of every block but the samples of the first one only. mutex guards first, and
// sizes is filled after it, so waiting for one size is enough to find the samples.
struct Capture {
    Collector sizes;
    std::mutex mutex;
    std::vector<int16_t> first;
};

void OnCapture(const char* pData, int32_t nLen, void* pUser)
{
    Capture* c = static_cast<Capture*>(pUser);
    {
        std::lock_guard<std::mutex> lock(c->mutex);
        if (c->first.empty()) {
            c->first.resize(static_cast<size_t>(nLen) / 2);
            std::memcpy(c->first.data(), pData, c->first.size() * 2);
        }
    }
    c->sizes.Add(nLen);
}

// A mono 16-bit PCM WAV file at nRate Hz whose samples count up from 0.
std::string RampWav(uint32_t nRate = 8000)
{
    // A 44-byte header and 2000 samples of 2 bytes, 4044 bytes in all. The size field at offset 4
    // leaves out the first 8 bytes: 4036.
    std::vector<uint8_t> w(44 + 2000 * 2);
    // Writes the lowest n bytes of v, low byte first, as WAV wants them.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) w[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(w.data(), "RIFF", 4);
    put(4, static_cast<uint32_t>(w.size() - 8), 4);
    std::memcpy(w.data() + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);          // PCM
    put(22, 1, 2);          // mono
    put(24, nRate, 4);      // rate
    put(28, 2 * nRate, 4);  // bytes per second
    put(32, 2, 2);          // block align
    put(34, 16, 2);         // bits
    std::memcpy(w.data() + 36, "data", 4);
    put(40, 4000, 4);
    for (int i = 0; i < 2000; ++i) put(44 + 2 * i, static_cast<uint32_t>(i), 2);
    // The rate is part of the name, so the files for different rates do not overwrite each other.
    return WriteTemp("ramp" + std::to_string(nRate) + ".wav", w);
}

TEST(PlayerStream, AudioCaptureDeliversBlocksOfTheFrameLengthFromTheChosenSource)
{
    std::string wav = RampWav();
    for (const std::string& source : {std::string("tone:440"), wav}) {
        // The variable names the source and must be set before the capture is opened. It holds for
        // the whole process, so the test removes it at the end.
        setenv("VORTA_AUDIO_SOURCE", source.c_str(), 1);
        Capture cap;
        CLumoPlayer p(99, 1);
        EXPECT_EQ(p.OpenAudioRecord(&OnCapture, 12, 8000, 320, 320, &cap), 0) << "bits must be 8 or 16";
        EXPECT_EQ(p.CloseAudioRecord(), 0);
        ASSERT_EQ(p.OpenAudioRecord(&OnCapture, 16, 8000, 320, 320, &cap), 1);
        EXPECT_EQ(p.OpenAudioRecord(&OnCapture, 16, 8000, 320, 320, &cap), 1) << "already open";
        ASSERT_TRUE(cap.sizes.WaitFor(3));
        EXPECT_EQ(p.CloseAudioRecord(), 1);
        p.stop();  // joins the capture thread: nothing arrives after it
        size_t n = cap.sizes.Values().size();
        for (int v : cap.sizes.Values()) EXPECT_EQ(v, 320);
        EXPECT_EQ(cap.sizes.Values().size(), n);
        std::lock_guard<std::mutex> lock(cap.mutex);
        ASSERT_EQ(cap.first.size(), 160u);
        if (source == wav) {
            // The ramp makes each value equal to its position, so a lost or repeated sample shows
            // at once.
            for (int i = 0; i < 160; ++i) EXPECT_EQ(cap.first[i], i);
        } else {
            EXPECT_GT(*std::max_element(cap.first.begin(), cap.first.end()), 4000);
        }
    }
    {
        // A recording at another rate is brought to the capture rate: 16 kHz captured at 8 kHz takes
        // every second sample, 4 kHz gives each sample and the midpoint after it.
        for (uint32_t rate : {16000u, 4000u}) {
            setenv("VORTA_AUDIO_SOURCE", RampWav(rate).c_str(), 1);
            Capture cap;
            CLumoPlayer p(99, 1);
            ASSERT_EQ(p.OpenAudioRecord(&OnCapture, 16, 8000, 320, 320, &cap), 1);
            ASSERT_TRUE(cap.sizes.WaitFor(1));
            p.stop();
            std::lock_guard<std::mutex> lock(cap.mutex);
            ASSERT_EQ(cap.first.size(), 160u);
            for (int i = 0; i < 160; ++i) {
                // A file sample's value is its position. At 16 kHz, output sample 5 is file sample
                // 10. At 4 kHz, output 3 lies between file samples 1 and 2, and 1.5 is rounded up
                // to 2, which (3 + 1) / 2 gives.
                const int expected = rate == 16000u ? 2 * i : (i + 1) / 2;
                ASSERT_EQ(cap.first[i], expected) << rate << " Hz, sample " << i;
            }
        }
    }
    setenv("VORTA_AUDIO_SOURCE", "/nonexistent.wav", 1);
    Capture cap;
    CLumoPlayer p(99, 1);
    EXPECT_EQ(p.OpenAudioRecord(&OnCapture, 16, 8000, 320, 320, &cap), 0) << "no source";
    unsetenv("VORTA_AUDIO_SOURCE");
}

}  // namespace
