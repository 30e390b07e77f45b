// The live service built on a fake core SDK: what the core answers reaches the caller as it came,
// and a stream is registered, and closed in the core SDK, only as the core SDK opened it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/PDLLVortaExt.h"
#include "core/tests/RegistryProbe.h"
#include "live/LiveService.h"
#include "stream/MediaDataPath.h"

namespace {

// Stands in for the core SDK: it answers from the preset fields and logs each open and close as
// text, so one comparison checks the calls, their order and their arguments.
class FakeCore : public CExtCoreSdk {
public:
    int32_t nOpenResult = 0;
    int32_t nCloseResult = 0;
    // Differs from the values the tests put in seq beforehand (-5 and 0), so a 77 there must come
    // from the core.
    int32_t nNextSeq = 77;
    std::vector<std::string> calls;

    int32_t GetRealStream(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALSTREAM_REQ* pReq,
                          VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t) override
    {
        // The log says "media path" only if the service passed both MediaDataCallback and the
        // global VortaDllExt as its user pointer; a change to either fails the comparison.
        calls.push_back("open h" + std::to_string(nPDLLHandle) + " " + pReq->szCameraId +
                        (fnData == MediaDataCallback && pUser == &VortaDllExt ? " media path" : " elsewhere"));
        // A refused open leaves the caller's seq unwritten, so the fake itself supplies no number
        // to register.
        if (nOpenResult == 0) *pnSeq = nNextSeq;
        return nOpenResult;
    }
    int32_t CloseRealStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout) override
    {
        calls.push_back("close h" + std::to_string(nPDLLHandle) + " seq" + std::to_string(nSeq) + " t" +
                        std::to_string(nTimeout));
        return nCloseResult;
    }
};

class LiveServiceTest : public ::testing::Test {
protected:
    static VORTA_REALPLAY_REQUEST Request(const char* szCameraId)
    {
        VORTA_REALPLAY_REQUEST req{};
        std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
        return req;
    }
    // Looks in the global VortaDllExt, which outlives each fixture, so a test that opens a stream
    // must also stop it.
    static bool Registered(int32_t h, int32_t seq)
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        return VortaDllExt.m_mapSeqToPlayer.count(SeqKey{h, seq}) == 1;
    }

    // m_service is built from the three members above it, and members initialise in declaration
    // order, so it must stay last.
    FakeCore m_core;
    CExtPlayerFactory m_players;
    CTimerService m_timers;
    CLiveService m_service{ExtPlatform{m_core, m_players, m_timers}};
};

TEST_F(LiveServiceTest, ACoreRefusalIsHandedOnAsItCameAndRegistersNothing)
{
    const VORTA_REALPLAY_REQUEST req = Request("cam-9");
    int32_t seq = -5;
    EXPECT_EQ(m_service.StartRealplay(3, nullptr, &req, nullptr, 100, {}).result, ExtResult::kBadArgument);
    EXPECT_EQ(m_service.StartRealplay(3, &seq, nullptr, nullptr, 100, {}).result, ExtResult::kBadArgument);
    EXPECT_TRUE(m_core.calls.empty());

    m_core.nOpenResult = VORTA_ERR_CHANNEL_OFFLINE;
    const ExtStatus status = m_service.StartRealplay(3, &seq, &req, nullptr, 100, {});
    EXPECT_EQ(status.result, ExtResult::kForwarded);
    EXPECT_EQ(status.nForwarded, VORTA_ERR_CHANNEL_OFFLINE);
    EXPECT_EQ(m_core.calls, (std::vector<std::string>{"open h3 cam-9 media path"}));
    // Looks under whatever seq holds after the refusal and under 77, the number a successful open
    // would have given.
    EXPECT_FALSE(Registered(3, seq));
    EXPECT_FALSE(Registered(3, 77));
}

TEST_F(LiveServiceTest, AnOpenedStreamIsRegisteredUnderTheCoresSeqAndItsStopClosesItThere)
{
    const VORTA_REALPLAY_REQUEST req = Request("cam-4");
    int32_t seq = 0;
    ASSERT_TRUE(m_service.StartRealplay(3, &seq, &req, nullptr, 100, {}).Ok());
    EXPECT_EQ(seq, 77);
    EXPECT_TRUE(Registered(3, 77));

    // The close is made to fail so that the test can tell the forwarded answer from the local
    // cleanup, which must happen anyway.
    m_core.nCloseResult = VORTA_ERR_INVALID_SEQ;
    const ExtStatus status = m_service.StopRealplay(3, 77, 250);
    EXPECT_EQ(status.result, ExtResult::kForwarded);
    EXPECT_EQ(status.nForwarded, VORTA_ERR_INVALID_SEQ);
    EXPECT_EQ(m_core.calls, (std::vector<std::string>{"open h3 cam-4 media path", "close h3 seq77 t250"}));
    // The local side goes whatever the core answered.
    EXPECT_FALSE(Registered(3, 77));
    // Each count must be back at zero; a leftover entry is reported by its name.
    for (const auto& [name, n] : registry_probe::Sizes()) EXPECT_EQ(n, 0u) << name;
}

}  // namespace
