// Remote and local playback with the scripted player on the embedded platform: what reaches the
// core SDK (its journal) and the player (the script's journal) for pause, speed, backward play,
// flow control, positions and stops, and the code of every export for bad input.
#include <ctime>
#include <functional>

#include "tests/support/PlatformExtTest.h"
#include "playback/tests/PlaybackTestSupport.h"
#include "playback/PlaybackService.h"
#include "core/tests/RegistryProbe.h"

namespace {

using registry_probe::FreePorts;

// Exercises the playback exports and compares what reached the core, what reached the scripted
// player and what the registries hold. The suite setup takes a time range from one record of
// cam-101 and writes another to disk for local playback. A test starts a stream, moves the clock
// with Advance so that timers can be checked to the millisecond, then reads the journals. The
// player's journal is looked up by port, and the port comes from the stream's record, so it must
// be read or saved before the stream is stopped. Callbacks leave their results in the globals
// below.
struct PosReport {
    int32_t h, seq;
    uint32_t pos;
    int32_t end;
    void* user;
};
// Reports in order of arrival; tests index into it, and SetUp empties it.
std::vector<PosReport> g_reports;
void OnPos(int32_t h, int32_t seq, uint32_t pos, int32_t end, void* user)
{
    g_reports.push_back({h, seq, pos, end, user});
}

int g_disconnects = 0;
// Not reset by SetUp, so it means something only once g_disconnects has risen in the same test.
int32_t g_lastPlayMode = 0;
void OnDisconnect(int32_t, int32_t, const char*, uint32_t, int32_t nPlayMode, void*)
{
    ++g_disconnects;
    g_lastPlayMode = nPlayMode;
}

class PlaybackControlTest : public PlatformExtTest {
protected:
    // The base setup must come first because both helpers need the handle s_h. Record 1 gives the
    // time range, record 3 the local file.
    static void SetUpTestSuite()
    {
        PlatformExtTest::SetUpTestSuite();
        ASSERT_TRUE(RecordRange(s_h, "cam-101", 1, s_begin, s_end));
        s_file = ::testing::TempDir() + "/playback_control_cam101.vovu";
        ASSERT_TRUE(WriteRecordFile(s_h, "cam-101", 3, s_file));
    }
    static void TearDownTestSuite()
    {
        std::remove(s_file.c_str());
        PlatformExtTest::TearDownTestSuite();
    }
    // Scripted results, reports and the disconnect count are cleared so that nothing set by one
    // test answers a call in the next.
    void SetUp() override
    {
        PlatformExtTest::SetUp();
        VSIM_ClearScripts();
        g_reports.clear();
        g_disconnects = 0;
        m_wnd = VWIN_CreateWindow(32, 32);
    }
    void TearDown() override
    {
        // Goes first because tests register addresses of their own locals as the user value; a
        // callback left set on the shared handle could still be given one after the test has
        // returned.
        VORTA_SetPlaybackPosCallback(s_h, nullptr, nullptr, 0);
        ScriptedExtTest::TearDown();
        // Destroyed after the base teardown, since playbacks were started with this window.
        VWIN_DestroyWindow(m_wnd);
    }
    // A playback by time of cam-101 whose first frame has created its (scripted) player. A paced one
    // has its core stream at the recorded pace from the start (before its first block), so that it
    // does not reach its end while the test acts on it.
    int32_t StartByTime(uint64_t from = 0, uint64_t to = 0, bool bPaced = false)
    {
        // Zero stands for the matching end of record 1, so a test that needs part of the record
        // passes both times.
        const VORTA_PLAYBACK_REQUEST req = PlaybackRequest("cam-101", 0, from ? from : s_begin, to ? to : s_end);
        int32_t seq = 0;
        EXPECT_EQ(VORTA_StartPlaybackByTime(s_h, &seq, &req, nullptr, 5000), 0);
        if (bPaced) {
            // 8 is normal speed in these tests; the other speeds are reached from it by doubling
            // or halving.
            EXPECT_EQ(VORTA_SetRecordStreamSpeed(s_h, seq, 8, 5000), 0);
        }
        EXPECT_TRUE(WaitUntil([&] { return PlayerOf(seq) != nullptr; }));
        return seq;
    }
    // Needs no wait: a local start creates and opens its player before it returns, while a remote
    // one gets its player with the first frame.
    int32_t StartLocal()
    {
        int32_t seq = 0;
        EXPECT_EQ(VORTA_StartPlaybackByLocal(s_h, &seq, s_file.c_str(), m_wnd), 0);
        return seq;
    }
    static CLumoPlayer* PlayerOf(int32_t seq) { return registry_probe::PlayerOf(s_h, seq); }
    // Works only while the stream is registered. Tests that look at the port after a stop save it
    // beforehand.
    static int32_t PortOf(int32_t seq)
    {
        PlayInfo info;
        EXPECT_TRUE(Record(s_h, seq, info));
        return static_cast<int32_t>(info.nPort);
    }
    // One inner vector for each call, in call order, so the size counts the calls: {{1}, {0}} for
    // Pause means paused once, then resumed.
    static std::vector<std::vector<int64_t>> ArgsOf(int32_t seq, const std::string& method)
    {
        std::vector<std::vector<int64_t>> out;
        for (auto& c : CLumoScript::Calls(PortOf(seq))) {
            if (c.strMethod == method) out.push_back(c.vArgs);
        }
        return out;
    }
    // The speeds asked of the core for this stream, oldest first, which also shows a delayed
    // restore as a further entry.
    static std::vector<int64_t> CoreSpeeds(int32_t seq)
    {
        std::vector<int64_t> out;
        for (auto& c : CoreCalls("SetRecordStreamSpeed", seq)) out.push_back(c["args"]["speed"].get<int64_t>());
        return out;
    }

