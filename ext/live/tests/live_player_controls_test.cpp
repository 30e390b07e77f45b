// Player controls and player callbacks with the scripted player.
#include <sys/stat.h>

#include <cstdio>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/support/ExtTestSupport.h"
#include "live/PlayerSink.h"
#include "stream/MediaDataPath.h"

namespace {

class PlayerControlsTest : public ScriptedExtTest {
protected:
    // A live stream whose first frame has arrived (so it has a player).
    static int32_t OpenStream(int32_t seq, HWND hWnd = reinterpret_cast<HWND>(0x10), uint8_t bDec = 0)
    {
        // The default window is a made-up handle that is just compared and passed on. It must not
        // be null, because VORTA_Play refuses a stream without a window. FeedFrame then brings the
        // first frame and returns the port under which the player's calls are recorded.
        EXPECT_EQ(AddStream(1, seq, hWnd, bDec), 0);
        return static_cast<int32_t>(FeedFrame(1, seq));
    }
    // Writes the record directly, under the map's mutex, because AddStream takes neither of the
    // two values. The stream has to exist, or at() throws.
    static void SetRecordFields(int32_t seq, uint8_t bLocal, uint32_t nDirection)
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        PlayInfo& info = VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, seq});
        info.bLocal = bLocal;
        info.nDirection = nDirection;
    }
};

// Each export on a missing stream, on a stream without player, and with the player call failing.
TEST_F(PlayerControlsTest, ResultCodesOfEveryControl)
{
    uint32_t u = 0;
    uint8_t b = 0;
    int32_t w = 0, hgt = 0, color[4] = {64, 64, 64, 64};
    int64_t t = 0;
    double rate = 0;
    struct Case {
        const char* name;
        const char* playerMethod;  // made to fail
        std::function<int32_t(int32_t seq)> call;
        // The codes differ by export, and callers may depend on them. OpenAudio returns -1 in all
        // three situations, while GetColor returns 1017 without stream or player and 1026 when the
        // player call fails.
        int32_t noStream, noPlayer, failed;
    } cases[] = {
        {"OpenAudio", "openSound", [&](int32_t s) { return VORTA_OpenAudio(1, s, 1); }, -1, -1, -1},
        {"CloseAudio", "closeSound", [&](int32_t s) { return VORTA_OpenAudio(1, s, 0); }, -1, -1, -1},
        {"OpenAudioShare", "openSoundShare", [&](int32_t s) { return VORTA_OpenAudioShare(1, s, 1); }, -1, -1, -1},
        {"SetVolume", "setVolume", [&](int32_t s) { return VORTA_SetVolume(1, s, 0x12345); }, -1, -1, -1},
        {"SetAudioChannel", "ChooseAudio", [&](int32_t s) { return VORTA_SetAudioChannel(1, s, 0, 1); }, 1017, 1017,
         1033},
        {"GetAudioChannelState", "GetAudioChooseState",
         [&](int32_t s) { return VORTA_GetAudioChannelState(1, s, 0, &b); }, 1017, 1017, 1033},
        {"GetAudioChannels", "GetAudioChannels", [&](int32_t s) { return VORTA_GetAudioChannels(1, s, &u); }, 1017,
         1017, 1033},
        {"GetColor", "getColor", [&](int32_t s) { return VORTA_GetColor(1, s, color); }, 1017, 1017, 1026},
        {"AdjustColor", "setColor", [&](int32_t s) { return VORTA_AdjustColor(1, s, color); }, 1017, 1017, 1026},
        {"PlayOneByOne", "playOneByOne", [&](int32_t s) { return VORTA_PlayOneByOne(1, s); }, 1017, 1017, 1027},
        {"Play", "play", [&](int32_t s) { return VORTA_Play(1, s); }, 1017, 1017, 1027},
        {"GetFrameTime", "queryPlayInfo", [&](int32_t s) { return VORTA_GetFrameTime(1, s, &t); }, 1017, 1017, -1},
        {"GetPictureSize", "getPictureSize", [&](int32_t s) { return VORTA_GetPictureSize(1, s, &w, &hgt); }, -1, -1,
         1033},
        {"GetRealFrameBitRate", "GetRealFrameBitRate",
         [&](int32_t s) { return VORTA_GetRealFrameBitRate(1, s, &rate); }, -1, -1, 1033},
        {"SetDisplayRegion", "setDisplayRegion",
         [&](int32_t s) { return VORTA_SetDisplayRegion(1, s, 1, 0, 0, 10, 10, nullptr, 1); }, -1, -1, 1033},
    };
    // Number 50 lies above the numbers the loop hands out, 1 to 15 for the 15 cases, so this
    // stream stays without a player throughout. Number 404 is not added at all.
    ASSERT_EQ(AddStream(1, 50), 0);  // no first frame: no player
    int32_t seq = 1;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(404), c.noStream);
        EXPECT_EQ(c.call(50), c.noPlayer);
        OpenStream(seq);
        // The player methods report failure as 0, the opposite of the exports, where 0 is success.
        // Each case opens a new stream and scripts just its own method, so the code returned can
        // be traced to that one call.
        CLumoScript::SetResult(c.playerMethod, 0);
        EXPECT_EQ(c.call(seq), c.failed);
        CLumoScript::Reset();
        // Frame time needs a scripted query answer, and this loop sets none. After the reset it
        // would still fail, so the success check leaves it out.
        if (std::string(c.name) != "GetFrameTime") {
            EXPECT_EQ(c.call(seq), 0);  // works again once the player does
        }
        ++seq;
    }
}

