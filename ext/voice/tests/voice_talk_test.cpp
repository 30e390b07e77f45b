// Talk, broadcast and calls on the embedded platform with the scripted player: records, capture
// opening on the first frame, what reaches the core SDK's send callback, counted handler use, pool
// ports, replaced records and the exports' bad input.
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "voice/BroadcastRequest.h"
#include "tests/support/PlatformExtTest.h"
#include "core/tests/RegistryProbe.h"
#include "voice/G711Encoder.h"
#include "voice/TalkCapture.h"
#include "voice/VoiceService.h"
#include "voice/TalkDataHandler.h"
#include "voice/tests/TalkSession.h"
#include "voice/tests/VoiceTestSupport.h"
#include "Vorta_Sim.h"

namespace {

using registry_probe::FreePorts;

// Drives the talk, broadcast and call exports against a simulated core and a scripted player. A
// typical test starts a stream, advances the manual clock so that voice arrives and the player is
// made, fires a block of captured PCM, and polls until the handler's worker has passed the encoded
// bytes to the send callback. The tests share process-wide state: the record map, the pool of 400
// ports, the handler's user count and the simulator's captures. Starts therefore have to be
// matched by a stop or a shutdown, and many tests end by checking that ports, users and players
// are back where they began.
constexpr int32_t kTalkPort = 99;

// Waits (as a watchdog only) until the worker has handed nBytes to the core for nUser.
bool WaitSent(int32_t nUser, size_t nBytes)
{
    // 2500 rounds of at least 2 ms give up after about five seconds; a passing test leaves as soon
    // as the bytes are there.
    for (int i = 0; i < 2500; ++i) {
        // More bytes than asked for also count, so a test that cares about the exact content
        // compares Sent() itself afterwards.
        if (Sent(nUser).size() >= nBytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Fixture that holds the clock still for the whole suite and gives each test empty captures and
// scripts. The login handle s_h is shared between tests, so a stream left open would still be
// there for the next one.
class VoiceTest : public PlatformSuite<ScriptedExtTest> {
protected:
    static void SetUpTestSuite()
    {
        PlatformSuite::SetUpTestSuite();
        // The platform's clock stands still: a talk delivers the voice due at its start and no more.
        VSIM_UseManualClock(1700000000000);
    }
    static void TearDownTestSuite()
    {
        // Undoes the setup in reverse: the real clock is back before the base class tears the
        // platform down, and the manual clock does not leak into other suites.
        VSIM_UseSystemClock();
        PlatformSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        PlatformSuite::SetUp();
        // Sent() adds up over calls, so bytes of an earlier test would satisfy WaitSent too early
        // and spoil the exact comparisons.
        VSIM_ClearCaptures();
        // A scripted result that a test set but did not use up, for instance after an early
        // failure, would otherwise hit a call of the next test.
        VSIM_ClearScripts();
    }
    // Starts a talk and lets its first voice frames arrive, so the player on port 99 exists.
    int32_t StartTalkWithFirstFrame(const char* szCamera, int32_t nType, int32_t nBits = 16)
    {
        const VORTA_TALK_REQUEST req = TalkRequest(szCamera, nType, nBits);
        int32_t seq = 0;
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that
        // returns void. A failed start still returns seq, which is why callers check HasPlayer
        // before they go on.
        EXPECT_EQ(0, VORTA_StartTalk(s_h, &seq, &req, 5000));
        DeliverDue(seq);
        return seq;
    }
    // With the clock standing still, voice falls due only when it is moved. The wait after the
    // move lets the frames be handled before the test looks at the player or its calls.
    static void DeliverDue(int32_t seq)
    {
        VSIM_AdvanceClock(200);
        EXPECT_EQ(0, VSIM_WaitStreamIdle(s_h, seq, 5000));
    }
    // False both for a record that has no player yet and for a stream whose record is gone, so it
    // serves before the first frame and after a close.
    static bool HasPlayer(int32_t seq) { return registry_probe::PlayerOf(s_h, seq) != nullptr; }
};

TEST_F(VoiceTest, TalkRecordThenCaptureOpensOnceOnTheFirstFrame)
{
    LogCapture log;
    const VORTA_TALK_REQUEST req = TalkRequest("cam-101", 2, 16, 8000);
    int32_t seq = 0;
    ASSERT_EQ(0, VORTA_StartTalk(s_h, &seq, &req, 5000));
    PlayInfo info;
    // The record is there right after the start, before any voice; the null pPlayer checked below
    // shows that only the player waits for the first frame.
    ASSERT_TRUE(Record(s_h, seq, info));
    EXPECT_EQ(uint32_t(kTalkPort), info.nPort);
    EXPECT_EQ(3u, info.nPlayMode);
    EXPECT_EQ(8, info.nSpeed);
    EXPECT_EQ("cam-101", info.strCameraId);
    EXPECT_NE(kNoTimer, TimerOf(s_h, seq));
    EXPECT_EQ(nullptr, info.pPlayer);
    {
        EXPECT_EQ("cam-101", VoiceService().TalkCamerasForTest().at(SeqKey{s_h, seq}));
    }
    // Before the first frame there is no player to capture with.
    EXPECT_EQ(-1, VORTA_OpenAudioRecord(s_h, seq, 1));
    EXPECT_TRUE(log.Has("[VORTA_EXT]OpenAudioRecord pLumoPlayer = NULL"));
    // A talk plays on port 99, which is not taken from the pool, so all 400 pool ports stay free
    // while it runs.
    EXPECT_EQ(400u, FreePorts());

    DeliverDue(seq);
    // The second delivery brings later frames to a player that already exists; the counts of 1
    // below then show that capture and sound are not opened again for them.
    DeliverDue(seq);
    ASSERT_TRUE(HasPlayer(seq));
    const auto calls = CLumoScript::Calls(kTalkPort);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ((std::vector<int64_t>{kTalkPort, 1}), calls[0].vArgs);  // own format: provider type 1
    EXPECT_EQ(1u, CLumoScript::Count("OpenAudioRecord", kTalkPort));
    EXPECT_EQ(1u, CLumoScript::Count("openSound", kTalkPort));
    for (const auto& c : calls) {
        if (c.strMethod == "OpenAudioRecord") {
            // Bits, sample rate, then the block size twice: 1280 bytes are 640 samples of two
            // bytes, or 80 ms at 8000 Hz.
            EXPECT_EQ((std::vector<int64_t>{16, 8000, 1280, 1280}), c.vArgs);
        }
    }
    ASSERT_TRUE(Record(s_h, seq, info));
    EXPECT_EQ(1, info.bAudioRecordOpen);
    // The capture that opened itself on the first frame holds one use of the shared handler, and
    // that use keeps its worker running.
    EXPECT_EQ(1, CTalkDataHandler::Instance().Users());
    // Opening again by hand counts no second use.
    EXPECT_EQ(0, VORTA_OpenAudioRecord(s_h, seq, 1));
    EXPECT_EQ(1, CTalkDataHandler::Instance().Users());
    // The capture is closed by hand and the talk stopped after it. The count must then be exactly
    // 0, so the two closings together give back a single use.
    EXPECT_EQ(0, VORTA_OpenAudioRecord(s_h, seq, 0));

    EXPECT_EQ(0, VORTA_StopTalkBySeq(s_h, seq, 5000));
    EXPECT_FALSE(Record(s_h, seq, info));
    EXPECT_EQ(0, CTalkDataHandler::Instance().Users());
    // The worker ends with its last user; the next talk has to start it again.
    EXPECT_FALSE(CTalkDataHandler::Instance().IsRunning());
    EXPECT_EQ(0, CLumoScript::LivePlayers());
    const auto after = CLumoScript::Calls(kTalkPort);
    EXPECT_EQ("dtor", after.back().strMethod);
    // The IVS callback, which carries the record's address, is taken off before the record goes.
    ASSERT_GE(after.size(), 2u);
    // The loop overwrites the flag at each setIVSCallBack, so it ends with the state of the last
    // such call. An earlier call with a real function does not matter as long as a null one
    // follows it.
    bool bDetached = false;
    for (const auto& c : after) {
        if (c.strMethod == "setIVSCallBack") bDetached = c.pFn == nullptr;
    }
    EXPECT_TRUE(bDetached);
    {
        EXPECT_TRUE(VoiceService().TalkCamerasForTest().empty());
    }
}

// What the device receives: the talk frame (or, for devices of types 21 and 25, its payload alone);
// raw types carry no header to strip.
TEST_F(VoiceTest, SendCallbackGetsHeaderUnlessTheDeviceIsType21Or25)
{
    // 640 samples make a PCM block of 1280 bytes, the capture size of a type 2 talk, and A-law
    // turns it into 640 bytes, one per sample.
    const std::vector<int16_t> tone = Tone(1000, 8000, 640);
    const std::vector<uint8_t> block = PcmBytes(tone);
    std::vector<uint8_t> alaw(640);
    EncodeG711(G711Law::ALaw, block.data(), block.size(), alaw.data());
    // The eight header bytes end with the payload length, low byte first: 0x80, 0x02 is 0x0280,
    // which is 640. Byte 4 names the codec, 14 for A-law here and 10 for u-law in the broadcast
    // test.
    std::vector<uint8_t> framed = {0x00, 0x00, 0x01, 0xF0, 14, 2, 0x80, 0x02};
    framed.insert(framed.end(), alaw.begin(), alaw.end());
    struct Case {
        const char* camera;
        int32_t type;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"cam-101", 2, framed},    // device type 1
        {"cam-2101", 2, alaw},     // type 21
        {"cam-2501", 2, alaw},     // type 25
        {"cam-2101", 101, block},  // raw: the block whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " type " + std::to_string(c.type));
        // Without this, the bytes of the previous case would end WaitSent at once and stand in
        // front of the ones compared here.
        VSIM_ClearCaptures();
        const int32_t seq = StartTalkWithFirstFrame(c.camera, c.type);
        ASSERT_TRUE(HasPlayer(seq));
        ASSERT_TRUE(CLumoScript::FireCapture(kTalkPort, reinterpret_cast<const char*>(block.data()),
                                             static_cast<int32_t>(block.size())));
        // The capture only queues the block; the send runs later on the worker thread, so the
        // bytes have to be waited for.
        ASSERT_TRUE(WaitSent(s_h, c.expected.size()));
        EXPECT_EQ(c.expected, Sent(s_h));
        // Each talk plays on port 99, so this one has to end before the next case fires a capture
        // on that port.
        EXPECT_EQ(0, VORTA_StopTalkBySeq(s_h, seq, 5000));
    }
}

TEST_F(VoiceTest, ClosingOneOfTwoTalksLeavesTheOtherSending)
{
    const int32_t a = StartTalkWithFirstFrame("cam-101", 4);
    const int32_t b = StartTalkWithFirstFrame("cam-201", 4);
    ASSERT_TRUE(HasPlayer(a));
    ASSERT_TRUE(HasPlayer(b));
    // One use per talk, although both share the same handler and worker.
    EXPECT_EQ(2, CTalkDataHandler::Instance().Users());
    EXPECT_EQ(0, VORTA_StopTalkBySeq(s_h, a, 5000));
    EXPECT_TRUE(CTalkDataHandler::Instance().IsRunning());
    // 160 samples are 320 bytes of PCM and become 160 bytes of G.711; with the 8-byte header the
    // device gets 168.
    const std::vector<uint8_t> block = PcmBytes(Tone(1000, 8000, 160));
    // What b's capture thread does with its next block (both players share port 99, so the script
    // cannot tell them apart).
    OnTalkCapture(reinterpret_cast<const char*>(block.data()), static_cast<int32_t>(block.size()), &VoiceService());
    EXPECT_TRUE(WaitSent(s_h, 8 + 160));
    EXPECT_EQ(0, VORTA_StopTalkBySeq(s_h, b, 5000));
    EXPECT_FALSE(CTalkDataHandler::Instance().IsRunning());
}

// The threads the send callback ran on, in call order.
std::mutex g_sendMtx;
std::vector<std::thread::id> g_sendThreads;
// Takes the place of the core's send callback. It runs on the worker while the test reads the list
// from its own thread, hence the mutex on both sides.
int32_t RecordSendThread(const uint8_t*, int32_t, int32_t)
{
    std::lock_guard<std::mutex> lock(g_sendMtx);
    g_sendThreads.push_back(std::this_thread::get_id());
    return 0;
}

TEST_F(VoiceTest, TheSendCallbackRunsOnTheHandlersOneWorkerNeverOnTheCaptureThread)
{
    const int32_t seq = StartTalkWithFirstFrame("cam-101", 2);
    ASSERT_TRUE(HasPlayer(seq));
    g_sendThreads.clear();
    // Set after the talk has started, because the start itself fetches the core's callback and
    // would replace this one. The voice then no longer reaches the core, so the test waits for
    // recorded thread ids and not with WaitSent.
    VoiceService().SetTalkSendCallbackForTest(RecordSendThread, 0);
    const std::vector<uint8_t> block = PcmBytes(Tone(1000, 8000, 160));
    for (int i = 0; i < 3; ++i)
        OnTalkCapture(reinterpret_cast<const char*>(block.data()), static_cast<int32_t>(block.size()), &VoiceService());
    // Exactly three entries for three blocks: one send per captured block. Asserted before the
    // list is indexed below.
    ASSERT_TRUE(WaitUntil([] {
        std::lock_guard<std::mutex> lock(g_sendMtx);
        return g_sendThreads.size() == 3;
    }));
    {
        std::lock_guard<std::mutex> lock(g_sendMtx);
        // The blocks were handed in on the test's own thread, which plays the capture thread here;
        // a send made directly from OnTalkCapture would show this id.
        EXPECT_NE(g_sendThreads[0], std::this_thread::get_id());
        EXPECT_EQ(g_sendThreads[1], g_sendThreads[0]);
        EXPECT_EQ(g_sendThreads[2], g_sendThreads[0]);
    }
    EXPECT_EQ(0, VORTA_StopTalkBySeq(s_h, seq, 5000));
}

// Three ways a talk can go wrong: the core refuses it, it opens without a send callback, or it is
// stopped before any voice arrived. They differ in what stays open and so in what the caller still
// has to stop.
TEST_F(VoiceTest, StartFailuresAndAMissingSendCallback)
{
    // The core refuses the talk: nothing is recorded.
    ASSERT_EQ(0, VSIM_ScriptResult("GetTalkStream", VORTA_ERR_CHANNEL_OFFLINE, 1));
    VORTA_TALK_REQUEST req = TalkRequest("cam-101", 2);
    int32_t seq = 0;
    EXPECT_EQ(VORTA_ERR_CHANNEL_OFFLINE, VORTA_StartTalk(s_h, &seq, &req, 5000));
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        EXPECT_TRUE(VortaDllExt.m_mapSeqToPlayer.empty());
    }
    // No send callback: the talk stays open, its voice is encoded and dropped.
    ASSERT_EQ(0, VSIM_ScriptResult("GetSdkAudioCallbackInfo", VORTA_ERR_PARAM, 1));
    // The start reports an error, yet the talk is open and seq is valid: frames arrive, a player
    // is made, and the caller still has to stop it. The scripted failure is good for one call, so
    // the start further down succeeds.
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_StartTalk(s_h, &seq, &req, 5000));
    DeliverDue(seq);
    ASSERT_TRUE(HasPlayer(seq));
    const std::vector<uint8_t> block = PcmBytes(Tone(1000, 8000, 640));
    ASSERT_TRUE(CLumoScript::FireCapture(kTalkPort, reinterpret_cast<const char*>(block.data()),
                                         static_cast<int32_t>(block.size())));
    EXPECT_EQ(nullptr, VoiceService().TalkAudio().pfnSend);
    EXPECT_EQ(0u, Sent(s_h).size());
    EXPECT_EQ(0, VORTA_StopTalk(s_h, seq, nullptr, 0, 5000));
    {
        // The stopped talk is forgotten: no later stop or teardown closes it again.
        EXPECT_EQ(0u, VoiceService().TalkCamerasForTest().count(SeqKey{s_h, seq}));
    }
    // A talk that never got a frame has no player: 1017.
    ASSERT_EQ(0, VORTA_StartTalk(s_h, &seq, &req, 5000));
    // No frame was delivered after this start. The same call returned 0 above, where the talk had
    // a player.
    EXPECT_EQ(VORTA_EXT_E_NO_STREAM, VORTA_StopTalk(s_h, seq, nullptr, 0, 5000));
}

TEST_F(VoiceTest, StopTalkByCameraIdClosesEveryTalkOfThatCamera)
{
    // A second login of the same user.
    const int32_t h2 = LoginAgain();
    ASSERT_GT(h2, 0);
    const VORTA_TALK_REQUEST gate = TalkRequest("cam-101", 2);
    const VORTA_TALK_REQUEST lobby = TalkRequest("cam-201", 2);
    int32_t s1 = 0, s2 = 0, s3 = 0, s4 = 0;
    // No frames are delivered to these four talks, so none has a player. Stopping by camera must
    // still remove them, unlike VORTA_StopTalk, which reports VORTA_EXT_E_NO_STREAM for such a
    // talk.
    ASSERT_EQ(0, VORTA_StartTalk(s_h, &s1, &gate, 5000));
    ASSERT_EQ(0, VORTA_StartTalk(s_h, &s2, &gate, 5000));
    ASSERT_EQ(0, VORTA_StartTalk(h2, &s3, &gate, 5000));
    ASSERT_EQ(0, VORTA_StartTalk(s_h, &s4, &lobby, 5000));
    // Only s_h is passed, but the talk opened on h2 has to go as well: the search goes by camera
    // across the handles of the user, and each match is closed under its own handle.
    EXPECT_EQ(0, VORTA_StopTalkByCameraId(s_h, "cam-101", 5000));
    PlayInfo info;
    EXPECT_FALSE(Record(s_h, s1, info));
    EXPECT_FALSE(Record(s_h, s2, info));
    EXPECT_FALSE(Record(h2, s3, info));
    EXPECT_TRUE(Record(s_h, s4, info));
    // The other handle's core talk is closed too, not only its record.
    VSIM_STREAM_STATS stats{};
    ASSERT_EQ(0, VSIM_GetStreamStats(h2, s3, &stats));
    EXPECT_EQ(5, stats.nState);
    {
        // Asserted first, since begin() of an empty map must not be dereferenced.
        ASSERT_EQ(1u, VoiceService().TalkCamerasForTest().size());
        EXPECT_EQ("cam-201", VoiceService().TalkCamerasForTest().begin()->second);
    }
    // No entry of that camera: only the core's close.
    EXPECT_EQ(0, VORTA_StopTalkByCameraId(s_h, "cam-101", 5000));
    EXPECT_TRUE(Record(s_h, s4, info));
    VORTA_Logout(h2);
}

// A record stored over another releases what the old one owned, and the audio record's pool port
// comes back when it is closed.
TEST_F(VoiceTest, AudioRecordExtReplacesTheRecordAndGivesItsPortBack)
{
    ASSERT_EQ(0, AddStream(s_h, 7777));
    PlayInfo live;
    ASSERT_TRUE(Record(s_h, 7777, live));
    // Port and timer are noted now because the replacement below overwrites the record, and these
    // are the old values whose release is checked.
    const uint32_t nLivePort = live.nPort;
    const uint32_t nLiveTimer = TimerOf(s_h, 7777);
    // A frame is needed to create the live player; without it there would be no destructor call to
    // look for after the replacement.
    FeedFrame(s_h, 7777);
    EXPECT_EQ(399u, FreePorts());

    ASSERT_EQ(0, VORTA_OpenAudioRecordExt(s_h, 7777, 1, 4, 16, 8000));
    PlayInfo info;
    ASSERT_TRUE(Record(s_h, 7777, info));
    const int32_t nPort = static_cast<int32_t>(info.nPort);
    // The new port is taken while the old record still holds its own, so the two must differ.
    // Allocating first also lets a full pool fail without harming the old record.
    EXPECT_NE(nLivePort, info.nPort);
    EXPECT_EQ(1, info.nProviderType);
    EXPECT_FALSE(VortaDllExt.m_timers.Pause(nLiveTimer));  // the old timer is gone
    EXPECT_EQ("dtor", CLumoScript::Methods(static_cast<int32_t>(nLivePort)).back());
    SeqKey key;
    // The lookup from port to stream must forget the old port, or its next owner's events would be
    // resolved to this stream.
    EXPECT_FALSE(VortaDllExt.KeyOfPort(nLivePort, key));
    EXPECT_EQ(399u, FreePorts());  // the live port came back, the new one is taken
    const auto calls = CLumoScript::Calls(nPort);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ("ctor", calls[0].strMethod);
    EXPECT_EQ((std::vector<int64_t>{nPort, 1}), calls[0].vArgs);
    EXPECT_EQ("setStreamOpenMode", calls[1].strMethod);
    EXPECT_EQ((std::vector<int64_t>{1}), calls[1].vArgs);
    EXPECT_EQ("OpenAudioRecord", calls[2].strMethod);
    // For audio type 4 the block is 320 bytes: 160 samples of two bytes, or 20 ms at 8000 Hz.
    EXPECT_EQ((std::vector<int64_t>{16, 8000, 320, 320}), calls[2].vArgs);
    EXPECT_EQ(1, CTalkDataHandler::Instance().Users());

    // The same key again: the first audio record's port and handler use are released.
    ASSERT_EQ(0, VORTA_OpenAudioRecordExt(s_h, 7777, 1, 2, 16, 8000));
    // Still 399 and not 398: the second audio record took one port and the first gave one back.
    EXPECT_EQ(399u, FreePorts());
    EXPECT_EQ(1, CTalkDataHandler::Instance().Users());
    // The core has no stream 7777, since AddStream made only a record, so its error comes back.
    // The record, port and handler use are released all the same.
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VORTA_StopTalkBySeq(s_h, 7777, 5000));
    EXPECT_FALSE(Record(s_h, 7777, info));
    EXPECT_EQ(400u, FreePorts());
    EXPECT_EQ(0, CTalkDataHandler::Instance().Users());
}