    // Filled once for the suite and shared by its tests, which treat them as read-only.
    static uint64_t s_begin, s_end;
    static std::string s_file;
    HWND m_wnd = nullptr;
};
uint64_t PlaybackControlTest::s_begin = 0;
uint64_t PlaybackControlTest::s_end = 0;
std::string PlaybackControlTest::s_file;

// Never meant to do anything: the test compares the registered pointers, and a second function
// makes a replacement visible.
void OnStreamData(int32_t, int32_t, int32_t, const uint8_t*, uint32_t, const char*, void*) {}
void OnOtherStreamData(int32_t, int32_t, int32_t, const uint8_t*, uint32_t, const char*, void*) {}

// Opens one playback by time, one by file and one by stream type, then reads their records back to
// see that mode, range, window and callback were taken from the start that was used.
TEST_F(PlaybackControlTest, StartsRegisterTheirModeRangeAndCallbacks)
{
    LogCapture log;
    // The offsets keep the range inside the record and different from its full length, so a record
    // filled from the file's own times would fail the checks.
    const VORTA_PLAYBACK_REQUEST byTime = PlaybackRequest("cam-101", 0, s_begin + 5, s_begin + 25);
    const VORTA_PLAYBACK_REQUEST byFile = PlaybackRequest("cam-101", 1, 0, 0);
    int32_t t = 0, f = 0, st = 0;
    int user = 0;
    ASSERT_EQ(VORTA_StartPlaybackByTimeWithCallback(s_h, &t, &byTime, m_wnd, OnStreamData, &user, 5000), 0);
    ASSERT_EQ(VORTA_StartPlaybackByFile(s_h, &f, &byFile, nullptr, 5000), 0);
    ASSERT_EQ(VORTA_StartPlaybackByStreamType(s_h, &st, &byTime, 2, nullptr, 7, 5000, 1), 0);
    EXPECT_TRUE(log.Has("[VORTA_EXT]VORTA_StartPlaybackByTime CameraID=cam-101, source=0, mode=1, nRet=0"));
    PlayInfo info;
    ASSERT_TRUE(Record(s_h, t, info));
    // The request carries nMode 1, yet the record says 2: the registered mode follows the export
    // that was called, not the request's field.
    EXPECT_EQ(info.nPlaybackMode, 2u);
    EXPECT_EQ(info.nStartTime, s_begin + 5);
    EXPECT_EQ(info.nEndTime, s_begin + 25);
    EXPECT_EQ(info.bDecCallback, 1);
    EXPECT_EQ(info.nPlayMode, 2u);
    EXPECT_EQ(info.hWnd, m_wnd);
    EXPECT_EQ(info.pfnStreamData, &OnStreamData);
    EXPECT_EQ(info.pStreamUser, &user);
    ASSERT_TRUE(Record(s_h, f, info));
    EXPECT_EQ(info.nPlaybackMode, 1u);
    EXPECT_EQ(info.bDecCallback, 0);
    ASSERT_TRUE(Record(s_h, st, info));
    // An open by stream type counts as by time, which is what lets its played time be read and set
    // later.
    EXPECT_EQ(info.nPlaybackMode, 2u);
    // 2, 7 and 1 differ from each other, so swapped arguments would show.
    const auto opens = CoreCalls("GetRecordStreamByStreamType", st);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["args"]["streamType"], 2);
    EXPECT_EQ(opens[0]["args"]["reserved"], 7);
    EXPECT_EQ(opens[0]["args"]["reservedFlag"], 1);
    {
        // Three streams of one camera need three entries, because the map is keyed by stream and
        // holds the camera id as its value.
        const std::map<SeqKey, std::string> cameras = PlaybackService().PlaybackCamerasForTest();
        EXPECT_EQ(cameras.size(), 3u);
        EXPECT_EQ(cameras.at(SeqKey{s_h, st}), "cam-101");
    }
    // The callback can be set after the start: one stream gets a function it did not have, the
    // other loses the one it was started with.
    ASSERT_EQ(VORTA_SetVORTAStreamCBPFBySeq(s_h, f, OnOtherStreamData, nullptr), 0);
    ASSERT_EQ(VORTA_SetVORTAStreamCBPFBySeq(s_h, t, nullptr, nullptr), 0);
    ASSERT_TRUE(Record(s_h, f, info));
    EXPECT_EQ(info.pfnStreamData, &OnOtherStreamData);
    ASSERT_TRUE(Record(s_h, t, info));
    EXPECT_EQ(info.pfnStreamData, nullptr);
    // A by-time playback's player is opened in file mode with its decode callback.
    ASSERT_TRUE(WaitUntil([&] { return PlayerOf(t) != nullptr && ArgsOf(t, "play").size() == 1; }));
    EXPECT_EQ(ArgsOf(t, "setStreamOpenMode"), (std::vector<std::vector<int64_t>>{{1}}));
    EXPECT_EQ(ArgsOf(t, "SetDecCallBackEx").size(), 1u);
    // Stopping by sequence number must also drop the camera entries, or a later stop by camera id
    // would act on streams that are gone.
    for (int32_t seq : {t, f, st}) EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
    EXPECT_TRUE(PlaybackService().PlaybackCamerasForTest().empty());
}

// A speed is reached in steps from the present one. From 8, a speed of 32 takes two doublings, 8
// to 16 to 32, hence two fast calls; going back to 8 takes two halvings, hence two slow calls.
TEST_F(PlaybackControlTest, SpeedStepsDoubleAndHalveFromTheCurrentStep)
{
    const int32_t seq = StartByTime();
    ASSERT_EQ(VORTA_SetPlaybackSpeed(s_h, seq, 32, 5000), 0);
    EXPECT_EQ(ArgsOf(seq, "fast").size(), 2u);
    ASSERT_EQ(VORTA_SetPlaybackSpeed(s_h, seq, 8, 5000), 0);
    EXPECT_EQ(ArgsOf(seq, "slow").size(), 2u);
    // The same speed again: no step, but the player is set forward and un-paused all the same.
    ASSERT_EQ(VORTA_SetPlaybackSpeed(s_h, seq, 8, 5000), 0);
    EXPECT_EQ(ArgsOf(seq, "slow").size(), 2u);
    EXPECT_EQ(ArgsOf(seq, "fast").size(), 2u);
    EXPECT_EQ(ArgsOf(seq, "SetPlayDirection"), (std::vector<std::vector<int64_t>>(3, {0})));
    EXPECT_EQ(ArgsOf(seq, "Pause"), (std::vector<std::vector<int64_t>>(3, {0})));
    // The core is told the speed on every request, even when 8 is asked twice and the player needs
    // no step.
    EXPECT_EQ(CoreSpeeds(seq), (std::vector<int64_t>{32, 8, 8}));
    PlayInfo info;
    ASSERT_TRUE(Record(s_h, seq, info));
    EXPECT_EQ(info.nSpeed, 8);
    EXPECT_EQ(info.nDirection, 0u);
    // Speeds no step reaches: the core refuses them, the player is never touched.
    for (int32_t bad : {3, 5, 0, -8}) {
        // The code is the core's own, since a remote speed goes there first. The same values on a
        // local playback end in 1033.
        EXPECT_EQ(VORTA_SetPlaybackSpeed(s_h, seq, bad, 5000), VORTA_ERR_PARAM) << bad;
    }
    // Still the three calls of the accepted requests, so the four refused ones stopped before the
    // player.
    EXPECT_EQ(ArgsOf(seq, "SetPlayDirection").size(), 3u);
}

