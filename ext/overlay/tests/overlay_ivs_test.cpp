// The IVS overlay of a stream with the scripted player, and the alarm conversion table.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "overlay/AlarmConversion.h"
#include "overlay/OverlayService.h"
#include "TestWindow.h"
#include "VortaIvs.h"
#include "overlay/tests/WindowStreamTest.h"

namespace {

using vwin_test::TestWindow;
using vwin_test::ToGbk;

constexpr uint32_t kRed = 0x00FF0000, kGreen = 0x0000FF00;

// A region whose points all carry marker m, so a test can tell which bytes were copied.
VIVS_REGION Marked(int32_t m)
{
    VIVS_REGION r{};
    r.nPointCount = 3;
    for (int i = 0; i < 3; ++i) r.points[i] = {m, m + i};
    return r;
}

std::unique_ptr<VIVS_ALARM_RULE> Convert(uint32_t nType, const std::vector<uint8_t>& data, size_t nLen)
{
    auto rec = std::make_unique<AlarmRecord>();
    rec->nAlarmType = nType;
    rec->nLen = nLen;
    std::memcpy(rec->data, data.data(), std::min(data.size(), kAlarmDataSize));
    auto out = std::make_unique<VIVS_ALARM_RULE>();
    ConvertAlarm(*rec, *out);
    return out;
}

TEST(AlarmConversion, EachRowOfTheTableAndDataShorterThanItsOffsets)
{
    struct Row {
        std::vector<uint32_t> types;
        size_t valueAt;
        bool counted;
        size_t regionAt;  // the region, or the count with the regions after it
    } rows[] = {
        {{302, 303}, 1088, false, 184},
        {{304, 577, 578}, 1004, false, 184},
        {{305, 306, 308, 309, 326, 572}, 920, false, 184},
        {{574}, 1108, false, 184},
        {{575, 587}, 1172, false, 184},
        {{579}, 133272, false, 172},
        {{307}, 228, true, 232},
        {{311, 314, 589}, 11304, true, 184},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> data(kAlarmDataSize, 0);
        std::memcpy(&data[4], "Rule-A", 7);
        data[row.valueAt] = 0xC8;
        size_t regionsAt = row.regionAt;
        if (row.counted) {
            const uint32_t n = 3;
            std::memcpy(&data[row.regionAt], &n, 4);
            regionsAt += 4;
        }
        const size_t nRegions = row.counted ? 3 : 1;
        for (size_t i = 0; i < nRegions; ++i) {
            const VIVS_REGION r = Marked(static_cast<int32_t>(1000 * (i + 1)));
            std::memcpy(&data[regionsAt + i * sizeof r], &r, sizeof r);
        }
        for (uint32_t type : row.types) {
            SCOPED_TRACE(type);
            auto rule = Convert(type, data, data.size());
            EXPECT_EQ(rule->nCount, 1u);
            EXPECT_STREQ(rule->szRuleName, "Rule-A");
            EXPECT_EQ(rule->nAlarmType, type);
            EXPECT_EQ(rule->nValue, 0xC8u);
            ASSERT_EQ(rule->nRegionCount, nRegions);
            for (size_t i = 0; i < nRegions; ++i) EXPECT_EQ(rule->regions[i].points[2].y, int32_t(1000 * (i + 1) + 2));
        }
        const uint32_t type = row.types.front();
        SCOPED_TRACE(type);
        // The data end just before the value byte: value 0 (and, with it, what lies further on).
        auto rule = Convert(type, data, row.valueAt);
        EXPECT_EQ(rule->nValue, 0u);
        // The data end inside the (last) region: that region is absent, the others stay.
        rule = Convert(type, data, regionsAt + nRegions * sizeof(VIVS_REGION) - 1);
        EXPECT_EQ(rule->nRegionCount, nRegions - 1);
        // Nothing but the name: no regions, no value.
        rule = Convert(type, data, 20);
        EXPECT_STREQ(rule->szRuleName, "Rule-A");
        EXPECT_EQ(rule->nRegionCount, 0u);
        EXPECT_EQ(rule->nValue, 0u);
    }
}

TEST(AlarmConversion, CountedListsNamesAndUnknownTypes)
{
    std::vector<uint8_t> data(kAlarmDataSize, 0);
    for (uint32_t n : {0u, 16u, 0xFFFFFFFFu}) {
        std::memcpy(&data[232], &n, 4);
        EXPECT_EQ(Convert(307, data, data.size())->nRegionCount, 0u) << n;  // only 1 .. 15 are taken
    }
    const uint32_t n15 = 15;
    std::memcpy(&data[232], &n15, 4);
    EXPECT_EQ(Convert(307, data, data.size())->nRegionCount, 15u);
    // A UTF-8 name comes out in the system code page, a code page name as it is.
    const std::string utf8 = "周界 东门";
    std::memcpy(&data[4], utf8.c_str(), utf8.size() + 1);
    EXPECT_EQ(std::string(Convert(302, data, data.size())->szRuleName), ToGbk(utf8));
    const std::string gbk = ToGbk("周界");
    std::memcpy(&data[4], gbk.c_str(), gbk.size() + 1);
    EXPECT_EQ(std::string(Convert(302, data, data.size())->szRuleName), gbk);
    // A name without terminator is cut to 127 bytes, never inside a two-byte character.
    std::string longName;
    while (longName.size() < 200) longName += ToGbk("东");
    longName = "x" + longName;
    std::memcpy(&data[4], longName.data(), longName.size());
    const std::string cut = Convert(302, data, data.size())->szRuleName;
    EXPECT_EQ(cut.size(), 127u);
    EXPECT_EQ(cut, longName.substr(0, 127));
    // Other types: only the count.
    auto other = Convert(999, data, data.size());
    EXPECT_EQ(other->nCount, 1u);
    EXPECT_EQ(other->szRuleName[0], '\0');
    EXPECT_EQ(other->nRegionCount, 0u);
    EXPECT_EQ(other->nAlarmType, 0u);
}

class IvsOverlayTest : public WindowStreamTest {
protected:
    void SetUp() override
    {
        ScriptedExtTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenWindowStream(512, 256, 3));
        SetFrameTime(4000);
        CLumoScript::SetQueryResult(LUMO_QUERY_PICTURE_SHOWN, {1, 0, 0, 0});
    }
    static void SetFrameTime(uint32_t t)
    {
        std::vector<uint8_t> v(4);
        std::memcpy(v.data(), &t, 4);
        CLumoScript::SetQueryResult(LUMO_QUERY_FRAME_TIME, v);
    }
    // Erases the window, runs the draw callback once; pixels of colour c drawn.
    int Draw(uint32_t c)
    {
        DrawOnce();
        return m_wnd->CountOf(c);
    }
    // A fence alarm rule of type 302 around pixels 100..300 x 100..200.
    int32_t SetFence()
    {
        std::vector<uint8_t> data(1200, 0);
        std::memcpy(&data[4], "Fence", 6);
        VIVS_REGION r{};
        r.nPointCount = 4;
        r.points[0] = {1600, 3200};
        r.points[1] = {4800, 3200};
        r.points[2] = {4800, 6400};
        r.points[3] = {1600, 6400};
        std::memcpy(&data[184], &r, sizeof r);
        return VORTA_SetIVSAlarmInfo(1, 3, 302, data.data(), static_cast<int32_t>(data.size()));
    }
};