// With the pool empty, VORTA_OpenAudioRecordExt must fail before it touches the stored record, and
// VORTA_InviteCallExt must not store one.
TEST_F(VoiceTest, AudioRecordExtAndInviteWithoutAFreePortChangeNothing)
{
    ASSERT_EQ(0, AddStream(s_h, 4242));
    std::vector<uint32_t> taken;
    // Draws ports until the pool answers kNoPort and keeps them, so that they can be handed back
    // at the end.
    for (uint32_t p = VortaDllExt.AllocPort(); p != kNoPort; p = VortaDllExt.AllocPort()) taken.push_back(p);
    EXPECT_EQ(VORTA_EXT_E_NO_PORT, VORTA_OpenAudioRecordExt(s_h, 4242, 1, 2, 16, 8000));
    PlayInfo info;
    ASSERT_TRUE(Record(s_h, 4242, info));
    EXPECT_EQ(0, info.nProviderType);  // still the live record
    // Audio type, bits per sample and sample rate, in that order.
    const int32_t audio[3] = {2, 16, 8000};
    int32_t seq = 0;
    EXPECT_EQ(VORTA_EXT_E_NO_PORT, VORTA_InviteCallExt(s_h, &seq, "cam-101", audio, nullptr, 5000));
    EXPECT_FALSE(Record(s_h, seq, info));
    // The invitation had already reached the core when the port ran out, so seq names a live call
    // that the caller has to end; the 0 shows that the core still knew it.
    EXPECT_EQ(0, VORTA_ByeCallExt(s_h, seq, nullptr, 0, 5000));
    // The pool outlives the test, and later ones expect 400 free ports.
    for (uint32_t p : taken) VortaDllExt.FreePort(p);
}