// Going backward at 4 sends 64 to the core and schedules 4 for ten seconds later. The player
// meanwhile gets direction 1 and one slow call, as 8 to 4 is a single halving.
TEST_F(PlaybackControlTest, BackwardSpeedRunsTheCoreFastestThenRestoresTheAskedSpeed)
{
    const int32_t seq = StartByTime();
    ASSERT_EQ(VORTA_SetBackwardPlaybackSpeed(s_h, seq, 4, 5000), 0);
    EXPECT_EQ(CoreSpeeds(seq), (std::vector<int64_t>{64}));
    EXPECT_EQ(ArgsOf(seq, "SetPlayDirection"), (std::vector<std::vector<int64_t>>{{1}}));
    EXPECT_EQ(ArgsOf(seq, "slow").size(), 1u);
    // One millisecond short of the restore time, so the next Advance(1) pins the delay at exactly
    // 10000 ms.
    Advance(9999);
    EXPECT_EQ(CoreSpeeds(seq), (std::vector<int64_t>{64}));
    Advance(1);
    EXPECT_EQ(CoreSpeeds(seq), (std::vector<int64_t>{64, 4}));
    // The restore fires once.
    Advance(20000);
    EXPECT_EQ(CoreSpeeds(seq).size(), 2u);
    // The pending entry must go once it has fired, or it would stay behind for a stream that may
    // already be closed.
    EXPECT_TRUE(PlaybackService().ResumeSpeedsForTest().empty());
}

// A seek replaces the stream's player: the new one plays in the direction and at the speed step the
// old one had.
TEST_F(PlaybackControlTest, SeekKeepsTheDirectionAndSpeedStepOnTheNewPlayer)
{
    const int32_t seq = StartByTime(0, 0, true);
    // Held where it is: at the core's fastest transfer the record would end before the seek.
    ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
    // Leaves the old player at direction 1 and two doublings above normal, the state the new
    // player has to take over.
    ASSERT_EQ(VORTA_SetBackwardPlaybackSpeed(s_h, seq, 32, 5000), 0);
    // Kept for comparison alone; the seek deletes this player, so the pointer must not be used
    // afterwards.
    CLumoPlayer* pOld = PlayerOf(seq);
    ASSERT_EQ(VORTA_SeekPlaybackBySeq(s_h, seq, s_begin + 5, s_end, 5000), 0);
    ASSERT_NE(PlayerOf(seq), pOld);
    // The calls made on the port since the new player was constructed.
    size_t nFast = 0, nSlow = 0;
    // Old and new player share one port and so one journal. Clearing at each ctor entry leaves
    // just the calls made on the newest player.
    std::vector<std::vector<int64_t>> dirs;
    for (auto& c : CLumoScript::Calls(PortOf(seq))) {
        if (c.strMethod == "ctor") {
            nFast = nSlow = 0;
            dirs.clear();
        }
        // The comparison adds 1 for a match and 0 otherwise.
        nFast += c.strMethod == "fast";
        nSlow += c.strMethod == "slow";
        if (c.strMethod == "SetPlayDirection") dirs.push_back(c.vArgs);
    }
    // A new player starts at normal speed, so reaching 32 again takes two fast calls and no slow
    // one.
    EXPECT_EQ(nFast, 2u);
    EXPECT_EQ(nSlow, 0u);
    EXPECT_EQ(dirs, (std::vector<std::vector<int64_t>>{{1}}));
}

// The low mark is inclusive and the high one exclusive: 51200000 free bytes pause the core stream
// and 51200001 do not, while 81920000 keep it paused and 81920001 resume it. The gap between the
// marks keeps the stream from switching at every tick.
TEST_F(PlaybackControlTest, FlowControlPausesAtTheLowMarkAndResumesOnlyAboveTheHighMark)
{
    const int32_t seq = StartByTime();
    // The script returns the bytes still in the buffer, so free bytes are turned round: 0x61A8000
    // is 102400000, and 51200000 free leaves 51200000 filled.
    const auto freeBytes = [](int64_t nFree) { CLumoScript::SetResult("getSourceBufferRemain", 0x61A8000 - nFree); };
    freeBytes(51200001);
    Advance(100);
    EXPECT_TRUE(CoreCalls("PauseRecordStreamBySeq", seq).empty());
    freeBytes(51200000);
    Advance(100);
    EXPECT_EQ(CoreCalls("PauseRecordStreamBySeq", seq).size(), 1u);
    // A second tick at the same level must not send another pause.
    Advance(100);
    EXPECT_EQ(CoreCalls("PauseRecordStreamBySeq", seq).size(), 1u);
    freeBytes(81920000);
    Advance(100);
    EXPECT_TRUE(CoreCalls("ResumeRecordStreamBySeq", seq).empty());
    freeBytes(81920001);
    Advance(100);
    EXPECT_EQ(CoreCalls("ResumeRecordStreamBySeq", seq).size(), 1u);
    // The flow timer goes with the stream.
    ASSERT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
    // A full buffer would bring on a pause at the next tick, so an unchanged count shows that the
    // timer no longer runs.
    freeBytes(0);
    Advance(100);
    EXPECT_EQ(CoreCalls("PauseRecordStreamBySeq", seq).size(), 1u);
    EXPECT_TRUE(PlaybackService().FlowTimersForTest().empty());
}

// The disconnect callback comes after 30000 ms without data. A pause has to remove that timer, or
// a paused stream would be reported as lost; a resume starts a fresh 30000 ms.
TEST_F(PlaybackControlTest, PauseStopsSupervisionAndResumeArmsItAgain)
{
    ASSERT_EQ(VORTA_SetMediaDataDisconnectCallback(OnDisconnect, nullptr), 0);
    const int32_t seq = StartByTime(0, 0, true);
    ASSERT_EQ(VORTA_PausePlaybackBySeq(s_h, seq, 5000), 0);
    EXPECT_EQ(CoreCalls("PauseRecordStreamBySeq", seq).size(), 1u);
    EXPECT_EQ(ArgsOf(seq, "Pause"), (std::vector<std::vector<int64_t>>{{1}}));
    PlayInfo info;
    ASSERT_TRUE(Record(s_h, seq, info));
    EXPECT_EQ(TimerOf(s_h, seq), kNoTimer);
    // Longer than the limit, so a timer that survived the pause would have fired here.
    Advance(31000);
    EXPECT_EQ(g_disconnects, 0);
    // The stream stays silent after the resume: a network stall, not its end.
    ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
    VSIM_STREAM_STATS st{};
    ASSERT_EQ(VSIM_GetStreamStats(s_h, seq, &st), 0);
    // No end block has been sent yet, so the silence that follows cannot be taken for the normal
    // end of the record.
    ASSERT_EQ(st.nEndBlocks, 0);
    ASSERT_EQ(VORTA_ResumePlaybackBySeq(s_h, seq, 5000), 0);
    EXPECT_EQ(CoreCalls("ResumeRecordStreamBySeq", seq).size(), 1u);
    EXPECT_EQ(ArgsOf(seq, "Pause").back(), (std::vector<int64_t>{0}));
    ASSERT_TRUE(Record(s_h, seq, info));
    EXPECT_NE(TimerOf(s_h, seq), kNoTimer);
    // 29999 and then 1 show that the time is counted from the resume and not from the last data
    // before the pause.
    Advance(29999);
    EXPECT_EQ(g_disconnects, 0);
    Advance(1);
    EXPECT_EQ(g_disconnects, 1);
    // The same play mode that the start registered for a playback.
    EXPECT_EQ(g_lastPlayMode, 2);
    // A failing core pause leaves the player playing.
    ASSERT_EQ(VSIM_ScriptResult("PauseRecordStreamBySeq", VORTA_ERR_TIMEOUT, 1), 0);
    EXPECT_EQ(VORTA_PausePlaybackBySeq(s_h, seq, 5000), VORTA_ERR_TIMEOUT);
    // The two calls are the earlier pause and resume; the refused pause added none.
    EXPECT_EQ(ArgsOf(seq, "Pause").size(), 2u);
}

