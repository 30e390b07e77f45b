// The extension object: port pool, registration, lifecycle and media data supervision.
#include <algorithm>
#include <set>

#include <nxo/DPrintLog.h>

#include "tests/support/ExtTestSupport.h"
#include "core/tests/RegistryProbe.h"
#include "stream/MediaDataPath.h"
#include "VortaIvs.h"
#include "ZStreamParser.h"

namespace {

struct Disconnect {
    int32_t h, seq, playMode;
    std::string camera;
};
std::mutex g_mtx;
std::vector<Disconnect> g_disconnects;
int g_completes = 0;

void OnDisconnect(int32_t h, int32_t seq, const char* cam, uint32_t len, int32_t mode, void*)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    g_disconnects.push_back({h, seq, mode, std::string(cam, len)});
}
void OnComplete(int32_t, int32_t, int32_t nMediaType, void*, int32_t, void*)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    EXPECT_EQ(nMediaType, 2);
    ++g_completes;
}
size_t Disconnects()
{
    std::lock_guard<std::mutex> lock(g_mtx);
    return g_disconnects.size();
}

class ExtCoreTest : public ScriptedExtTest {
protected:
    void SetUp() override
    {
        ScriptedExtTest::SetUp();
        {
            std::lock_guard<std::mutex> lock(g_mtx);
            g_disconnects.clear();
            g_completes = 0;
        }
        ASSERT_EQ(VORTA_SetMediaDataDisconnectCallback(OnDisconnect, nullptr), 0);
    }
    void TearDown() override
    {
        VORTA_SetMediaDataDisconnectTimer(30000);
        ScriptedExtTest::TearDown();
    }
    static size_t PortMapSize()
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxPortMap);
        return VortaDllExt.m_mapPortToSeq.size();
    }
    static size_t Records()
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        return VortaDllExt.m_mapSeqToPlayer.size();
    }
};

TEST_F(ExtCoreTest, PortPoolRunsOutAtFourHundredAndReusesFirstFreedFirst)
{
    std::set<uint32_t> ports;
    for (int32_t seq = 1; seq <= 400; ++seq) {
        ASSERT_EQ(AddStream(1, seq), 0);
        PlayInfo info;
        ASSERT_TRUE(Record(1, seq, info));
        EXPECT_GE(info.nPort, 101u);
        EXPECT_LE(info.nPort, 500u);
        EXPECT_NE(TimerOf(1, seq), kNoTimer);
        ports.insert(info.nPort);
    }
    EXPECT_EQ(ports.size(), 400u);
    // The 401st leaves nothing behind: no record, no port map entry, no timer to fire.
    EXPECT_EQ(AddStream(1, 401), VORTA_EXT_E_NO_PORT);
    PlayInfo none;
    EXPECT_FALSE(Record(1, 401, none));
    EXPECT_EQ(Records(), 400u);
    EXPECT_EQ(PortMapSize(), 400u);

    uint32_t freed[3];
    const int32_t stopOrder[3] = {10, 20, 5};
    for (int i = 0; i < 3; ++i) {
        PlayInfo info;
        ASSERT_TRUE(Record(1, stopOrder[i], info));
        freed[i] = info.nPort;
        EXPECT_EQ(VortaDllExt.StopPlay(1, stopOrder[i], false), VORTA_EXT_E_NO_STREAM);  // no player yet
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(AddStream(2, i + 1), 0);
        PlayInfo info;
        ASSERT_TRUE(Record(2, i + 1, info));
        EXPECT_EQ(info.nPort, freed[i]) << "reuse #" << i;
    }
    EXPECT_EQ(AddStream(2, 99), VORTA_EXT_E_NO_PORT);
}