// The two listed devices differ in type and rate, so the capture settings show which one was used:
// u-law at 8000 Hz from the first, not A-law at 16000 Hz from the second.
TEST_F(VoiceTest, BroadcastCapturesByTheFirstListedDeviceAndReturnsItsPort)
{
    const char* json = R"({"params": {"TalkDevList": [
        {"CameraId": "cam-201", "AudioType": 4, "AudioBit": 16, "SampleRate": 8000},
        {"CameraId": "cam-101", "AudioType": 2, "AudioBit": 16, "SampleRate": 16000}]}})";
    int32_t seq = 0;
    ASSERT_EQ(0, VORTA_StartBroadcastExt(s_h, &seq, json, 5000));
    PlayInfo info;
    ASSERT_TRUE(Record(s_h, seq, info));
    EXPECT_EQ(uint32_t(kTalkPort), info.nPort);
    EXPECT_EQ(399u, FreePorts());
    // A broadcast holds two ports: its record shows the talk port 99, while the capture runs on a
    // port from the pool. The capture must be fired on the pool port.
    const int32_t nPort = static_cast<int32_t>(PoolPortOf(s_h, seq));
    ASSERT_GE(nPort, 101);
    EXPECT_EQ((std::vector<int64_t>{nPort, 1}), CLumoScript::Calls(nPort)[0].vArgs);
    ASSERT_EQ(1u, CLumoScript::Count("OpenAudioRecord", nPort));
    EXPECT_EQ((std::vector<int64_t>{16, 8000, 320, 320}), CLumoScript::Calls(nPort)[2].vArgs);
    const std::vector<uint8_t> block = PcmBytes(Tone(1000, 8000, 160));
    ASSERT_TRUE(CLumoScript::FireCapture(nPort, reinterpret_cast<const char*>(block.data()),
                                         static_cast<int32_t>(block.size())));
    ASSERT_TRUE(WaitSent(s_h, 168));
    const std::vector<uint8_t> sent = Sent(s_h);
    EXPECT_EQ(10, sent[4]);  // u-law
    // After the 8-byte header u-law has one byte per sample, so sample 3 sits at byte 11.
    EXPECT_EQ(EncodeULaw(Tone(1000, 8000, 160)[3]), sent[8 + 3]);
    EXPECT_EQ(0, VORTA_StopBroadcast(s_h, seq, nullptr, 5000));
    EXPECT_EQ(400u, FreePorts());
    EXPECT_EQ(0, CTalkDataHandler::Instance().Users());
}