// Pause, resume, seek and speed all succeed on a local playback while the core's journal stays
// empty for those operations.
TEST_F(PlaybackControlTest, LocalPlaybackNeverReachesTheCoreAndRefusesUnreachableSpeeds)
{
    const int32_t seq = StartLocal();
    uint8_t bLocal = 0;
    ASSERT_EQ(VORTA_IsLocalPlay(s_h, seq, &bLocal), 0);
    EXPECT_EQ(bLocal, 1);
    const int32_t port = PortOf(seq);
    EXPECT_EQ(CLumoScript::Calls(port).front().vArgs, (std::vector<int64_t>{port, 1}));  // own format
    EXPECT_EQ(VORTA_PausePlaybackBySeq(s_h, seq, 5000), 0);
    EXPECT_EQ(VORTA_ResumePlaybackBySeq(s_h, seq, 5000), 0);
    // Accepted without effect: a local playback is moved through its own exports, by percentage or
    // by played time.
    EXPECT_EQ(VORTA_SeekPlaybackBySeq(s_h, seq, s_begin, s_end, 5000), 0);
    EXPECT_EQ(VORTA_SetPlaybackSpeed(s_h, seq, 16, 5000), 0);
    EXPECT_EQ(ArgsOf(seq, "fast").size(), 1u);
    // No core stands in front of the player here, so the unreachable speeds are refused by the
    // local step itself, with 1033.
    for (int32_t bad : {3, 5, 0, -1}) EXPECT_EQ(VORTA_SetPlaybackSpeed(s_h, seq, bad, 5000), 1033) << bad;
    EXPECT_EQ(VORTA_SetBackwardPlaybackSpeed(s_h, seq, 6, 5000), 1033);
    // One call, from the accepted speed 16; the refused speeds, backward 6 among them, returned
    // before touching the direction.
    EXPECT_EQ(ArgsOf(seq, "SetPlayDirection").size(), 1u);
    // The third entry does not come from the resume: setting a speed also un-pauses the player.
    EXPECT_EQ(ArgsOf(seq, "Pause"), (std::vector<std::vector<int64_t>>{{1}, {0}, {0}}));
    // A local file has no media data timer, not even after a resume.
    PlayInfo info;
    ASSERT_TRUE(Record(s_h, seq, info));
    EXPECT_EQ(TimerOf(s_h, seq), kNoTimer);
    for (const char* op : {"PauseRecordStreamBySeq", "ResumeRecordStreamBySeq", "SeekRecordStreamBySeq",
                           "SetRecordStreamSpeed", "CloseRecordStreamBySeq"}) {
        EXPECT_TRUE(CoreCalls(op).empty()) << op;
    }
    ASSERT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
    // Uses the saved port, as the record that held it went with the stop.
    EXPECT_EQ(CLumoScript::Count("closeFile", port), 1u);
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);
}

// Lets a local start fail at three points: the file is not recognised, the player cannot open it,
// the player cannot play it. Each time the port taken for the attempt must be free again.
TEST_F(PlaybackControlTest, FailedLocalStartsGiveTheirPortBack)
{
    const size_t before = FreePorts();
    const std::string junk = ::testing::TempDir() + "/playback_control_junk.dav";
    FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Zeros are no recording, so the file check turns it down with 32.
    const std::vector<uint8_t> zeros(100000, 0);
    std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
    int32_t seq = 0;
    EXPECT_EQ(VORTA_StartPlaybackByLocal(s_h, &seq, junk.c_str(), m_wnd), 32);
    EXPECT_EQ(CLumoScript::Count("ctor"), 0u);  // refused before any player exists
    // A pushed result answers one call. The next start fails in openFile; the one after it opens
    // normally and fails in play instead.
    CLumoScript::PushResult("openFile", 0);
    EXPECT_EQ(VORTA_StartPlaybackByLocal(s_h, &seq, s_file.c_str(), m_wnd), 1033);
    CLumoScript::PushResult("play", 0);
    EXPECT_EQ(VORTA_StartPlaybackByLocal(s_h, &seq, s_file.c_str(), m_wnd), 1033);
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);
    // Compared after all the failures, so a port lost in either player failure would show here.
    EXPECT_EQ(FreePorts(), before);
    EXPECT_FALSE(PlaybackService().IsLocal(s_h, seq));
    std::remove(junk.c_str());
}