TEST_F(ExtCoreTest, RecordStoredOverSameKeyReleasesTheOldOne)
{
    ASSERT_EQ(AddStream(1, 7), 0);
    FeedFrame(1, 7);  // creates the old record's player
    PlayInfo first;
    ASSERT_TRUE(Record(1, 7, first));
    ASSERT_EQ(CLumoScript::LivePlayers(), 1);
    ASSERT_EQ(AddStream(1, 7), 0);
    PlayInfo second;
    ASSERT_TRUE(Record(1, 7, second));
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);
    // The old player lost its IVS callback before it was deleted, as on a stop.
    const auto methods = CLumoScript::Methods(static_cast<int32_t>(first.nPort));
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "setIVSCallBack"), 2);  // installed, then taken off
    const auto ivs = std::find(methods.rbegin(), methods.rend(), "setIVSCallBack");
    const auto stop = std::find(methods.rbegin(), methods.rend(), "dtor");
    ASSERT_NE(stop, methods.rend());
    EXPECT_GT(ivs - methods.rbegin(), stop - methods.rbegin());
    EXPECT_EQ(second.pPlayer, nullptr);
    EXPECT_EQ(Records(), 1u);
    EXPECT_EQ(PortMapSize(), 1u);
    // The old port went back to the pool and the old timer is gone: one report, for the new record.
    EXPECT_EQ(VortaDllExt.FreePort(first.nPort), false);
    Advance(30000);
    EXPECT_EQ(Disconnects(), 1u);
}

TEST_F(ExtCoreTest, UnitExtTwiceThenInitExtRecreatesTheTimerManager)
{
    LogCapture log;
    ASSERT_EQ(AddStream(3, 1), 0);
    FeedFrame(3, 1);
    EXPECT_EQ(VORTA_UnitExt(), 0);
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);
    EXPECT_EQ(Records(), 0u);
    EXPECT_EQ(PortMapSize(), 0u);
    EXPECT_FALSE(VortaDllExt.HasTimerMgr());
    EXPECT_EQ(VORTA_UnitExt(), 0);
    EXPECT_EQ(log.Count("CloseAllTasks Begin"), 2u);
    EXPECT_EQ(log.Count("CloseAllTasks END"), 2u);
    EXPECT_TRUE(log.Has("Vorta_Ext", "[VORTA_EXT]VortaDllExt.Uninitialize()"));

    // Without a timer manager a stream gets no media data timer and is never reported.
    ASSERT_EQ(AddStream(3, 2), 0);
    PlayInfo noTimer;
    ASSERT_TRUE(Record(3, 2, noTimer));
    EXPECT_EQ(TimerOf(3, 2), kNoTimer);

    EXPECT_EQ(VORTA_InitExt(), 0);
    EXPECT_TRUE(log.Has("[VORTA_EXT]VortaDllExt.Initialize()"));
    ASSERT_EQ(AddStream(3, 3), 0);
    PlayInfo withTimer;
    ASSERT_TRUE(Record(3, 3, withTimer));
    EXPECT_NE(TimerOf(3, 3), kNoTimer);
    Advance(120000);
    std::lock_guard<std::mutex> lock(g_mtx);
    ASSERT_EQ(g_disconnects.size(), 1u);
    EXPECT_EQ(g_disconnects[0].seq, 3);
}

TEST_F(ExtCoreTest, SilenceIsReportedOnceAndFramesPostponeIt)
{
    LogCapture log;
    ASSERT_EQ(AddStream(4, 11), 0);
    Advance(20000);
    FeedFrame(4, 11);  // rearms: the silence counts from here
    Advance(29999);
    EXPECT_EQ(Disconnects(), 0u);
    Advance(1);
    ASSERT_EQ(Disconnects(), 1u);
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        EXPECT_EQ(g_disconnects[0].h, 4);
        EXPECT_EQ(g_disconnects[0].seq, 11);
        EXPECT_EQ(g_disconnects[0].playMode, 1);
        EXPECT_EQ(g_disconnects[0].camera, "cam-1");
    }
    EXPECT_TRUE(log.Has("MediaDataDisconnect timer_id = ", "nSeq=11, CameraID=cam-1, nPlayMode=1, handle=4"));
    EXPECT_TRUE(log.Has("MediaDataDisconnect over!"));
    // Data arriving later does not arm supervision again.
    FeedFrame(4, 11);
    Advance(100000);
    EXPECT_EQ(Disconnects(), 1u);
}