// Fills the pool to the last port and empties it again, so a port lost in a single start or stop
// would show in the final count.
TEST_F(VoiceTest, FourHundredBroadcastsOpenedAndClosedLeaveThePoolFull)
{
    const char* json = R"({"params": {"TalkDevList": [{"CameraId": "cam-101", "AudioType": 2, "AudioBit": 16,
        "SampleRate": 8000}]}})";
    std::vector<int32_t> seqs;
    for (int i = 0; i < 400; ++i) {
        int32_t seq = 0;
        ASSERT_EQ(0, VORTA_StartBroadcastExt(s_h, &seq, json, 5000));
        seqs.push_back(seq);
    }
    EXPECT_EQ(0u, FreePorts());
    // The 401st has no port: it reports that and has no record; its core broadcast is stopped here.
    int32_t extra = 0;
    EXPECT_EQ(VORTA_EXT_E_NO_PORT, VORTA_StartBroadcastExt(s_h, &extra, json, 5000));
    PlayInfo info;
    EXPECT_FALSE(Record(s_h, extra, info));
    EXPECT_EQ(0, VORTA_StopBroadcast(s_h, extra, nullptr, 5000));
    for (int32_t seq : seqs) ASSERT_EQ(0, VORTA_StopBroadcast(s_h, seq, nullptr, 5000));
    EXPECT_EQ(400u, FreePorts());
    EXPECT_EQ(0, CTalkDataHandler::Instance().Users());
    EXPECT_EQ(0, CLumoScript::LivePlayers());
}