// One registration on the handle covers both playbacks, and each is reported with its own
// position. Milliseconds are cut to whole seconds: 5400 gives 5 and 7000 gives 7.
TEST_F(PlaybackControlTest, PositionCallbackServesEveryPlaybackOfItsHandle)
{
    const int32_t a = StartLocal();
    const int32_t b = StartLocal();
    // Set without a port, so both players report a length of 30 seconds; the played times are set
    // for each port.
    CLumoScript::SetResult("GetFileTime", 30);
    CLumoScript::SetResult("GetPlayedTimeEx", 5400, PortOf(a));
    CLumoScript::SetResult("GetPlayedTimeEx", 7000, PortOf(b));
    int userA = 0, userB = 0;
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(s_h, OnPos, &userA, 1000), 0);
    // One millisecond before the period nothing may arrive; the following Advance(1) brings both
    // reports.
    Advance(999);
    EXPECT_TRUE(g_reports.empty());
    Advance(1);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0].seq, a);
    EXPECT_EQ(g_reports[0].pos, 5u);
    EXPECT_EQ(g_reports[1].seq, b);
    EXPECT_EQ(g_reports[1].pos, 7u);
    EXPECT_EQ(g_reports[0].end, 0);
    // Unchanged positions are not reported again.
    Advance(1000);
    EXPECT_EQ(g_reports.size(), 2u);
    // Registering again keeps the one record and timer, with the new period and user value.
    const uint32_t timerBefore = PlaybackService().PositionTimersForTest().at(s_h);
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(s_h, OnPos, &userB, 200), 0);
    // 30000 ms is 30 seconds, equal to the scripted length, so the end flag is set. The other
    // playback still stands at 5 and is not reported.
    CLumoScript::SetResult("GetPlayedTimeEx", 30000, PortOf(b));
    Advance(200);
    ASSERT_EQ(g_reports.size(), 3u);
    EXPECT_EQ(g_reports[2].seq, b);
    EXPECT_EQ(g_reports[2].pos, 30u);
    EXPECT_EQ(g_reports[2].end, 1);  // the played time reached the file's length
    EXPECT_EQ(g_reports[2].user, &userB);
    {
        const std::map<int32_t, uint32_t> positions = PlaybackService().PositionTimersForTest();
        ASSERT_EQ(positions.size(), 1u);
        // The same timer id as before, so registering again changed the period without creating a
        // second timer, which would have doubled the reports.
        EXPECT_EQ(positions.at(s_h), timerBefore);
    }
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(s_h, nullptr, nullptr, 0), 0);
    // The position is changed on purpose: an unchanged one would be left out anyway and would
    // prove nothing about the callback being removed.
    CLumoScript::SetResult("GetPlayedTimeEx", 1000, PortOf(b));
    Advance(1000);
    EXPECT_EQ(g_reports.size(), 3u);
}

// Both handles have a running playback with a position to report, yet the callback set on s_h may
// deliver just the one that belongs to s_h.
TEST_F(PlaybackControlTest, PositionCallbackReportsOnlyThePlaybacksOfItsOwnHandle)
{
    const int32_t h2 = LoginAgain();
    ASSERT_GT(h2, 0);
    const int32_t mine = StartLocal();
    int32_t other = 0;
    ASSERT_EQ(VORTA_StartPlaybackByLocal(h2, &other, s_file.c_str(), m_wnd), 0);
    CLumoScript::SetResult("GetFileTime", 30);
    CLumoScript::SetResult("GetPlayedTimeEx", 5000, PortOf(mine));
    PlayInfo info;
    ASSERT_TRUE(Record(h2, other, info));
    // The port is read through the second handle's record because PortOf looks under s_h only.
    CLumoScript::SetResult("GetPlayedTimeEx", 9000, static_cast<int32_t>(info.nPort));
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(s_h, OnPos, nullptr, 1000), 0);
    Advance(1000);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].h, s_h);
    EXPECT_EQ(g_reports[0].seq, mine);
    EXPECT_EQ(g_reports[0].pos, 5u);
    // Stopped by hand before its handle is logged out, so that no playback is left on a handle
    // that has ended.
    EXPECT_EQ(VORTA_StopPlaybackBySeq(h2, other, 5000), 0);
    VORTA_Logout(h2);
}

// The picture's date and time as the player's frame time query gives it (local time).
std::vector<uint8_t> FrameDateTime(uint64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // Split into local time because the query carries calendar fields; the code under test has to
    // turn them back in the same time zone to get the original second.
    localtime_r(&tt, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so a stored 124 and 2 become year 2024, month 3.
    const int32_t v[6] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    const auto* p = reinterpret_cast<const uint8_t*>(v);
    // Six 32-bit values in the machine's byte order, 24 bytes in all, handed to the script as raw
    // memory.
    return std::vector<uint8_t>(p, p + sizeof v);
}

int32_t g_stopHandle = 0;
// A value the tests do not expect from a stop, so 0 afterwards shows that the callback ran and its
// stop succeeded.
int32_t g_stopResult = -100;
// Saves the report first, then stops the stream that is being reported, while the position code is
// still in the middle of its call.
void OnPosStop(int32_t h, int32_t seq, uint32_t pos, int32_t end, void* user)
{
    OnPos(h, seq, pos, end, user);
    g_stopResult = VORTA_StopPlaybackBySeq(g_stopHandle, seq, 5000);
}

// The position is the frame time less the start of the range: 17 - 10 gives 7. The range ends at
// 20, so 17 is 3 seconds away and not yet the end, while 18 is 2 seconds away and is.
TEST_F(PlaybackControlTest, RemotePositionIsTheFrameTimeSinceTheStartAndMayStopItsPlayback)
{
    const int32_t seq = StartByTime(s_begin + 10, s_begin + 20);
    CLumoScript::SetQueryResult(1, FrameDateTime(s_begin + 17));
    g_stopHandle = s_h;
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(s_h, OnPosStop, nullptr, 100), 0);
    Advance(100);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].pos, 7u);
    EXPECT_EQ(g_reports[0].end, 0);
    EXPECT_EQ(g_stopResult, 0);
    // The stop made inside the callback has taken the player out of the registry by the time
    // Advance returns.
    EXPECT_EQ(PlayerOf(seq), nullptr);
    // Within 2 s of the end time the end flag is set.
    const int32_t seq2 = StartByTime(s_begin + 10, s_begin + 20);
    // Replaces the stopping callback, so the second playback is still there for the played time
    // query below.
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(s_h, OnPos, nullptr, 100), 0);
    CLumoScript::SetQueryResult(1, FrameDateTime(s_begin + 18));
    Advance(100);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1].seq, seq2);
    EXPECT_EQ(g_reports[1].pos, 8u);
    EXPECT_EQ(g_reports[1].end, 1);
    uint32_t played = 0;
    // The export and the callback must agree: 18 - 10 gives 8 in both.
    EXPECT_EQ(VORTA_GetRemotePlayedTime(s_h, seq2, &played), 0);
    EXPECT_EQ(played, 8u);
}

