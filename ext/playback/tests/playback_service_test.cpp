// The playback service built beside the process's one, on a fake core SDK and a counting player
// factory (players on the scripted backend), its timers on a manual clock of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <nxo/DClock.h>

#include "core/PDLLVortaExt.h"
#include "LumoPlayerScript.h"
#include "playback/PlaybackService.h"
#include "support/VovuWriter.h"

namespace {

// Records the calls of recorded streams as lines; every open gives seq 42.
class FakeCore : public CExtCoreSdk {
public:
    std::vector<std::string> calls;

    int32_t GetRecordStreamByTime(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_RECORDSTREAM_REQ* pReq,
                                  VORTA_MEDIA_DATA_CB, void*, int32_t) override
    {
        *pnSeq = 42;
        calls.push_back("open by time h" + std::to_string(nPDLLHandle) + " " + pReq->szCameraId);
        return 0;
    }
    int32_t GetRecordStreamByFile(int32_t, int32_t* pnSeq, const VORTA_RECORDSTREAM_REQ*, VORTA_MEDIA_DATA_CB, void*,
                                  int32_t) override
    {
        *pnSeq = 43;
        calls.push_back("open by file");
        return 0;
    }
    int32_t SetRecordStreamSpeed(int32_t, int32_t nSeq, int32_t nSpeed, int32_t) override
    {
        calls.push_back("speed seq" + std::to_string(nSeq) + " " + std::to_string(nSpeed));
        return 0;
    }
    int32_t SeekRecordStreamBySeq(int32_t, int32_t nSeq, uint64_t nSeekTime, uint64_t nEndTime, int32_t) override
    {
        calls.push_back("seek seq" + std::to_string(nSeq) + " " + std::to_string(nSeekTime) + ".." +
                        std::to_string(nEndTime));
        return 0;
    }
    int32_t CloseRecordStreamBySeq(int32_t, int32_t nSeq, int32_t) override
    {
        calls.push_back("close seq" + std::to_string(nSeq));
        return 0;
    }
    int32_t SynchroCloseRecordStreamBySeq(int32_t, int32_t nSeq, int32_t) override
    {
        calls.push_back("close seq" + std::to_string(nSeq) + " synchro");
        return 0;
    }
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
};

class CountingPlayers : public CExtPlayerFactory {
public:
    int nMade = 0;
    bool bReportFileTime = false;  // each player reports the file's times once its callback is set
    std::thread reporter;
    CLumoPlayer* Create(int32_t nPort, int32_t nProviderType) override
    {
        ++nMade;
        if (bReportFileTime) {
            reporter = std::thread([nPort] {
                for (int i = 0; i < 2000 && CLumoScript::Count("SetFileTimeDoneCallBack", nPort) == 0; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                CLumoScript::FireFileTime(nPort, 1700000000, 1700000060);
            });
        }
        return new CLumoPlayer(nPort, nProviderType);
    }
    ~CountingPlayers() override
    {
        if (reporter.joinable()) reporter.join();
    }
};

class PlaybackServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CLumoScript::Install();
        nxo::SetClock(m_clock);
        m_timers.Open();
        // The root's stream registry hands its playbacks' flows to this service while the test runs.
        VortaDllExt.SetPlaybackFlows(&m_service);
    }
    void TearDown() override
    {
        VortaDllExt.StopPlay(1, 42, false);
        VortaDllExt.StopPlay(1, 43, false);
        VortaDllExt.m_playerLifetime.Drain();
        VortaDllExt.SetPlaybackFlows(&PlaybackService());
        m_service.Uninitialize();
        m_timers.Close();
        nxo::SetClock(nullptr);
        CLumoScript::Uninstall();
    }
    void Advance(uint64_t ms)
    {
        m_clock->Advance(ms);
        ASSERT_TRUE(m_timers.WaitIdleForTest());
    }
    // A playback by time of cam-9 from 1000 to 2000, with a player as its first frame would make.
    void StartByTime()
    {
        VORTA_PLAYBACK_REQUEST req{};
        std::snprintf(req.szCameraId, sizeof req.szCameraId, "cam-9");
        req.nStartTime = 1000;
        req.nEndTime = 2000;
        CPlaybackService::StartRequest start;
        start.by = CPlaybackService::OpenBy::kTime;
        int32_t nSeq = 0;
        ASSERT_TRUE(m_service.StartPlayback(1, &nSeq, req, start).Ok());
        ASSERT_EQ(nSeq, 42);
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        PlayInfo& info = VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, 42});
        info.pPlayer = m_players.Create(static_cast<int32_t>(info.nPort), 1);
    }

    std::shared_ptr<nxo::DManualClock> m_clock = std::make_shared<nxo::DManualClock>(1000);
    FakeCore m_core;
    CountingPlayers m_players;
    CTimerService m_timers;
    CPlaybackService m_service{ExtPlatform{m_core, m_players, m_timers}, VortaDllExt};
};

