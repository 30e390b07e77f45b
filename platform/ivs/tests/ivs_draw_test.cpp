// The figures of a port drawn into a window surface: where, in which colour, and when not.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "TestWindow.h"
#include "VortaIvs.h"

namespace {

using vwin_test::TestWindow;

constexpr uint32_t kRed = 0x00FF0000, kGreen = 0x0000FF00, kYellow = 0x00FFFF00;

VIVS_REGION Box(int32_t l, int32_t t, int32_t r, int32_t b)
{
    VIVS_REGION reg{};
    reg.nPointCount = 4;
    reg.points[0] = {l, t};
    reg.points[1] = {r, t};
    reg.points[2] = {r, b};
    reg.points[3] = {l, b};
    return reg;
}

template <class Record>
std::vector<uint8_t> Data(const std::vector<Record>& recs, uint32_t nCount)
{
    std::vector<uint8_t> d(4 + recs.size() * sizeof(Record));
    std::memcpy(d.data(), &nCount, 4);
    if (!recs.empty()) std::memcpy(d.data() + 4, recs.data(), recs.size() * sizeof(Record));
    return d;
}

class IvsDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(VIVS_Init(), 1);
        ASSERT_EQ(VIVS_InitPort(kPort), 1);
        for (int kind = 1; kind <= 3; ++kind) ASSERT_EQ(VIVS_SetupKind(kPort, kind, 0xFFFFFFFF, 0, 0), 1);
        w = std::make_unique<TestWindow>(512, 256);  // 16 figure units per pixel across, 32 down
        dc = GetDC(w->hwnd());
    }
    void TearDown() override
    {
        ReleaseDC(w->hwnd(), dc);
        VIVS_Shutdown();
    }
    // Erases the window and draws the port for frame time t.
    void Draw(uint32_t t)
    {
        InvalidateRect(w->hwnd(), nullptr, TRUE);
        ASSERT_EQ(VIVS_Draw(kPort, dc, w->hwnd(), t), 1);
    }
    static constexpr uint32_t kPort = 120;
    std::unique_ptr<TestWindow> w;
    HDC dc = nullptr;
};

TEST_F(IvsDraw, AlarmRuleOutlineAndNameInRedWhereTheRegionIs)
{
    auto rule = std::make_unique<VIVS_ALARM_RULE>();
    std::memset(rule.get(), 0, sizeof *rule);
    rule->nCount = 1;
    std::strcpy(rule->szRuleName, "Fence");
    rule->nAlarmType = 302;
    rule->nRegionCount = 1;
    rule->regions[0] = Box(1600, 3200, 4800, 6400);  // pixels 100..300 across, 100..200 down
    ASSERT_EQ(VIVS_InputAlarmRule(kPort, 0, rule.get(), sizeof *rule), 1);
    Draw(1000);
    // The outline passes through each edge's middle, the inside stays untouched.
    EXPECT_EQ(w->At(200, 100), kRed);
    EXPECT_EQ(w->At(300, 150), kRed);
    EXPECT_EQ(w->At(200, 200), kRed);
    EXPECT_EQ(w->At(100, 150), kRed);
    EXPECT_EQ(w->At(200, 160), vwin_test::kWhite);
    const RECT box = w->ChangedBox();
    EXPECT_NEAR(box.left, 100, 1);
    EXPECT_NEAR(box.top, 100, 1);
    EXPECT_LE(box.right, 302);
    EXPECT_LE(box.bottom, 202);
    // The name sits inside the region's top-left corner.
    int nameInk = 0;
    for (int y = 103; y < 125; ++y)
        for (int x = 103; x < 160; ++x) {
            const uint32_t p = w->At(x, y);
            nameInk += (p >> 16) > 200 && ((p >> 8) & 0xFF) < 120;  // red, edges blended with white
        }
    EXPECT_GT(nameInk, 10);
    // The same type and name replaces the rule; hidden, nothing is drawn.
    rule->regions[0] = Box(0, 0, 800, 800);
    ASSERT_EQ(VIVS_InputAlarmRule(kPort, 0, rule.get(), sizeof *rule), 1);
    int nAlarms = 0;
    VIVS_GetPortCounts(kPort, nullptr, nullptr, nullptr, &nAlarms);
    EXPECT_EQ(nAlarms, 1);
    Draw(1000);
    EXPECT_EQ(w->At(200, 100), vwin_test::kWhite);
    ASSERT_EQ(VIVS_ShowKind(kPort, VIVS_KIND_ALARM, 0), 1);
    Draw(1000);
    EXPECT_EQ(w->ChangedBox(), (RECT{0, 0, 0, 0}));
    EXPECT_EQ(VIVS_InputAlarmRule(kPort, 0, rule.get(), sizeof *rule - 1), 0);
}