// Compares two ways to call: VORTA_StartCallExt only prepares the send callback and leaves no
// record, while VORTA_InviteCallExt also makes a player on a pool port and records it.
TEST_F(VoiceTest, CallsFetchTheCallSendCallbackAndAnsweredCallsGetARecord)
{
    int32_t seq = 0;
    ASSERT_EQ(0, VSIM_ScriptResult("StartCall", VORTA_ERR_UNSUPPORTED, 1));
    EXPECT_EQ(VORTA_ERR_UNSUPPORTED, VORTA_StartCallExt(s_h, "cam-101", 0, &seq, 5000));
    EXPECT_EQ(nullptr, VoiceService().TalkAudio().pfnSend);  // not fetched after a failed start
    ASSERT_EQ(0, VORTA_StartCallExt(s_h, "cam-101", 0, &seq, 5000));
    EXPECT_NE(nullptr, VoiceService().TalkAudio().pfnSend);
    // A call's send user is the handle with bit 0x100000 set, so handle 1 would send as 0x100001.
    // A talk's bytes are found under the plain handle.
    EXPECT_EQ(s_h | 0x100000, VoiceService().TalkAudio().nSendUser);
    PlayInfo info;
    EXPECT_FALSE(Record(s_h, seq, info));
    EXPECT_EQ(0, VORTA_StopCallExt(s_h, seq, nullptr, 5000));

    const int32_t audio[3] = {2, 16, 8000};
    ASSERT_EQ(0, VORTA_InviteCallExt(s_h, &seq, "cam-201", audio, nullptr, 5000));
    ASSERT_TRUE(Record(s_h, seq, info));
    // An answered call has its player at once; unlike a talk it does not wait for a first frame,
    // and its capture stays closed until VORTA_OpenAudioRecord asks for it.
    EXPECT_NE(nullptr, info.pPlayer);
    EXPECT_EQ(399u, FreePorts());
    EXPECT_EQ(0u, CLumoScript::Count("OpenAudioRecord", static_cast<int32_t>(info.nPort)));
    EXPECT_EQ(0, VORTA_OpenAudioRecord(s_h, seq, 1));
    ASSERT_EQ(0, VSIM_ScriptResult("ByeCall", VORTA_ERR_TIMEOUT, 1));
    EXPECT_EQ(VORTA_ERR_TIMEOUT, VORTA_ByeCallExt(s_h, seq, nullptr, 0, 5000));
    // A goodbye that times out keeps the record, so the call can be ended again with the same seq,
    // as the next line does.
    EXPECT_TRUE(Record(s_h, seq, info));
    EXPECT_EQ(0, VORTA_ByeCallExt(s_h, seq, nullptr, 0, 5000));
    EXPECT_FALSE(Record(s_h, seq, info));
    EXPECT_EQ(400u, FreePorts());
    // A call the core no longer knows.
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VORTA_ByeCallExt(s_h, seq, nullptr, 0, 5000));
}

