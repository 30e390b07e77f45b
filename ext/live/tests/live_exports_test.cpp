// The real-play exports on the embedded platform with the scripted player: what each start export
// attaches to its stream (seen in the player's journal and the core's journal), the stream data a
// start with callback hands out, a start refused for want of a port, and what a stop releases.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/PlatformExtTest.h"
#include "live/LiveService.h"
#include "ZStreamParser.h"

namespace {

struct StreamData {
    int32_t kind;
    std::vector<uint8_t> data;
    std::string vendor;
};
std::mutex g_mtx;
std::map<int32_t, std::vector<StreamData>> g_streamData;  // seq -> in arrival order
void OnStreamData(int32_t, int32_t nSeq, int32_t nKind, const uint8_t* p, uint32_t n, const char* szVendor, void*)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    g_streamData[nSeq].push_back({nKind, std::vector<uint8_t>(p, p + n), szVendor});
}

std::vector<std::pair<int32_t, int32_t>> g_asyncResult;  // seq, result
void OnAsyncResult(int32_t, uint32_t, int32_t nSeq, int32_t nResult, void*)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    g_asyncResult.push_back({nSeq, nResult});
}

class RealplayExportsTest : public PlatformExtTest {
protected:
    void SetUp() override
    {
        PlatformExtTest::SetUp();
        std::lock_guard<std::mutex> lock(g_mtx);
        g_streamData.clear();
        g_asyncResult.clear();
    }
    // The stream's port once its first frame has created its player (0 when none comes).
    static int32_t WaitForPlayer(int32_t seq, size_t nFed = 1)
    {
        int32_t port = 0;
        WaitUntil([&] {
            PlayInfo info;
            if (!Record(s_h, seq, info) || info.pPlayer == nullptr) return false;
            port = static_cast<int32_t>(info.nPort);
            return CLumoScript::Count("inputData", port) >= nFed;
        });
        return port;
    }
    static bool HasMethod(int32_t port, const char* method) { return CLumoScript::Count(method, port) > 0; }
};

TEST_F(RealplayExportsTest, WithCallbackHandsOutTheHeaderAndEveryFrameAsFed)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("cam-101");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRealplayWithCallback(s_h, &seq, &req, nullptr, OnStreamData, nullptr, 5000), 0);
    const int32_t port = WaitForPlayer(seq, 5);
    ASSERT_NE(port, 0);
    EXPECT_TRUE(HasMethod(port, "SetVisibleDecCallBack"));  // this start enables the decode callback
    ASSERT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
    std::vector<std::vector<uint8_t>> fed;
    for (const auto& c : CLumoScript::Calls(port)) {
        if (c.strMethod == "inputData") fed.push_back(c.vData);
    }
    std::lock_guard<std::mutex> lock(g_mtx);
    const auto& got = g_streamData[seq];
    ASSERT_GE(got.size(), fed.size() + 1);
    EXPECT_EQ(got[0].kind, 0);
    EXPECT_EQ(got[0].vendor, "zentro");
    for (size_t i = 0; i < fed.size(); ++i) {
        EXPECT_EQ(got[i + 1].kind, 1) << i;
        EXPECT_EQ(got[i + 1].vendor, "zentro") << i;
        EXPECT_EQ(got[i + 1].data, fed[i]) << "frame " << i << " differs from what the player got";
    }
}

TEST_F(RealplayExportsTest, EachStartOpensItsCoreStreamAndEnablesTheDecodeCallbackOnlyWhenAsked)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("cam-201");
    const HWND wnd = reinterpret_cast<HWND>(0x40);
    int32_t preview = 0, plain = 0, exOff = 0, exOn = 0;
    ASSERT_EQ(VORTA_StartRealplayPreview(s_h, &preview, &req, 3, wnd, 5000), 0);
    ASSERT_EQ(VORTA_StartRealplay(s_h, &plain, &req, wnd, 5000), 0);
    ASSERT_EQ(VORTA_StartRealplayEx(s_h, &exOff, &req, wnd, 0, 5000), 0);
    ASSERT_EQ(VORTA_StartRealplayEx(s_h, &exOn, &req, wnd, 1, 5000), 0);
    const auto previews = CoreCalls("GetRealStreamPreview", preview);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0]["args"]["camera"], "cam-201");
    EXPECT_EQ(previews[0]["args"]["preview"], 3);
    const struct {
        int32_t seq;
        bool bDecode;
    } cases[] = {{preview, false}, {plain, false}, {exOff, false}, {exOn, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seq);
        const int32_t port = WaitForPlayer(c.seq);
        ASSERT_NE(port, 0);
        EXPECT_EQ(HasMethod(port, "SetVisibleDecCallBack"), c.bDecode);
        bool played = false;
        for (const auto& call : CLumoScript::Calls(port))
            played = played || (call.strMethod == "play" && call.hWnd == wnd);
        EXPECT_TRUE(played);
        EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, c.seq, 5000), 0);
    }
}

