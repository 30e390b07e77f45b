// The overlay service built on its own, beside the process's: fake core SDK and players (the OSD
// needs neither), the stream registry of the root, its text drawn into a test window.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/PDLLVortaExt.h"
#include "overlay/OverlayService.h"
#include "TestWindow.h"

namespace {

using vwin_test::kWhite;
using vwin_test::TestWindow;

class OverlayServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_timers.Open();
        for (const SeqKey& key : {SeqKey{1, 7}, SeqKey{2, 7}})
            ASSERT_EQ(VortaDllExt.AddPlayInfo({.nPDLLHandle = key.nPDLLHandle, .nSeq = key.nSeq}), 0);
    }
    void TearDown() override
    {
        VortaDllExt.StopPlay(1, 7, false);
        VortaDllExt.StopPlay(2, 7, false);
        m_timers.Close();
    }
    bool Shown(const SeqKey& key)
    {
        const std::map<SeqKey, OsdInfo> osd = m_service.OsdForTest();
        auto it = osd.find(key);
        return it != osd.end() && it->second.bShow != 0;
    }
    // Draws the overlays of key into a fresh window; the box of what was drawn.
    RECT DrawnBox(const SeqKey& key)
    {
        TestWindow wnd(320, 240);
        HDC hDc = GetDC(wnd.hwnd());
        m_service.DrawOverlays(key, hDc);
        ReleaseDC(wnd.hwnd(), hDc);
        return wnd.ChangedBox(kWhite);
    }

    CExtCoreSdk m_core;
    CExtPlayerFactory m_players;
    CTimerService m_timers;
    COverlayService m_service{ExtPlatform{m_core, m_players, m_timers}, VortaDllExt};
};

bool Empty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

TEST_F(OverlayServiceTest, OsdRecordsAreKeptPerStreamUntilTheirHandleCloses)
{
    EXPECT_EQ(m_service.SetOsdText(1, 8, "none"), ExtResult::kNoStream);
    EXPECT_EQ(m_service.HideOsdText(1, 8), ExtResult::kNoStream);
    ASSERT_EQ(m_service.SetOsdTextEx(1, 7, "cam one", 240, 320, "", 10, 0, 10, 10, RGB(255, 0, 0)), ExtResult::kOk);
    ASSERT_EQ(m_service.SetOsdText(2, 7, "cam two"), ExtResult::kOk);
    EXPECT_FALSE(Empty(DrawnBox({1, 7})));
    EXPECT_EQ(m_service.SetOsdTextEx(1, 7, std::string(256, 'x').c_str(), 240, 320, "", 10, 0, 10, 10, 0),
              ExtResult::kTooLong);
    EXPECT_EQ(m_service.SetOsdTextEx(1, 7, "", 240, 320, "", 10, 0, 10, 10, 0), ExtResult::kOk);  // changes nothing
    EXPECT_EQ(m_service.OsdForTest().at({1, 7}).strText, "cam one");
    EXPECT_EQ(m_service.SetOsdTextEx(1, 7, "x", 0, 320, "", 10, 0, 10, 10, 0), ExtResult::kBadArgument);

    ASSERT_EQ(m_service.HideOsdText(1, 7), ExtResult::kOk);
    EXPECT_FALSE(Shown({1, 7}));
    EXPECT_TRUE(Empty(DrawnBox({1, 7})));
    // The records outlive their streams and VORTA_UnitExt; a handle's close takes only its own.
    VortaDllExt.StopPlay(2, 7, false);
    m_service.Uninitialize();
    EXPECT_TRUE(Shown({2, 7}));
    m_service.CloseHandle(1);
    EXPECT_EQ(m_service.OsdForTest().count({1, 7}), 0u);
    EXPECT_TRUE(Shown({2, 7}));
    EXPECT_FALSE(Empty(DrawnBox({2, 7})));
}

}  // namespace