TEST_F(VoiceTest, UnitExtClosesTheTalksInTheCoreAndReleasesTheirRecords)
{
    const int32_t seq = StartTalkWithFirstFrame("cam-101", 3);
    ASSERT_TRUE(HasPlayer(seq));
    EXPECT_EQ(1, CTalkDataHandler::Instance().Users());
    // The talk is deliberately not stopped first: the shutdown itself has to close it in the core
    // and release the player and the handler use.
    EXPECT_EQ(0, VORTA_UnitExt());
    VSIM_STREAM_STATS stats{};
    ASSERT_EQ(0, VSIM_GetStreamStats(s_h, seq, &stats));
    EXPECT_EQ(5, stats.nState);  // closed
    EXPECT_EQ(0, CTalkDataHandler::Instance().Users());
    EXPECT_EQ(0, CLumoScript::LivePlayers());
    EXPECT_EQ(nullptr, VoiceService().TalkAudio().pfnSend);
    {
        EXPECT_TRUE(VoiceService().TalkCamerasForTest().empty());
    }
    // The suite shares one initialised extension, so it has to be started again for the tests that
    // follow.
    EXPECT_EQ(0, VORTA_InitExt());
    // AMR-NB talks work again after a new start: the encoder state is made anew.
    uint8_t out[64];
    // 160 samples are one AMR-NB frame, 20 ms at 8000 Hz; the 27 encoded bytes fit the 64-byte
    // buffer.
    int16_t samples[160] = {};
    EXPECT_EQ(27, VoiceService().EncodeAmrFrame(samples, out));
}