TEST_F(ExtCoreTest, EndOfPlaybackCallsCompleteOnceAndIsNeverADisconnect)
{
    ASSERT_EQ(VORTA_SetMediaDataCompleteCallback(0, OnComplete, nullptr), 0);
    ASSERT_EQ(AddStream(5, 1), 0);
    char node[] = "cam-1";
    EXPECT_EQ(MediaDataCallback(5, 1, 2, node, 1, nullptr, 0, &VortaDllExt), 0);
    PlayInfo info;
    ASSERT_TRUE(Record(5, 1, info));
    EXPECT_EQ(TimerOf(5, 1), kNoTimer);
    EXPECT_EQ(info.pPlayer, nullptr);
    Advance(100000);
    EXPECT_EQ(Disconnects(), 0u);
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        EXPECT_EQ(g_completes, 1);
    }
    VORTA_SetMediaDataCompleteCallback(0, nullptr, nullptr);
}

TEST_F(ExtCoreTest, DisconnectIntervalSetting)
{
    EXPECT_EQ(VORTA_SetMediaDataDisconnectTimer(0), 0);
    EXPECT_EQ(VortaDllExt.m_IntervalTime.load(), 30000u);
    EXPECT_EQ(VORTA_SetMediaDataDisconnectTimer(5000), 0);
    ASSERT_EQ(AddStream(6, 1), 0);
    Advance(4999);
    EXPECT_EQ(Disconnects(), 0u);
    Advance(1);
    EXPECT_EQ(Disconnects(), 1u);
}

TEST_F(ExtCoreTest, SupervisionSettersRefuseNullCallbacks)
{
    EXPECT_EQ(VORTA_SetMediaDataFirstFrameCallback(nullptr, nullptr), VORTA_EXT_E_NULL_ARG);
    EXPECT_EQ(VORTA_SetMediaDataDisconnectCallback(nullptr, nullptr), VORTA_EXT_E_NULL_ARG);
    // The refused call changed nothing: the stored disconnect callback still reports.
    ASSERT_EQ(AddStream(6, 2), 0);
    Advance(30000);
    EXPECT_EQ(Disconnects(), 1u);
}

TEST_F(ExtCoreTest, StopPlayReleasesEverythingTheRecordOwned)
{
    LogCapture log;
    ASSERT_EQ(AddStream(8, 1), 0);
    FeedFrame(8, 1);
    PlayInfo info;
    ASSERT_TRUE(Record(8, 1, info));
    EXPECT_EQ(VortaDllExt.StopPlay(8, 1, false), 0);
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);
    EXPECT_EQ(PortMapSize(), 0u);
    const auto methods = CLumoScript::Methods(static_cast<int32_t>(info.nPort));
    ASSERT_GE(methods.size(), 4u);
    EXPECT_EQ(methods[methods.size() - 4], "setIVSCallBack");
    EXPECT_EQ(methods[methods.size() - 3], "stop");
    EXPECT_EQ(methods[methods.size() - 2], "closeStream");
    EXPECT_EQ(methods.back(), "dtor");
    EXPECT_TRUE(log.Has("StopPlay begin seq = 1, blocal = false"));
    EXPECT_TRUE(log.Has("CPDLLVortaExt::StopPlay", "StopPlay END"));
    Advance(100000);
    EXPECT_EQ(Disconnects(), 0u);
}

// With the SDK log at debug level, the parser's line for a field it turns down is in the SDK log.
TEST_F(ExtCoreTest, ParserRejectionsReachTheSdkLogAtDebugLevel)
{
    LogCapture log;
    nxo::DPrintLog& sdkLog = nxo::DPrintLog::Instance();
    const int before = sdkLog.GetLevel();
    sdkLog.SetLevel(2);
    ASSERT_EQ(VORTA_InitExt(), 0);
    // Transport stream packets of PID 256 with the reserved adaptation_field_control 0.
    std::vector<uint8_t> ts(188 * 8, 0xFF);
    for (size_t i = 0; i < ts.size(); i += 188) {
        ts[i] = 0x47;
        ts[i + 1] = 0x01;
        ts[i + 2] = 0x00;
        ts[i + 3] = 0x00;
    }
    const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_MPEG2_TS);
    ASSERT_NE(h, 0);
    ZSP_InputData(h, ts.data(), static_cast<uint32_t>(ts.size()));
    ZSP_DestroyParser(h);
    sdkLog.SetLevel(before);
    EXPECT_TRUE(log.Has("ZStreamParser", "TS PID 256 adaptation_field_control 0 (reserved)"));
}