TEST_F(IvsDraw, ObjectsShownFromTheirReportWhileFreshWithTrails)
{
    const int32_t trail = 8;
    ASSERT_EQ(VIVS_SetParamBlock(kPort, VIVS_PARAM_TRAIL, &trail, 4), 1);
    ASSERT_EQ(VIVS_SetOption(kPort, VIVS_OPT_HOLD, 25), 1);  // 1 s
    for (int32_t step = 0; step < 3; ++step) {
        const auto d = Data<VIVS_OBJECT>({{7, 1600 + step * 800, 1600, 3200 + step * 800, 4800, 1}}, 1);
        ASSERT_EQ(VIVS_InputObjects(kPort, d.data(), static_cast<uint32_t>(d.size()), 5000 + step * 40), 1);
    }
    Draw(5080);
    EXPECT_EQ(w->At(250, 50), kYellow);   // the box's top edge, now at x 200..300, y 50..150
    EXPECT_EQ(w->At(250, 100), kYellow);  // the trail through the centres x 150, 200, 250 at y 100
    EXPECT_EQ(w->At(175, 100), kYellow);  // left of the box: only the trail is there
    Draw(5080 + 1000);
    EXPECT_EQ(w->At(250, 50), kYellow);  // still within the hold time
    Draw(5080 + 1001);
    EXPECT_EQ(w->ChangedBox(), (RECT{0, 0, 0, 0}));
    Draw(4999);  // a picture from before the report
    EXPECT_EQ(w->ChangedBox(), (RECT{0, 0, 0, 0}));
    // The count says 2 objects, the data hold one: only what is inside the data is read.
    const auto d = Data<VIVS_OBJECT>({{8, 0, 0, 100, 100, 1}}, 2);
    EXPECT_EQ(VIVS_InputObjects(kPort, d.data(), static_cast<uint32_t>(d.size()), 6000), 1);
    int nObjects = 0;
    VIVS_GetPortCounts(kPort, nullptr, nullptr, &nObjects, nullptr);
    EXPECT_EQ(nObjects, 2);
    EXPECT_EQ(VIVS_InputObjects(kPort, d.data(), 3, 6000), 0);
    const int32_t tooLong = 65;
    EXPECT_EQ(VIVS_SetParamBlock(kPort, VIVS_PARAM_TRAIL, &tooLong, 4), 0);
}

TEST_F(IvsDraw, ObjectsNoLongerShownAreForgotten)
{
    ASSERT_EQ(VIVS_SetOption(kPort, VIVS_OPT_HOLD, 25), 1);  // 1 s
    // A tracker hands out a new id for every object it sees: a thousand over time.
    for (uint32_t id = 1; id <= 1000; ++id) {
        const auto d = Data<VIVS_OBJECT>({{id, 0, 0, 100, 100, 1}}, 1);
        ASSERT_EQ(VIVS_InputObjects(kPort, d.data(), static_cast<uint32_t>(d.size()), 10000 + id * 40), 1);
    }
    int nObjects = 0;
    VIVS_GetPortCounts(kPort, nullptr, nullptr, &nObjects, nullptr);
    EXPECT_EQ(nObjects, 26);  // those reported within the last second
    // Time going back (a seek, backward play) drops those too far ahead as well.
    const auto d = Data<VIVS_OBJECT>({{5000, 0, 0, 100, 100, 1}}, 1);
    ASSERT_EQ(VIVS_InputObjects(kPort, d.data(), static_cast<uint32_t>(d.size()), 1000), 1);
    VIVS_GetPortCounts(kPort, nullptr, nullptr, &nObjects, nullptr);
    EXPECT_EQ(nObjects, 1);
}

TEST_F(IvsDraw, StreamRulesAreDrawnAfterTheRefreshOnlyAndNotWhenTheKindIsNotSetUp)
{
    VIVS_RULE rule{};
    std::strcpy(rule.szName, "Line");
    rule.region.nPointCount = 2;
    rule.region.points[0] = {0, 4096};
    rule.region.points[1] = {8191, 4096};
    const auto d = Data<VIVS_RULE>({rule}, 1);
    ASSERT_EQ(VIVS_InputRules(kPort, 0, d.data(), static_cast<uint32_t>(d.size()), 100), 1);
    Draw(100);
    EXPECT_EQ(w->ChangedBox(), (RECT{0, 0, 0, 0}));
    ASSERT_EQ(VIVS_Refresh(kPort), 1);
    Draw(100);
    EXPECT_EQ(w->At(256, 128), kGreen);
    EXPECT_EQ(w->At(10, 128), kGreen);
    // A port whose kinds were never set up draws nothing.
    ASSERT_EQ(VIVS_InitPort(kPort), 1);
    ASSERT_EQ(VIVS_InputRules(kPort, 0, d.data(), static_cast<uint32_t>(d.size()), 100), 1);
    ASSERT_EQ(VIVS_Refresh(kPort), 1);
    Draw(100);
    EXPECT_EQ(w->ChangedBox(), (RECT{0, 0, 0, 0}));
    EXPECT_EQ(VIVS_Draw(kPort + 1, dc, w->hwnd(), 100), 0);
    EXPECT_EQ(VIVS_Draw(kPort, dc, nullptr, 100), 0);
}

}  // namespace