TEST_F(PlayerControlsTest, MissingPlayerAndFailureLogLines)
{
    LogCapture log;
    ASSERT_EQ(AddStream(1, 1), 0);
    uint32_t v;
    int32_t w, h;
    double r;
    VORTA_OpenAudio(1, 1, 1);
    VORTA_OpenAudioShare(1, 1, 0);
    VORTA_GetVolume(1, 1, &v);
    VORTA_GetPictureSize(1, 1, &w, &h);
    VORTA_GetRealFrameBitRate(1, 1, &r);
    VORTA_SetDisplayRegion(1, 1, 1, 0, 0, 1, 1, nullptr, 0);
    // The texts are matched as they are written, with the space after OpenAudio and the missing
    // one in "getPictureSizefailed" further down. Opening and closing log different names, so the
    // share call with 0 is looked up as closeSoundShare.
    EXPECT_TRUE(log.Has("CPDLLVortaExt::OpenAudio ", "[VORTA_EXT]openSound pLumoPlayer = NULL"));
    EXPECT_TRUE(log.Has("CPDLLVortaExt::OpenAudioShare", "[VORTA_EXT]closeSoundShare pLumoPlayer = NULL"));
    EXPECT_TRUE(log.Has("CPDLLVortaExt::GetVolume", "[VORTA_EXT]getVolume pLumoPlayer = NULL"));
    EXPECT_TRUE(log.Has("CPDLLVortaExt::GetPictureSize", "[VORTA_EXT]GetPictureSize pLumoPlayer = NULL"));
    EXPECT_TRUE(log.Has("CPDLLVortaExt::GetRealFrameBitRate", "[VORTA_EXT]GetRealFrameBitRate pLumoPlayer = NULL"));
    EXPECT_TRUE(log.Has("CPDLLVortaExt::SetDisplayRegion", "[VORTA_EXT]setDisplayRegion pLumoPlayer = NULL"));
    OpenStream(2);
    CLumoScript::SetResult("setVolume", 0);
    CLumoScript::SetResult("getPictureSize", 0);
    int64_t t;
    EXPECT_EQ(VORTA_SetVolume(1, 2, 5), -1);
    VORTA_GetPictureSize(1, 2, &w, &h);
    // No query answer is scripted for this stream, so the call fails without a SetResult of its
    // own, and the last check below finds its log line.
    VORTA_GetFrameTime(1, 2, &t);
    EXPECT_TRUE(log.Has("[VORTA_EXT]setVolume() failed nRet = 0"));
    EXPECT_TRUE(log.Has("[VORTA_EXT]pLumoPlayer->getPictureSizefailed"));
    EXPECT_TRUE(log.Has("CPDLLVortaExt::GetFrameTime", "VORTA_GetFrameTime  pLumoPlayer->queryPlayInfo failed!"));
}