// A record's pool port goes back to the pool with the lease that holds it, once; one taken out
// for the player lifetime code is the taker's to give back.
TEST_F(ExtCoreTest, APoolPortLeaseGivesItsPortBackOnceUnlessItWasTaken)
{
    const size_t nFree = registry_probe::FreePorts();
    {
        CPortLease lease(VortaDllExt, VortaDllExt.AllocPort());
        ASSERT_NE(lease.Port(), kNoPort);
        EXPECT_EQ(registry_probe::FreePorts(), nFree - 1);
        CPortLease moved(std::move(lease));
        EXPECT_EQ(lease.Port(), kNoPort);
        lease.Reset();
        EXPECT_EQ(registry_probe::FreePorts(), nFree - 1);
    }
    EXPECT_EQ(registry_probe::FreePorts(), nFree);

    CPortLease taken(VortaDllExt, VortaDllExt.AllocPort());
    const uint32_t nPort = taken.Take();
    taken.Reset();
    EXPECT_EQ(taken.Port(), kNoPort);
    EXPECT_EQ(registry_probe::FreePorts(), nFree - 1);
    EXPECT_TRUE(VortaDllExt.FreePort(nPort));
}

// A record's media data timer goes with the lease that holds it, once: a moved lease leaves its
// source empty (the source going disarms nothing), and an assigned one disarms the timer it held.
TEST_F(ExtCoreTest, ATimerLeaseDisarmsItsTimerOnceWhenItGoesOrIsReplaced)
{
    // Held by the timer manager, which lets it go with the last of its timers.
    struct CIdle : nxo::DTimerHandler {
        void OnTimer(uint32_t) override {}
    };
    CTimerService& timers = VortaDllExt.m_timers;
    // A known id can be paused; a destroyed one is refused.
    auto armed = [&](uint32_t nId) { return timers.Pause(nId); };
    const uint32_t nFirst = timers.Create(new CIdle);
    const uint32_t nSecond = timers.Create(new CIdle);
    ASSERT_TRUE(armed(nFirst) && armed(nSecond));
    {
        CTimerLease lease(timers, nFirst);
        CTimerLease moved;
        {
            CTimerLease source(std::move(lease));
            EXPECT_EQ(lease.Id(), CTimerLease::kNone);
            moved = std::move(source);
            EXPECT_EQ(source.Id(), CTimerLease::kNone);
        }
        EXPECT_TRUE(armed(nFirst));
        moved = CTimerLease(timers, nSecond);
        EXPECT_FALSE(armed(nFirst));
        EXPECT_TRUE(armed(nSecond));
    }
    EXPECT_FALSE(armed(nSecond));
}

// A record's IVS binding shows the IVS callback until it is reset; the IVS port it opened goes
// with it, once: a moved-from binding, or one reset again after the port was opened for the port's
// next stream, releases nothing.
TEST_F(ExtCoreTest, AnIvsBindingReleasesThePortItOpenedOnce)
{
    constexpr uint32_t kPort = 377;
    {
        CIvsBinding ivs;
        EXPECT_TRUE(ivs.Shown());
        ivs.Open(kPort);
        EXPECT_EQ(VIVS_GetPortKinds(kPort), 7) << "every figure kind set up";
        CIvsBinding moved(std::move(ivs));
        ivs.Reset();
        EXPECT_EQ(VIVS_GetPortKinds(kPort), 7) << "a moved-from binding holds no port";
        EXPECT_TRUE(moved.Shown());
    }
    EXPECT_EQ(VIVS_GetPortKinds(kPort), -1) << "released with the binding";

    CIvsBinding ivs;
    ivs.Open(kPort);
    ivs.Reset();
    EXPECT_FALSE(ivs.Shown());
    EXPECT_EQ(VIVS_GetPortKinds(kPort), -1);
    CIvsBinding next;
    next.Open(kPort);
    ivs.Reset();
    EXPECT_EQ(VIVS_GetPortKinds(kPort), 7) << "a second reset leaves the next stream's port alone";
}

}  // namespace