TEST_F(IvsOverlayTest, AlarmRuleDrawnForAStreamButNeverForProviderType2)
{
    ASSERT_EQ(SetFence(), 1);
    EXPECT_GT(Draw(kRed), 400);
    EXPECT_EQ(m_wnd->At(200, 100), kRed);
    // Before the player knows a frame time nothing is drawn.
    CLumoScript::SetQueryResult(LUMO_QUERY_FRAME_TIME, {0, 0, 0, 0});
    EXPECT_EQ(Draw(kRed), 0);
    SetFrameTime(4000);
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, 3}).nProviderType = 2;
    }
    EXPECT_EQ(Draw(kRed), 0);
    EXPECT_EQ(CLumoScript::Count("queryPlayInfo", m_port) > 0, true);
}

TEST_F(IvsOverlayTest, ShowFlagsHideAndShowEachKind)
{
    ASSERT_EQ(SetFence(), 1);
    EXPECT_EQ(VORTA_SetIvsShowFlag(1, 3, 1, 0), 0);
    EXPECT_EQ(Draw(kRed), 0);
    EXPECT_EQ(VORTA_SetIvsShowFlag(1, 3, 1, 1), 0);
    EXPECT_GT(Draw(kRed), 400);
    EXPECT_EQ(VORTA_SetIvsShowFlag(1, 3, 3, 1), 0);  // the trail block
    EXPECT_EQ(VORTA_SetIvsShowFlag(1, 3, 9, 0), 0);  // other types change nothing
    EXPECT_GT(Draw(kRed), 400);
    EXPECT_EQ(VORTA_SetIvsShowFlag(1, 4, 1, 0), -1);
    EXPECT_EQ(VORTA_SetIVSAlarmInfo(1, 4, 302, "x", 1), -1);
    EXPECT_EQ(VORTA_SetIVSAlarmInfo(1, 3, 302, nullptr, 10), -1);
    EXPECT_EQ(VORTA_SetIVSAlarmInfo(1, 3, 302, "x", -1), -1);
    // Data longer than the area: only the area is read (and no more is copied).
    std::vector<uint8_t> big(200000, 0);
    EXPECT_EQ(VORTA_SetIVSAlarmInfo(1, 3, 579, big.data(), static_cast<int32_t>(big.size())), 1);
}