TEST_F(PlaybackServiceTest, BackwardSpeedRunsTheCoreFastestThenRestoresItOnTheServicesClock)
{
    StartByTime();
    EXPECT_EQ(m_core.Take(), (std::vector<std::string>{"open by time h1 cam-9"}));
    EXPECT_EQ(m_service.FlowTimersForTest().count(SeqKey{1, 42}), 1u);
    EXPECT_EQ(m_service.PlaybackCamerasForTest().at(SeqKey{1, 42}), "cam-9");

    ASSERT_TRUE(m_service.SetSpeed(1, 42, 4, true, 5000).Ok());
    EXPECT_EQ(m_core.Take(), (std::vector<std::string>{"speed seq42 64"}));
    EXPECT_EQ(m_service.SetSpeed(1, 42, 3, false, 5000).result, ExtResult::kUnsupported);
    m_core.Take();
    Advance(9999);
    EXPECT_TRUE(m_core.Take().empty());
    Advance(1);
    EXPECT_EQ(m_core.Take(), (std::vector<std::string>{"speed seq42 4"}));
    EXPECT_TRUE(m_service.ResumeSpeedsForTest().empty());

    ASSERT_TRUE(m_service.StopBySeq(1, 42, 5000, true).Ok());
    EXPECT_EQ(m_core.Take(), (std::vector<std::string>{"close seq42 synchro"}));
    EXPECT_TRUE(m_service.FlowTimersForTest().empty());
    EXPECT_TRUE(m_service.PlaybackCamerasForTest().empty());
}

TEST_F(PlaybackServiceTest, PlayedTimeSeeksFromTheRangesStartOnAFreshPlayer)
{
    StartByTime();
    m_core.Take();
    ASSERT_EQ(m_players.nMade, 1);
    ASSERT_TRUE(m_service.SetRemotePlayedTime(1, 42, 30).Ok());
    EXPECT_EQ(m_core.Take(), (std::vector<std::string>{"seek seq42 1030..2000"}));
    EXPECT_EQ(m_players.nMade, 2);  // the old position's pictures are not shown first
    EXPECT_EQ(m_service.SetRemotePlayedTime(1, 77, 30).result, ExtResult::kNoStream);

    VORTA_PLAYBACK_REQUEST req{};
    CPlaybackService::StartRequest byFile;
    int32_t nSeq = 0;
    ASSERT_TRUE(m_service.StartPlayback(1, &nSeq, req, byFile).Ok());
    EXPECT_EQ(m_service.SetRemotePlayedTime(1, nSeq, 30).result, ExtResult::kWrongMode);
    m_core.Take();

    // The position callbacks and flows of another handle stay when one handle closes.
    ASSERT_TRUE(m_service
                    .SetPositionCallback(
                        1, [](int32_t, int32_t, uint32_t, int32_t, void*) {}, nullptr, 500)
                    .Ok());
    ASSERT_TRUE(m_service
                    .SetPositionCallback(
                        2, [](int32_t, int32_t, uint32_t, int32_t, void*) {}, nullptr, 500)
                    .Ok());
    m_service.CloseHandle(1);
    EXPECT_EQ(m_service.PositionTimersForTest().count(1), 0u);
    EXPECT_EQ(m_service.PositionTimersForTest().count(2), 1u);
    EXPECT_TRUE(m_service.FlowTimersForTest().empty());
}

TEST_F(PlaybackServiceTest, LocalTimeQueryGivesThePlayersReportOrTimesOut)
{
    namespace sp = Zentro::StreamParser::Test;
    const std::string path = ::testing::TempDir() + "/playback_service_time.vovu";
    {
        const sp::Bytes bytes =
            sp::Concat({sp::WriteVovu({.nKind = 0xFD, .nSeq = 1, .ext = {}, .payload = sp::Bytes(200, 1)}),
                        sp::WriteVovu({.nKind = 0xFC, .nSeq = 2, .ext = {}, .payload = sp::Bytes(100, 2)})});
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    uint64_t times[2] = {0, 0};
    // The scripted player never reports by itself: the query gives up after its timeout.
    EXPECT_EQ(m_service.GetPlaybackTimeByLocal(path.c_str(), times, 50).result, ExtResult::kTimedOut);
    m_players.bReportFileTime = true;
    ASSERT_TRUE(m_service.GetPlaybackTimeByLocal(path.c_str(), times, 10000).Ok());
    m_players.reporter.join();
    EXPECT_EQ(times[0], 1700000000u);
    EXPECT_EQ(times[1], 1700000060u);
    EXPECT_EQ(m_players.nMade, 2);
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);  // each query's player is gone with it
    EXPECT_EQ(m_service.GetPlaybackTimeByLocal("/no/such/file", times, 50).result, ExtResult::kUnsupported);
    std::remove(path.c_str());
}

}  // namespace