// A seek puts a new player on the same port and moves direction, speed, volume and colour over to
// it. The new player is opened later, by the first frame from the new position.
TEST_F(PlaybackControlTest, RemoteSeekStartsAFreshPlayerWithTheOldOnesSettings)
{
    const int32_t seq = StartByTime(0, 0, true);
    const int32_t port = PortOf(seq);
    // Gives the old player a speed other than normal, so that carrying it over shows as two fast
    // calls.
    ASSERT_EQ(VORTA_SetPlaybackSpeed(s_h, seq, 32, 5000), 0);
    CLumoScript::SetResult("getVolume", 0x1234);
    CLumoScript::SetColor(10, 20, 30, 40);
    // Clears the calls made up to here, so the counts below belong to the seek alone.
    CLumoScript::ClearCalls();
    ASSERT_EQ(VORTA_SeekPlaybackBySeq(s_h, seq, s_begin + 20, 0, 5000), 0);
    EXPECT_EQ(CoreCalls("SeekRecordStreamBySeq", seq).size(), 1u);
    EXPECT_EQ(CLumoScript::Count("ctor", port), 1u);
    // One player made and one destroyed, with one left alive: the seek neither leaks the old
    // player nor keeps both.
    EXPECT_EQ(CLumoScript::Count("dtor", port), 1u);
    EXPECT_EQ(CLumoScript::Count("closeStream", port), 1u);
    EXPECT_EQ(CLumoScript::LivePlayers(), 1);
    EXPECT_EQ(ArgsOf(seq, "SetPlayDirection"), (std::vector<std::vector<int64_t>>{{0}}));
    EXPECT_EQ(ArgsOf(seq, "fast").size(), 2u);
    EXPECT_EQ(ArgsOf(seq, "setVolume"), (std::vector<std::vector<int64_t>>{{0x1234}}));
    // The leading 0 is an argument of the setColor call itself; the four values after it are those
    // read from the old player.
    EXPECT_EQ(ArgsOf(seq, "setColor"), (std::vector<std::vector<int64_t>>{{0, 10, 20, 30, 40}}));
    // The next frame of the new position opens the new player, in file mode.
    ASSERT_TRUE(WaitUntil([&] { return ArgsOf(seq, "openStream").size() == 1; }));
    EXPECT_EQ(ArgsOf(seq, "setStreamOpenMode"), (std::vector<std::vector<int64_t>>{{1}}));
    // A failed core seek leaves the player as it is.
    CLumoScript::ClearCalls();
    EXPECT_EQ(VORTA_SeekPlaybackBySeq(s_h, seq, s_end + 100, 0, 5000), VORTA_ERR_PARAM);
    // The core refuses a time past the record's end, and the seek must return before it replaces
    // the player.
    EXPECT_EQ(CLumoScript::Count("ctor"), 0u);
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
}

// A played time is an offset from the start of a range, so a playback by file refuses it and no
// seek reaches the core for it.
TEST_F(PlaybackControlTest, PlayedTimeSetsByTimeOnlyAndByFileGets1001)
{
    const VORTA_PLAYBACK_REQUEST byFile = PlaybackRequest("cam-101", 1, 0, 0);
    int32_t fileSeq = 0;
    ASSERT_EQ(VORTA_StartPlaybackByFile(s_h, &fileSeq, &byFile, nullptr, 5000), 0);
    EXPECT_EQ(VORTA_SetRemotePlayedTime(s_h, fileSeq, 7), VORTA_EXT_E_PLAYBACK_MODE);
    const int32_t seq = StartByTime(s_begin + 10, s_begin + 40, true);
    ASSERT_EQ(VORTA_SetRemotePlayedTime(s_h, seq, 7), 0);
    const auto seeks = CoreCalls("SeekRecordStreamBySeq", seq);
    ASSERT_EQ(seeks.size(), 1u);
    // The start at +10 plus 7 seconds gives +17, and the end stays at +40 as it was registered.
    EXPECT_EQ(seeks[0]["args"]["seek"].get<uint64_t>(), s_begin + 17);
    EXPECT_EQ(seeks[0]["args"]["end"].get<uint64_t>(), s_begin + 40);
    EXPECT_TRUE(CoreCalls("SeekRecordStreamBySeq", fileSeq).empty());
}

// The core call for a camera covers one handle. The stream of the second handle has to be found
// through the camera map and closed under its own key.
TEST_F(PlaybackControlTest, StopByCameraIdStopsThePlaybacksOfEveryHandle)
{
    const int32_t h2 = LoginAgain();
    ASSERT_GT(h2, 0);
    const VORTA_PLAYBACK_REQUEST req = PlaybackRequest("cam-101", 0, s_begin, s_end);
    int32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(VORTA_StartPlaybackByTime(s_h, &a, &req, nullptr, 5000), 0);
    ASSERT_EQ(VORTA_StartPlaybackByTime(h2, &b, &req, nullptr, 5000), 0);
    uint64_t b201 = 0, e201 = 0;
    ASSERT_TRUE(RecordRange(s_h, "cam-201", 1, b201, e201));
    const VORTA_PLAYBACK_REQUEST req201 = PlaybackRequest("cam-201", 0, b201, e201);
    // A stream of another camera on the same handle; it must survive, which shows that the stop
    // goes by camera id.
    ASSERT_EQ(VORTA_StartPlaybackByTime(s_h, &c, &req201, nullptr, 5000), 0);
    ASSERT_EQ(VORTA_StopPlaybackByCameraId(s_h, "cam-101", 5000), 0);
    PlayInfo info;
    EXPECT_FALSE(Record(s_h, a, info));
    EXPECT_FALSE(Record(h2, b, info));
    EXPECT_TRUE(Record(s_h, c, info));
    VSIM_STREAM_STATS st{};
    ASSERT_EQ(VSIM_GetStreamStats(h2, b, &st), 0);
    EXPECT_EQ(st.nState, 5);  // the other handle's core stream is closed too
    // The one entry left is that of cam-201; both keys of cam-101 are gone, whichever handle they
    // had.
    EXPECT_EQ(PlaybackService().PlaybackCamerasForTest().size(), 1u);
    EXPECT_EQ(VORTA_SynchroStopPlaybackByCameraId(s_h, "cam-201", 5000), 0);
    EXPECT_FALSE(Record(s_h, c, info));
    VORTA_Logout(h2);
}

// Sets up one of each first, a flow timer, a position timer, a pending speed restore and a camera
// entry, so that the empty maps at the end show a release and not that nothing was there.
TEST_F(PlaybackControlTest, UnitExtReleasesEveryPlaybackTimerRecord)
{
    const int32_t seq = StartByTime();
    // Going backward leaves a restore waiting for its ten seconds, and it is still waiting when
    // the extension shuts down.
    ASSERT_EQ(VORTA_SetBackwardPlaybackSpeed(s_h, seq, 2, 5000), 0);
    ASSERT_EQ(VORTA_SetPlaybackPosCallback(s_h, OnPos, nullptr, 100), 0);
    {
        // The start alone creates the flow timer; no call in this test asks for it.
        const std::map<SeqKey, uint32_t> flows = PlaybackService().FlowTimersForTest();
        ASSERT_EQ(flows.size(), 1u);
        EXPECT_NE(flows.begin()->second, kNoTimer);
    }
    VORTA_UnitExt();
    EXPECT_TRUE(PlaybackService().FlowTimersForTest().empty());
    EXPECT_TRUE(PlaybackService().PositionTimersForTest().empty());
    EXPECT_TRUE(PlaybackService().ResumeSpeedsForTest().empty());
    // A camera entry left behind would have a later stop by camera id close a seq of the old session.
    EXPECT_TRUE(PlaybackService().PlaybackCamerasForTest().empty());
}