TEST_F(PlayerControlsTest, ValuesPassThroughTheirConversions)
{
    const int32_t port = OpenStream(1);
    CLumoScript::SetPlayPos(0.256);
    int32_t pos = -1;
    EXPECT_EQ(VORTA_GetPlayPos(1, 1, &pos), 0);
    // The position is a fraction and the export returns whole percent, cut off and not rounded:
    // 0.256 becomes 25.6 and then 25.
    EXPECT_EQ(pos, 25);
    EXPECT_EQ(VORTA_SetVolume(1, 1, 0x12345), 0);
    // The player gets the low 16 bits of the volume, so 0x12345 arrives as 0x2345. The channel
    // state further down is reduced too: any scripted 7 is reported as 1.
    EXPECT_EQ(CLumoScript::Calls(port).back().vArgs, (std::vector<int64_t>{0x2345}));
    CLumoScript::SetAudioChooseState(7);
    uint8_t state = 0;
    EXPECT_EQ(VORTA_GetAudioChannelState(1, 1, 0, &state), 0);
    EXPECT_EQ(state, 1);
    // Year, month, day, hour, minute, second as local time.
    const int32_t when[6] = {2024, 3, 5, 10, 20, 30};
    // The query answer is a raw block of six 32-bit integers, 24 bytes, which the export has to
    // read in exactly this order.
    CLumoScript::SetQueryResult(1, std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(when),
                                                        reinterpret_cast<const uint8_t*>(when) + sizeof when));
    int64_t t = 0;
    ASSERT_EQ(VORTA_GetFrameTime(1, 1, &t), 0);
    std::tm tmv{};
    // std::tm counts years from 1900 and months from 0, so 2024 is 124 and March is 2. The
    // expected value comes from mktime in the local zone, which makes the comparison hold in
    // whatever zone the test runs.
    tmv.tm_year = 124;
    tmv.tm_mon = 2;
    tmv.tm_mday = 5;
    tmv.tm_hour = 10;
    tmv.tm_min = 20;
    tmv.tm_sec = 30;
    EXPECT_EQ(t, static_cast<int64_t>(std::mktime(&tmv)));
    EXPECT_EQ(VORTA_SetDisplayRegion(1, 1, 2, 1, 2, 3, 4, reinterpret_cast<HWND>(0x99), 1), 0);
    const auto region = CLumoScript::Calls(port).back();
    // The region number and the enable flag travel as plain arguments, the four coordinates as a
    // rectangle in the order left, top, right, bottom. That is why 1, 2, 3, 4 end up as left 1 and
    // bottom 4.
    EXPECT_EQ(region.vArgs, (std::vector<int64_t>{2, 1}));
    EXPECT_EQ(region.rect.left, 1);
    EXPECT_EQ(region.rect.bottom, 4);
    EXPECT_EQ(VORTA_GetVolume(1, 1, nullptr), VORTA_EXT_E_NULL_ARG);
}

TEST_F(PlayerControlsTest, PicCaptureSizesTheBufferByFormatAndWritesTheFile)
{
    const int32_t port = OpenStream(1);
    CLumoScript::SetPictureSize(704, 576);
    const std::string dir = ::testing::TempDir();
    const struct {
        int32_t format;
        int64_t size;
    } cases[] = {{0, 1622070}, {1, 608256}};
    for (auto c : cases) {
        const std::string path = dir + "/pic" + std::to_string(c.format);
        ASSERT_EQ(VORTA_PicCapture(1, 1, c.format, path.c_str()), 0);
        const auto call = CLumoScript::Calls(port).back();
        EXPECT_EQ(call.strMethod, "getPic");
        EXPECT_EQ(call.vArgs, (std::vector<int64_t>{c.size, c.format}));
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The file gets the length the player reports for its picture, not the size of the buffer.
        // Writing the whole buffer would give 1622070 bytes here for format 0.
        EXPECT_EQ(st.st_size, 16);  // the scripted picture
        std::remove(path.c_str());
    }
    EXPECT_EQ(VORTA_PicCapture(1, 1, 0, "/nonexistent-dir/x.bmp"), VORTA_EXT_E_FILE_CREATE);
    CLumoScript::SetResult("getPic", 0);
    EXPECT_EQ(VORTA_PicCapture(1, 1, 0, (dir + "/never").c_str()), VORTA_EXT_E_PICTURE);
    CLumoScript::SetResult("getPictureSize", 0);
    EXPECT_EQ(VORTA_PicCapture(1, 1, 0, (dir + "/never").c_str()), VORTA_EXT_E_PICTURE);
    EXPECT_EQ(VORTA_PicCapture(1, 404, 0, (dir + "/never").c_str()), VORTA_EXT_E_NO_STREAM);
    EXPECT_EQ(VORTA_PicCapture(1, 1, 0, nullptr), VORTA_EXT_E_NULL_ARG);
}