TEST_F(RealplayExportsTest, NoFreePortLeavesTheCoreStreamOpenUnderAValidSeq)
{
    std::vector<uint32_t> taken;
    for (uint32_t port = VortaDllExt.AllocPort(); port != kNoPort; port = VortaDllExt.AllocPort())
        taken.push_back(port);
    const VORTA_REALPLAY_REQUEST req = LiveRequest("cam-101");
    int32_t seq = 0;
    EXPECT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), VORTA_EXT_E_NO_PORT);
    ASSERT_GT(seq, 0);
    VSIM_STREAM_STATS stats{};
    ASSERT_EQ(VSIM_GetStreamStats(s_h, seq, &stats), 0);
    EXPECT_EQ(stats.nState, 1);  // open in the core
    PlayInfo none;
    EXPECT_FALSE(Record(s_h, seq, none));
    // The application closes it with the seq it got.
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
    ASSERT_EQ(VSIM_GetStreamStats(s_h, seq, &stats), 0);
    EXPECT_EQ(stats.nState, 5);

    // The asynchronous start reports the same: 1016 with the seq of the open core stream.
    ASSERT_EQ(VORTA_SetRealPlayResultCallback(OnAsyncResult, nullptr), 0);
    uint32_t id = 0;
    ASSERT_EQ(VORTA_StartRealplayAsync(s_h, &id, &req, nullptr), 0);
    ASSERT_TRUE(WaitUntil([] {
        std::lock_guard<std::mutex> lock(g_mtx);
        return g_asyncResult.size() == 1;
    }));
    int32_t asyncSeq, asyncResult;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        asyncSeq = g_asyncResult[0].first;
        asyncResult = g_asyncResult[0].second;
    }
    EXPECT_EQ(asyncResult, VORTA_EXT_E_NO_PORT);
    ASSERT_GT(asyncSeq, 0);
    ASSERT_EQ(VSIM_GetStreamStats(s_h, asyncSeq, &stats), 0);
    EXPECT_EQ(stats.nState, 1);
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, asyncSeq, 5000), 0);
    VORTA_SetRealPlayResultCallback(nullptr, nullptr);
    for (uint32_t port : taken) VortaDllExt.FreePort(port);
}

TEST_F(RealplayExportsTest, StopDestroysTheStreamsParserHandle)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("cam-301");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
    ASSERT_NE(WaitForPlayer(seq), 0);
    const int hParser = ParserOf(s_h, seq);
    ASSERT_NE(hParser, 0);
    ASSERT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
    // Destroying it again fails: the stop gave the handle back (1023 streams would use them all up).
    EXPECT_EQ(ZSP_DestroyParser(hParser), 1);
}

// VORTA_UnitExt releases the local side only: the core's live streams stay open until the
// application closes them, which the stop export still does.
TEST_F(RealplayExportsTest, UnitExtLeavesTheCoreLiveStreamOpenForTheApplicationToClose)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("cam-101");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
    ASSERT_NE(WaitForPlayer(seq), 0);
    ASSERT_EQ(VORTA_UnitExt(), 0);
    EXPECT_EQ(CLumoScript::LivePlayers(), 0);
    // The stream's camera entry goes with the local side: the stream is no longer the extension's.
    EXPECT_TRUE(LiveService().RealPlayCamerasForTest().empty());
    VSIM_STREAM_STATS stats{};
    ASSERT_EQ(VSIM_GetStreamStats(s_h, seq, &stats), 0);
    EXPECT_EQ(stats.nState, 1);
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
    ASSERT_EQ(VSIM_GetStreamStats(s_h, seq, &stats), 0);
    EXPECT_EQ(stats.nState, 5);
    VORTA_InitExt();
}

}  // namespace