// Runs a table of wrong calls against one live remote and one live local playback, then checks
// that the failures left no port taken and no player alive.
TEST_F(PlaybackControlTest, EveryExportAnswersBadInputWithItsDocumentedCode)
{
    const size_t portsBefore = FreePorts();
    const int32_t remote = StartByTime();
    const int32_t local = StartLocal();
    const VORTA_PLAYBACK_REQUEST req = PlaybackRequest("cam-101", 1, 0, 0);
    const VORTA_PLAYBACK_REQUEST noCamera = PlaybackRequest("no-such-camera", 1, 0, 0);
    const VORTA_PLAYBACK_REQUEST noFile = PlaybackRequest("cam-101", 999, 0, 0);
    const VORTA_PLAYBACK_REQUEST badRange = PlaybackRequest("cam-101", 0, s_end, s_begin);
    // Expected to match no stream, so the calls reach the path for a missing record.
    const int32_t unknown = 987654;
    int32_t seq = 0;
    // Values other than 0, so that an output written as 0 can be told from one never written.
    uint32_t u32 = 77;
    uint8_t u8 = 9;
    uint64_t times[2] = {0, 0};
    const char* missing = "/nonexistent/dir/file.dav";
    // The calls hold references to the locals above and run in table order, so both playbacks must
    // stay open until the loop is done. A null sequence pointer has to be refused by the export,
    // because StartPlayback reads through it. A remote backward speed of 0 gives 1033 and not the
    // core's parameter error, since the core is only asked for its fastest speed.
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t expected;
    } cases[] = {
        {"ByFile null seq", [&] { return VORTA_StartPlaybackByFile(s_h, nullptr, &req, nullptr, 5000); }, 1009},
        {"ByFile null request", [&] { return VORTA_StartPlaybackByFile(s_h, &seq, nullptr, nullptr, 5000); }, 1009},
        {"ByFile unknown camera", [&] { return VORTA_StartPlaybackByFile(s_h, &seq, &noCamera, nullptr, 5000); },
         VORTA_ERR_NO_CAMERA},
        {"ByFile unknown file", [&] { return VORTA_StartPlaybackByFile(s_h, &seq, &noFile, nullptr, 5000); },
         VORTA_ERR_NO_RECORD},
        {"ByFileWithCallback null seq",
         [&] { return VORTA_StartPlaybackByFileWithCallback(s_h, nullptr, &req, nullptr, nullptr, nullptr, 5000); },
         1009},
        {"ByTime null request", [&] { return VORTA_StartPlaybackByTime(s_h, &seq, nullptr, nullptr, 5000); }, 1009},
        {"ByTime end before start", [&] { return VORTA_StartPlaybackByTime(s_h, &seq, &badRange, nullptr, 5000); },
         VORTA_ERR_PARAM},
        {"ByTime unknown handle", [&] { return VORTA_StartPlaybackByTime(4242, &seq, &req, nullptr, 5000); },
         VORTA_ERR_INVALID_HANDLE},
        {"ByTimeWithCallback null seq",
         [&] { return VORTA_StartPlaybackByTimeWithCallback(s_h, nullptr, &req, nullptr, nullptr, nullptr, 5000); },
         1009},
        {"ByStreamType null request",
         [&] { return VORTA_StartPlaybackByStreamType(s_h, &seq, nullptr, 1, nullptr, 0, 5000, 0); }, 1009},
        {"ByStreamTypeWithCallback null seq",
         [&] {
             return VORTA_StartPlaybackByStreamTypeWithCallback(s_h, nullptr, &req, 1, nullptr, nullptr, nullptr, 0,
                                                                5000, 0);
         },
         1009},
        {"Pause unknown seq", [&] { return VORTA_PausePlaybackBySeq(s_h, unknown, 5000); }, VORTA_ERR_INVALID_SEQ},
        {"Resume unknown seq", [&] { return VORTA_ResumePlaybackBySeq(s_h, unknown, 5000); }, VORTA_ERR_INVALID_SEQ},
        {"Seek unknown seq", [&] { return VORTA_SeekPlaybackBySeq(s_h, unknown, s_begin, 0, 5000); },
         VORTA_ERR_INVALID_SEQ},
        {"Seek outside the range", [&] { return VORTA_SeekPlaybackBySeq(s_h, remote, s_end + 100, 0, 5000); },
         VORTA_ERR_PARAM},
        {"Speed unknown seq", [&] { return VORTA_SetPlaybackSpeed(s_h, unknown, 16, 5000); }, VORTA_ERR_INVALID_SEQ},
        {"Speed 3 remote", [&] { return VORTA_SetPlaybackSpeed(s_h, remote, 3, 5000); }, VORTA_ERR_PARAM},
        {"Speed -2 local", [&] { return VORTA_SetPlaybackSpeed(s_h, local, -2, 5000); }, 1033},
        {"Backward unknown seq", [&] { return VORTA_SetBackwardPlaybackSpeed(s_h, unknown, 4, 5000); },
         VORTA_ERR_INVALID_SEQ},
        {"Backward 0 remote", [&] { return VORTA_SetBackwardPlaybackSpeed(s_h, remote, 0, 5000); }, 1033},
        {"Stop unknown seq", [&] { return VORTA_StopPlaybackBySeq(s_h, unknown, 5000); }, VORTA_ERR_INVALID_SEQ},
        {"SynchroStop unknown seq", [&] { return VORTA_SynchroStopPlaybackBySeq(s_h, unknown, 5000); },
         VORTA_ERR_INVALID_SEQ},
        {"StopByCameraId null", [&] { return VORTA_StopPlaybackByCameraId(s_h, nullptr, 5000); }, 1009},
        {"StopByCameraId unknown camera", [&] { return VORTA_StopPlaybackByCameraId(s_h, "no-such", 5000); }, 0},
        {"SynchroStopByCameraId null", [&] { return VORTA_SynchroStopPlaybackByCameraId(s_h, nullptr, 5000); }, 1009},
        {"PosCallback zero period", [&] { return VORTA_SetPlaybackPosCallback(s_h, OnPos, nullptr, 0); }, 1009},
        {"PosCallback null, none set", [&] { return VORTA_SetPlaybackPosCallback(s_h, nullptr, nullptr, 0); }, 0},
        {"GetRemotePlayedTime null", [&] { return VORTA_GetRemotePlayedTime(s_h, remote, nullptr); }, 1009},
        {"GetRemotePlayedTime unknown seq", [&] { return VORTA_GetRemotePlayedTime(s_h, unknown, &u32); }, 1017},
        {"SetRemotePlayedTime unknown seq", [&] { return VORTA_SetRemotePlayedTime(s_h, unknown, 5); }, 1017},
        {"SetRemotePlayedTime local", [&] { return VORTA_SetRemotePlayedTime(s_h, local, 5); }, 1017},
        {"SetStreamCB unknown seq", [&] { return VORTA_SetVORTAStreamCBPFBySeq(s_h, unknown, nullptr, nullptr); }, 0},
        {"Local null seq", [&] { return VORTA_StartPlaybackByLocal(s_h, nullptr, s_file.c_str(), m_wnd); }, 1009},
        {"Local null path", [&] { return VORTA_StartPlaybackByLocal(s_h, &seq, nullptr, m_wnd); }, 34},
        {"Local null window", [&] { return VORTA_StartPlaybackByLocal(s_h, &seq, s_file.c_str(), nullptr); }, 34},
        {"Local missing file", [&] { return VORTA_StartPlaybackByLocal(s_h, &seq, missing, m_wnd); }, 32},
        {"Local unknown handle", [&] { return VORTA_StartPlaybackByLocal(4242, &seq, s_file.c_str(), m_wnd); },
         VORTA_ERR_INVALID_HANDLE},
        {"LocalWithCallback missing file",
         [&] { return VORTA_StartPlaybackByLocalWithCallback(s_h, &seq, missing, m_wnd, nullptr, nullptr); }, 32},
        {"SeekLocal unknown seq", [&] { return VORTA_SeekLocalPlaybackBySeq(s_h, unknown, 50); }, 1017},
        {"SeekLocal 101 %", [&] { return VORTA_SeekLocalPlaybackBySeq(s_h, local, 101); }, 1033},
        {"SeekLocal -1 %", [&] { return VORTA_SeekLocalPlaybackBySeq(s_h, local, -1); }, 1033},
        {"TotalTime null", [&] { return VORTA_GetFileTotalTime(s_h, local, nullptr); }, 1009},
        {"TotalTime unknown seq", [&] { return VORTA_GetFileTotalTime(s_h, unknown, &u32); }, 1017},
        {"PlayedTime null", [&] { return VORTA_GetFilePlayedTime(s_h, local, nullptr); }, 1009},
        {"PlayedTime unknown seq", [&] { return VORTA_GetFilePlayedTime(s_h, unknown, &u32); }, 1017},
        {"PlayedTime first second", [&] { return VORTA_GetFilePlayedTime(s_h, local, &u32); }, -1},
        {"SetPlayedTime unknown seq", [&] { return VORTA_SetFilePlayedTime(s_h, unknown, 3); }, -1},
        {"SetPlayedTime negative", [&] { return VORTA_SetFilePlayedTime(s_h, local, -5); }, 1033},
        {"TimeByLocal null file", [&] { return VORTA_GetPlaybackTimeByLocal(s_h, nullptr, 0, 0, times, 1000); }, 1009},
        {"TimeByLocal null times",
         [&] { return VORTA_GetPlaybackTimeByLocal(s_h, s_file.c_str(), 0, 0, nullptr, 1000); }, 1009},
        {"TimeByLocal missing file", [&] { return VORTA_GetPlaybackTimeByLocal(s_h, missing, 0, 0, times, 1000); }, 32},
        {"IsLocalPlay null", [&] { return VORTA_IsLocalPlay(s_h, local, nullptr); }, 1009},
        {"IsLocalPlay unknown seq", [&] { return VORTA_IsLocalPlay(s_h, unknown, &u8); }, 0},
    };
    // c.what names the failing row, and EXPECT lets the remaining rows run.
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
    // Asking about an unknown stream is not an error: the call returns 0 and writes 0 over the 9.
    EXPECT_EQ(u8, 0);
    // The row for the first second returns -1 and still writes the position.
    EXPECT_EQ(u32, 0u);  // the first second of the file: played time 0
    // A remote playback before its first frame has no player: its local steps give 1017.
    ASSERT_EQ(VortaDllExt.AddPlayInfo({.nPDLLHandle = s_h,
                                       .nSeq = 5555,
                                       .bPlayback = true,
                                       .nStartTime = s_begin,
                                       .nEndTime = s_end,
                                       .nPlaybackMode = 2,
                                       .szCameraId = "cam-101"}),
              0);
    // The record exists but has no player, and the local steps treat that as a missing stream
    // instead of using a null pointer.
    EXPECT_EQ(PlaybackService().LocalPause(s_h, 5555, true).result, ExtResult::kNoStream);
    EXPECT_EQ(PlaybackService().LocalSpeedStep(s_h, 5555, 16, 0).result, ExtResult::kNoStream);
    EXPECT_EQ(VORTA_GetRemotePlayedTime(s_h, 5555, &u32), 1017);
    // Removed directly because the record was added by hand and the core has no stream 5555 to
    // close.
    VortaDllExt.StopPlay(s_h, 5555, false);
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, remote, 5000), 0);
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, local, 5000), 0);
    // Covers the whole table: neither the refused starts nor the two stops may keep a port.
    EXPECT_EQ(FreePorts(), portsBefore);
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);
}