TEST_F(PlayerControlsTest, StepBackFallsBackForwardOnlyForBackwardRemoteData)
{
    const struct {
        uint8_t bLocal;
        uint32_t nDirection;
        int64_t backResult;
        int32_t expected;
        size_t forwardSteps;
    } cases[] = {{0, 1, 1, 0, 0}, {0, 1, 0, 0, 1}, {0, 0, 0, 1027, 0}, {1, 1, 0, 1027, 0}};
    int32_t seq = 1;
    for (auto c : cases) {
        const int32_t port = OpenStream(seq);
        SetRecordFields(seq, c.bLocal, c.nDirection);
        CLumoScript::SetResult("playOneByOneBack", c.backResult);
        EXPECT_EQ(VORTA_PlayOneByOneBack(1, seq), c.expected) << "case " << seq;
        EXPECT_EQ(CLumoScript::Count("playOneByOne", port), c.forwardSteps) << "case " << seq;
        ++seq;
    }
}

TEST_F(PlayerControlsTest, PlayNeedsAWindowAndChangingTheWindowBeforeTheFirstFrameIsKept)
{
    OpenStream(1, nullptr);
    // The stream does have a player here. The missing window alone makes the export answer with
    // the same code as for a stream that does not exist.
    EXPECT_EQ(VORTA_Play(1, 1), VORTA_EXT_E_NO_STREAM);
    EXPECT_EQ(VORTA_ChangePlayWndBySeq(1, 404, nullptr), -1);
    // Before the first frame only the window is stored; the player renders into it once created.
    ASSERT_EQ(AddStream(1, 2), 0);
    const HWND wnd = reinterpret_cast<HWND>(0x77);
    EXPECT_EQ(VORTA_ChangePlayWndBySeq(1, 2, wnd), 0);
    // The one live player belongs to stream 1. Changing the window of stream 2 must not create a
    // player before its first frame.
    EXPECT_EQ(CLumoScript::LivePlayers(), 1);
    PlayInfo info;
    // This is a copy taken before the first frame. Its port stays usable below because the port is
    // assigned when the stream is added, and the player created later uses the same one.
    ASSERT_TRUE(Record(1, 2, info));
    EXPECT_EQ(info.hWnd, wnd);
    static const uint8_t data[8] = {0};
    ZSP_FRAME f{};
    f.nFrameType = ZSP_FRAME_VIDEO;
    f.pFrameData = f.pStreamData = data;
    f.nFrameLen = f.nStreamLen = 8;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        PlayFrameEx(1, 2, 1, data, 8, &VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, 2}), &f, &VortaDllExt);
    }
    bool played = false;
    for (const auto& c : CLumoScript::Calls(static_cast<int32_t>(info.nPort))) {
        if (c.strMethod == "play") played = c.hWnd == wnd;
    }
    EXPECT_TRUE(played);
    EXPECT_EQ(VORTA_Play(1, 2), 0);
    // With a player, the window change reaches it at once.
    const HWND wnd2 = reinterpret_cast<HWND>(0x78);
    EXPECT_EQ(VORTA_ChangePlayWndBySeq(1, 2, wnd2), 0);
    const auto calls = CLumoScript::Calls(static_cast<int32_t>(info.nPort));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().strMethod, "play");
    EXPECT_EQ(calls.back().hWnd, wnd2);
}