TEST_F(VoiceTest, CloseTasksByDLLHandleClosesTheHandlesTalksInTheCore)
{
    const int32_t seq = StartTalkWithFirstFrame("cam-101", 2);
    ASSERT_TRUE(HasPlayer(seq));
    // Closes what belongs to this handle while the extension stays up, so no VORTA_InitExt has to
    // follow, as it does after VORTA_UnitExt.
    EXPECT_EQ(0, VORTA_CloseTasksByDLLHandle(s_h));
    VSIM_STREAM_STATS stats{};
    ASSERT_EQ(0, VSIM_GetStreamStats(s_h, seq, &stats));
    EXPECT_EQ(5, stats.nState);  // closed
    EXPECT_FALSE(HasPlayer(seq));
    EXPECT_EQ(0, CTalkDataHandler::Instance().Users());
    EXPECT_TRUE(VoiceService().TalkCamerasForTest().empty());
}

// A broadcast's capture runs on a port of the pool that its record holds beside the talk port:
// the shutdowns that release the record without its stop give that port back too.
TEST_F(VoiceTest, ABroadcastClosedByAShutdownGivesItsPoolPortBack)
{
    const char* json = R"({"params": {"TalkDevList": [{"CameraId": "cam-101", "AudioType": 2, "AudioBit": 16,
        "SampleRate": 8000}]}})";
    for (const bool bUnitExt : {false, true}) {
        SCOPED_TRACE(bUnitExt ? "VORTA_UnitExt" : "VORTA_CloseTasksByDLLHandle");
        int32_t seq = 0;
        ASSERT_EQ(0, VORTA_StartBroadcastExt(s_h, &seq, json, 5000));
        // Also checks the first round: a port it had kept would make this 398 in the second.
        ASSERT_EQ(399u, FreePorts());
        if (bUnitExt) {
            EXPECT_EQ(0, VORTA_UnitExt());
            EXPECT_EQ(0, VORTA_InitExt());
        } else {
            EXPECT_EQ(0, VORTA_CloseTasksByDLLHandle(s_h));
        }
        PlayInfo info;
        EXPECT_FALSE(Record(s_h, seq, info));
        EXPECT_EQ(400u, FreePorts());
        EXPECT_EQ(0, CTalkDataHandler::Instance().Users());
    }
}

TEST(BroadcastRequest, OnlyTheFirstListedDeviceDecides)
{
    // Only JSON that cannot be parsed makes the reader return false. A missing or empty list, or
    // an array as the root, succeeds with zeros; a number given as a string reads as 0 while its
    // neighbours keep their values, and a trailing comment is accepted.
    struct Case {
        const char* json;
        bool bOk;
        BroadcastAudio expected;
    } cases[] = {
        {R"({"params": {"TalkDevList": [{"AudioType": 3, "AudioBit": 16, "SampleRate": 8000},
             {"AudioType": 2, "AudioBit": 8, "SampleRate": 16000}]}})",
         true,
         {3, 16, 8000}},
        {R"({"params": {"TalkDevList": []}})", true, {0, 0, 0}},
        {R"({"params": {}})", true, {0, 0, 0}},
        {R"({"params": {"TalkDevList": [{"AudioType": "2", "SampleRate": 8000}]}} // comment)", true, {0, 0, 8000}},
        {R"([1, 2])", true, {0, 0, 0}},
        {R"({"params": )", false, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // Starts from 9 so that a field the reader left untouched would show; even the failing
        // case has to set all three to 0.
        BroadcastAudio got{9, 9, 9};
        EXPECT_EQ(c.bOk, ReadBroadcastAudio(c.json, got));
        EXPECT_EQ(c.expected.nAudioType, got.nAudioType);
        EXPECT_EQ(c.expected.nAudioBit, got.nAudioBit);
        EXPECT_EQ(c.expected.nSampleRate, got.nSampleRate);
    }
    // What an empty list captures with: 1024-byte raw blocks.
    EXPECT_EQ(1024, MakeTalkAudioParams(0, 0, 0).nFrameLen);
}