TEST_F(IvsOverlayTest, RulesFromTheStreamReachTheDrawingOnceAPictureIsShown)
{
    std::vector<uint8_t> data(4 + sizeof(VIVS_RULE), 0);
    const uint32_t one = 1;
    std::memcpy(data.data(), &one, 4);
    VIVS_RULE rule{};
    std::strcpy(rule.szName, "Line");
    rule.region.nPointCount = 2;
    rule.region.points[0] = {0, 4096};
    rule.region.points[1] = {8191, 4096};
    std::memcpy(&data[4], &rule, sizeof rule);
    const auto* p = reinterpret_cast<const char*>(data.data());
    const int32_t n = static_cast<int32_t>(data.size());
    int rules = -1;
    // No picture shown yet: the data are not kept.
    CLumoScript::SetQueryResult(LUMO_QUERY_PICTURE_SHOWN, {0, 0, 0, 0});
    ASSERT_TRUE(CLumoScript::FireIvs(m_port, p, 6, n, 1));
    VIVS_GetPortCounts(static_cast<uint32_t>(m_port), &rules, nullptr, nullptr, nullptr);
    EXPECT_EQ(rules, 0);
    CLumoScript::SetQueryResult(LUMO_QUERY_PICTURE_SHOWN, {1, 0, 0, 0});
    ASSERT_TRUE(CLumoScript::FireIvs(m_port, p, 6, n, 0));  // no analysis block in it
    VIVS_GetPortCounts(static_cast<uint32_t>(m_port), &rules, nullptr, nullptr, nullptr);
    EXPECT_EQ(rules, 0);
    ASSERT_TRUE(CLumoScript::FireIvs(m_port, p, 6, n, 1));
    VIVS_GetPortCounts(static_cast<uint32_t>(m_port), &rules, nullptr, nullptr, nullptr);
    EXPECT_EQ(rules, 1);
    EXPECT_GT(Draw(kGreen), 400);
    EXPECT_EQ(VORTA_SetIvsShowFlag(1, 3, 2, 0), 0);
    EXPECT_EQ(Draw(kGreen), 0);
    // A callback with a record that is no longer registered does nothing.
    PlayInfo gone;
    OverlayService().OnIvsData(p, 6, n, 1, &gone);
}

}  // namespace