struct Seen {
    int32_t h = 0, seq = 0, n = 0;
    VORTA_FRAME_INFO info{};
    HDC hdc = nullptr;
};
Seen g_decoded, g_drawn, g_demuxed;
void OnDecode(int32_t h, int32_t seq, const uint8_t*, int32_t, const VORTA_FRAME_INFO* pInfo, void*)
{
    // Each handler keeps the latest call and raises the counter. The right side is evaluated
    // before the assignment, so n + 1 still reads the previous count.
    g_decoded = {h, seq, g_decoded.n + 1, *pInfo, nullptr};
}
void OnDraw(int32_t h, int32_t seq, HDC hdc, void*)
{
    g_drawn = {h, seq, g_drawn.n + 1, {}, hdc};
}
void OnDemux(int32_t seq, const uint8_t*, int32_t size, int32_t v1, int32_t v2, void*)
{
    // The demux callback passes no handle and no frame info, so its values are stored in unrelated
    // fields: the first value in h, the size in nWidth and the second value in nHeight. The checks
    // at the end of the next test read them back from there.
    g_demuxed = {v1, seq, g_demuxed.n + 1, {size, v2, 0, 0, 0}, nullptr};
}

TEST_F(PlayerControlsTest, CallbacksRegisteredBeforeTheStreamStartsReachTheApplication)
{
    g_decoded = g_drawn = g_demuxed = {};
    ASSERT_EQ(VORTA_SetDecCallback(1, 1, OnDecode, nullptr), 0);
    ASSERT_EQ(VORTA_RegisterDrawFun(1, 1, OnDraw, nullptr), 0);
    ASSERT_EQ(VORTA_SetVORTADemuxDecCallback(0, OnDemux, nullptr), 0);
    const int32_t port = OpenStream(1, reinterpret_cast<HWND>(0x10), 1);
    LUMO_FRAME_INFO fi{};
    fi.nWidth = 352;
    fi.nHeight = 288;
    fi.nStamp = 40;
    fi.nType = LUMO_FRAME_I420;
    fi.nFrameRate = 25;
    fi.nFrameNum = 9;
    const char pic[16] = {0};
    ASSERT_TRUE(CLumoScript::FireDecode(port, pic, 16, &fi));
    EXPECT_EQ(g_decoded.n, 1);
    EXPECT_EQ(g_decoded.h, 1);
    EXPECT_EQ(g_decoded.seq, 1);
    EXPECT_EQ(g_decoded.info.nWidth, 352);
    EXPECT_EQ(g_decoded.info.nFrameRate, 25);
    ASSERT_TRUE(CLumoScript::FireDraw(port, reinterpret_cast<HDC>(0x55)));
    EXPECT_EQ(g_drawn.n, 1);
    EXPECT_EQ(g_drawn.hdc, reinterpret_cast<HDC>(0x55));
    // A live stream gets no demux callback; it is for playback players.
    EXPECT_FALSE(CLumoScript::FireDemux(port, pic, 16, 1, 2));
    // The stop ends the stream's callbacks: a stream opened again under the same key (a core that
    // hands the seq out again) calls none of them until the application registers its own.
    EXPECT_EQ(VortaDllExt.StopPlay(1, 1, false), 0);
    const int32_t again = OpenStream(1, reinterpret_cast<HWND>(0x10), 1);
    EXPECT_TRUE(CLumoScript::FireDecode(again, pic, 16, &fi));
    EXPECT_TRUE(CLumoScript::FireDraw(again, reinterpret_cast<HDC>(0x55)));
    EXPECT_EQ(g_decoded.n, 1);
    EXPECT_EQ(g_drawn.n, 1);

    // A playback stream's player delivers its demultiplexed frames to the demux callback.
    ASSERT_EQ(VortaDllExt.AddPlayInfo(
                  {.nPDLLHandle = 1, .nSeq = 2, .bPlayback = true, .nPlaybackMode = 1, .szCameraId = "cam-1"}),
              0);
    const int32_t playback = static_cast<int32_t>(FeedFrame(1, 2));
    ASSERT_TRUE(CLumoScript::FireDemux(playback, pic, 16, 1, 40));
    EXPECT_EQ(g_demuxed.n, 1);
    EXPECT_EQ(g_demuxed.seq, 2);
    EXPECT_EQ(g_demuxed.h, 1);             // value1: the frame type
    EXPECT_EQ(g_demuxed.info.nWidth, 16);  // the size
    EXPECT_EQ(g_demuxed.info.nHeight, 40);
    VORTA_SetVORTADemuxDecCallback(0, nullptr, nullptr);
}

}  // namespace