// The exports run while the table below is being built, in the order of its rows; the loop after
// it only compares the stored results. A new row must fail without leaving anything open, or the
// checks at the end break.
TEST_F(VoiceTest, BadInputOfEveryExport)
{
    const VORTA_TALK_REQUEST req = TalkRequest("cam-101", 2);
    const int32_t audio[3] = {2, 16, 8000};
    int32_t seq = 0;
    const char* json = R"({"params": {"TalkDevList": [{"CameraId": "cam-101"}]}})";
    const int32_t kUnknownSeq = 987654;
    const int32_t kBadHandle = 31337;
    struct Case {
        const char* what;
        int32_t got;
        int32_t expected;
    } cases[] = {
        {"StartTalk null seq", VORTA_StartTalk(s_h, nullptr, &req, 5000), VORTA_EXT_E_NULL_ARG},
        {"StartTalk null request", VORTA_StartTalk(s_h, &seq, nullptr, 5000), VORTA_EXT_E_NULL_ARG},
        {"StartTalk bad handle", VORTA_StartTalk(kBadHandle, &seq, &req, 5000), VORTA_ERR_INVALID_HANDLE},
        {"StopTalk unknown", VORTA_StopTalk(s_h, kUnknownSeq, nullptr, 0, 5000), VORTA_EXT_E_NO_STREAM},
        {"StopTalkBySeq unknown", VORTA_StopTalkBySeq(s_h, kUnknownSeq, 5000), VORTA_ERR_INVALID_SEQ},
        {"StopTalkByCameraId null", VORTA_StopTalkByCameraId(s_h, nullptr, 5000), VORTA_EXT_E_NULL_ARG},
        {"StopTalkByCameraId bad handle", VORTA_StopTalkByCameraId(kBadHandle, "cam-101", 5000),
         VORTA_ERR_INVALID_HANDLE},
        {"OpenAudioRecord unknown", VORTA_OpenAudioRecord(s_h, kUnknownSeq, 1), -1},
        {"CloseAudioRecord unknown", VORTA_OpenAudioRecord(s_h, kUnknownSeq, 0), -1},
        {"StartBroadcastExt null seq", VORTA_StartBroadcastExt(s_h, nullptr, json, 5000), VORTA_EXT_E_NULL_ARG},
        {"StartBroadcastExt null json", VORTA_StartBroadcastExt(s_h, &seq, nullptr, 5000), VORTA_EXT_E_NULL_ARG},
        {"StartBroadcastExt unknown camera",
         VORTA_StartBroadcastExt(s_h, &seq, R"({"params": {"TalkDevList": [{"CameraId": "nope"}]}})", 5000),
         VORTA_ERR_NO_CAMERA},
        {"StopBroadcast unknown", VORTA_StopBroadcast(s_h, kUnknownSeq, nullptr, 5000), VORTA_ERR_INVALID_SEQ},
        {"StartCallExt null camera", VORTA_StartCallExt(s_h, nullptr, 0, &seq, 5000), VORTA_EXT_E_NULL_ARG},
        {"StartCallExt null seq", VORTA_StartCallExt(s_h, "cam-101", 0, nullptr, 5000), VORTA_EXT_E_NULL_ARG},
        {"StartCallExt no talk", VORTA_StartCallExt(s_h, "cam-102", 0, &seq, 5000), VORTA_ERR_UNSUPPORTED},
        {"StopCallExt unknown", VORTA_StopCallExt(s_h, kUnknownSeq, nullptr, 5000), VORTA_ERR_INVALID_SEQ},
        {"InviteCallExt null audio", VORTA_InviteCallExt(s_h, &seq, "cam-101", nullptr, nullptr, 5000),
         VORTA_EXT_E_NULL_ARG},
        {"InviteCallExt null seq", VORTA_InviteCallExt(s_h, nullptr, "cam-101", audio, nullptr, 5000),
         VORTA_EXT_E_NULL_ARG},
        {"InviteCallExt null camera", VORTA_InviteCallExt(s_h, &seq, nullptr, audio, nullptr, 5000),
         VORTA_EXT_E_NULL_ARG},
        {"ByeCallExt unknown", VORTA_ByeCallExt(s_h, kUnknownSeq, nullptr, 0, 5000), VORTA_ERR_INVALID_SEQ},
    };
    // The row's text is added to a failure message, since the values alone would not tell which
    // export was meant.
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.got) << c.what;
    // None of them left a record, a port or a handler use behind.
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    EXPECT_TRUE(VortaDllExt.m_mapSeqToPlayer.empty());
    EXPECT_EQ(400u, FreePorts());
    EXPECT_EQ(0, CTalkDataHandler::Instance().Users());
}

}  // namespace