// A local playback stopped from inside its own data callback: the player outlives that callback.
int32_t g_localStopResult = -99;
// -1 is no possible count, so it shows whether the callback was reached.
int32_t g_playersInsideLocalStop = -1;
// Counts the players straight after the stop returns, while the player's own callback is still
// running.
void StopFromLocalData(int32_t h, int32_t seq, const uint8_t*, int32_t, int32_t, int32_t, void*)
{
    g_localStopResult = VORTA_StopPlaybackBySeq(h, seq, 5000);
    g_playersInsideLocalStop = CLumoScript::LivePlayers();
}

// Deleting a player while its callback is on the stack would return into freed memory, so the stop
// puts the deletion off and the player is still counted inside the callback.
TEST_F(PlaybackControlTest, LocalStopFromInsideItsDataCallbackDeletesThePlayerAfterItReturns)
{
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartPlaybackByLocalWithCallback(s_h, &seq, s_file.c_str(), m_wnd, StopFromLocalData, nullptr), 0);
    // Saved now, as the stop inside the callback removes the record that PortOf reads.
    const int32_t port = PortOf(seq);
    const char data[8] = {0};
    ASSERT_TRUE(CLumoScript::FireDemux(port, data, 8, 1, 40));
    EXPECT_EQ(g_localStopResult, 0);
    EXPECT_EQ(g_playersInsideLocalStop, 1) << "player deleted inside its own callback";
    // Carries out the deletion that was put off, after which no player may be left.
    VortaDllExt.m_playerLifetime.Drain();
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);
}

}  // namespace