namespace {

// A stop asked for from inside one of the stream's own player callbacks, as applications do on an
// error frame: the player must outlive that callback, and its port must stay taken until it is gone.
struct StopInside {
    int32_t seq = 0;
    uint32_t port = 0;
    // The starting values are ones that no expected outcome has. A callback that did not run then
    // shows up as a wrong result instead of passing by accident.
    int32_t stopResult = -99;
    int32_t livePlayersInside = -1;
    bool portUsedInside = false;
    bool portMappedInside = false;
};
StopInside g_stopInside;

// Reads the pool under its own mutex, because a port can be given back outside the test's thread
// of control. The same check runs inside the callback, where the port must still be taken, and
// after the drain, where it must be free.
bool PortInUse(uint32_t port)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxPortPool);
    return VortaDllExt.m_setUsedPort.count(port) != 0;
}

void StopFromInside()
{
    // Everything is sampled directly after the stop, while the player's callback is still on the
    // stack, and stored for checks outside. StopPlay has to return from here without waiting for
    // the callback that is calling it.
    g_stopInside.stopResult = VortaDllExt.StopPlay(1, g_stopInside.seq, false);
    g_stopInside.livePlayersInside = CLumoScript::LivePlayers();
    g_stopInside.portUsedInside = PortInUse(g_stopInside.port);
    SeqKey key;
    g_stopInside.portMappedInside = VortaDllExt.KeyOfPort(g_stopInside.port, key);
}
void StopOnDecode(int32_t, int32_t, const uint8_t*, int32_t, const VORTA_FRAME_INFO*, void*)
{
    StopFromInside();
}
void StopOnDraw(int32_t, int32_t, HDC, void*)
{
    StopFromInside();
}
void StopOnDemux(int32_t, const uint8_t*, int32_t, int32_t, int32_t, void*)
{
    StopFromInside();
}

TEST_F(PlayerControlsTest, StopFromInsideEachPlayerCallbackDeletesThePlayerAfterItReturns)
{
    const char pic[16] = {0};
    LUMO_FRAME_INFO fi{};
    const struct {
        const char* name;
        std::function<bool(int32_t port)> fire;
    } cases[] = {
        {"decode", [&](int32_t port) { return CLumoScript::FireDecode(port, pic, 16, &fi); }},
        {"draw", [&](int32_t port) { return CLumoScript::FireDraw(port, reinterpret_cast<HDC>(0x55)); }},
        {"demux", [&](int32_t port) { return CLumoScript::FireDemux(port, pic, 16, 1, 40); }},
    };
    ASSERT_EQ(VORTA_SetVORTADemuxDecCallback(0, StopOnDemux, nullptr), 0);
    int32_t seq = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(VortaDllExt.AddPlayInfo({.nPDLLHandle = 1,
                                           .nSeq = seq,
                                           .hWnd = reinterpret_cast<HWND>(0x10),
                                           .bDecCallback = true,
                                           .bPlayback = true,
                                           .nPlaybackMode = 1,
                                           .szCameraId = "cam-1"}),
                  0);
        ASSERT_EQ(VORTA_SetDecCallback(1, seq, StopOnDecode, nullptr), 0);
        ASSERT_EQ(VORTA_RegisterDrawFun(1, seq, StopOnDraw, nullptr), 0);
        const int32_t port = static_cast<int32_t>(FeedFrame(1, seq));
        g_stopInside = {};
        g_stopInside.seq = seq;
        g_stopInside.port = static_cast<uint32_t>(port);
        ASSERT_TRUE(c.fire(port));
        EXPECT_EQ(g_stopInside.stopResult, 0);
        EXPECT_EQ(g_stopInside.livePlayersInside, 1) << "player deleted inside its own callback";
        EXPECT_TRUE(g_stopInside.portUsedInside) << "port freed before its player is gone";
        EXPECT_TRUE(g_stopInside.portMappedInside);
        PlayInfo none;
        EXPECT_FALSE(Record(1, seq, none));
        VortaDllExt.m_playerLifetime.Drain();
        EXPECT_EQ(CLumoScript::LivePlayers(), 0);
        EXPECT_FALSE(PortInUse(static_cast<uint32_t>(port)));
        SeqKey key;
        EXPECT_FALSE(VortaDllExt.KeyOfPort(static_cast<uint32_t>(port), key));
        const auto methods = CLumoScript::Methods(port);
        ASSERT_GE(methods.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(methods.end() - 3, methods.end()),
                  (std::vector<std::string>{"stop", "closeStream", "dtor"}));
        ++seq;
    }
    VORTA_SetVORTADemuxDecCallback(0, nullptr, nullptr);
}

}  // namespace

namespace {

// A latch the test opens; waits are bounded so that a deadlock fails the test instead of hanging it.
class Latch {
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_bOpen = true;
        // Notifying while the lock is held keeps a waiter from returning too early. The latches
        // live on a test's stack, and a waiter that left sooner could destroy the condition
        // variable while it is still being notified.
        m_cv.notify_all();
    }
    bool Wait(std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        // The condition is tested before waiting, so a latch opened earlier lets the caller
        // through at once and no wake-up is lost. False means that the limit passed first.
        return m_cv.wait_for(lock, limit, [this] { return m_bOpen; });
    }
    bool IsOpen()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_bOpen;
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_bOpen = false;
};

Latch* g_entered = nullptr;  // opened by the blocking callback once it runs
Latch* g_release = nullptr;  // the blocking callback waits for it
// Atomic, because the decode callbacks run on threads of their own while the test thread polls the
// count.
std::atomic<int> g_otherDecodes{0};
std::atomic<int> g_replacedCalls{0};
void BlockingDecode(int32_t, int32_t, const uint8_t*, int32_t, const VORTA_FRAME_INFO*, void*)
{
    // Reports first and waits second, so the test knows the callback is running before it goes on.
    // The wait ends after five seconds at the latest, even if the test does not open the latch.
    g_entered->Open();
    g_release->Wait();
}
void CountingDecode(int32_t, int32_t, const uint8_t*, int32_t, const VORTA_FRAME_INFO*, void*)
{
    ++g_otherDecodes;
}
void ReplacedDecode(int32_t, int32_t, const uint8_t*, int32_t, const VORTA_FRAME_INFO*, void*)
{
    ++g_replacedCalls;
}
void ClearsItselfDecode(int32_t h, int32_t seq, const uint8_t*, int32_t, const VORTA_FRAME_INFO*, void*)
{
    VORTA_SetDecCallback(h, seq, nullptr, nullptr);  // must not wait for itself
}

TEST_F(PlayerControlsTest, ABlockedDecodeCallbackStallsOnlyItsOwnStreamAndItsSetterWaitsForIt)
{
    Latch entered, release;
    g_entered = &entered;
    g_release = &release;
    g_otherDecodes = 0;
    ASSERT_EQ(VORTA_SetDecCallback(1, 1, BlockingDecode, nullptr), 0);
    ASSERT_EQ(VORTA_SetDecCallback(1, 2, CountingDecode, nullptr), 0);
    const int32_t port1 = OpenStream(1, nullptr, 1);
    const int32_t port2 = OpenStream(2, nullptr, 1);
    const char pic[16] = {0};
    LUMO_FRAME_INFO fi{};
    std::thread stuck([&] { CLumoScript::FireDecode(port1, pic, 16, &fi); });
    // The remaining steps mean something only while stream 1 is inside its callback. Without this
    // wait, the setter could run before the callback and return at once.
    ASSERT_TRUE(entered.Wait());
    // The other stream's pictures go on while stream 1's callback is stuck.
    std::thread other([&] { CLumoScript::FireDecode(port2, pic, 16, &fi); });
    // Polls up to 500 times 10 ms, five seconds, instead of joining the thread. If the two streams
    // shared a lock, a join would hang until the blocked callback gave up.
    for (int i = 0; i < 500 && g_otherDecodes.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(g_otherDecodes.load(), 1);
    // Replacing the stuck callback returns only once it has returned.
    std::atomic<bool> setterReturned{false};
    std::thread setter([&] {
        VORTA_SetDecCallback(1, 1, ReplacedDecode, nullptr);
        setterReturned = true;
    });
    // Gives the setter time to start and to reach its wait. The delay can just make the check more
    // telling: a setter that has not started yet also counts as not returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(setterReturned.load());
    release.Open();
    stuck.join();
    setter.join();
    other.join();
    EXPECT_TRUE(setterReturned.load());
    g_replacedCalls = 0;
    // The setter has returned, so the next picture of the same player must reach the new callback.
    // It is fired from the test thread, which is possible because nothing is stuck any more.
    ASSERT_TRUE(CLumoScript::FireDecode(port1, pic, 16, &fi));
    EXPECT_EQ(g_replacedCalls.load(), 1);

    // A callback that replaces itself does not wait for itself.
    ASSERT_EQ(VORTA_SetDecCallback(1, 2, ClearsItselfDecode, nullptr), 0);
    // The picture is fired from a separate thread, so if the setter waited for its own callback,
    // the test thread would still notice it within five seconds and could report it.
    std::atomic<bool> fired{false};
    std::thread self([&] {
        CLumoScript::FireDecode(port2, pic, 16, &fi);
        fired = true;
    });
    for (int i = 0; i < 500 && !fired.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fired.load()) << "a setter called from its own callback waits for itself";
    self.join();
}

// A result callback may wait for another asynchronous result: the two do not share a lock.
Latch* g_stopReported = nullptr;
Latch* g_startReported = nullptr;
std::atomic<bool> g_sawStopInsideStartResult{false};
void OnStartWaitsForStop(int32_t h, uint32_t, int32_t, int32_t, void*)
{
    // The stop is requested from inside the start's result callback, which then blocks until the
    // stop is reported. If both results were delivered under one lock or by one busy thread, the
    // wait would run out and store false.
    VORTA_StopRealplayBySeqAsync(h, 5);
    g_sawStopInsideStartResult = g_stopReported->Wait();
    g_startReported->Open();
}
void OnStopReported(int32_t, int32_t, int32_t, void*)
{
    g_stopReported->Open();
}

TEST_F(PlayerControlsTest, AResultCallbackMayWaitForAnotherAsyncResult)
{
    Latch stopReported, startReported;
    g_stopReported = &stopReported;
    g_startReported = &startReported;
    g_sawStopInsideStartResult = false;
    ASSERT_EQ(VORTA_SetRealPlayResultCallback(OnStartWaitsForStop, nullptr), 0);
    ASSERT_EQ(VORTA_SetStopRealPlayResultCallback(OnStopReported, nullptr), 0);
    const VORTA_REALPLAY_REQUEST req{};
    uint32_t id = 0;
    ASSERT_EQ(VORTA_StartRealplayAsync(1, &id, &req, nullptr), 0);
    // The limit is twice the five seconds of the wait inside the callback. A failed inner wait
    // therefore ends first and shows up in the next check as its own failure, not as a missing
    // start result.
    ASSERT_TRUE(startReported.Wait(std::chrono::milliseconds(10000)));
    EXPECT_TRUE(g_sawStopInsideStartResult.load());
    // Each setter returns once the callback it replaces has finished.
    ASSERT_EQ(VORTA_SetRealPlayResultCallback(nullptr, nullptr), 0);
    // Both latches are on this function's stack, so both callbacks have to be removed before it
    // returns. A result delivered later would otherwise go through a dangling pointer.
    ASSERT_EQ(VORTA_SetStopRealPlayResultCallback(nullptr, nullptr), 0);
}

}  // namespace
