// OSD text and status texts, looked at in the pixels of real window surfaces.
#include <set>
#include <string>
#include <vector>

#include "overlay/OverlayService.h"
#include "overlay/StatusText.h"
#include "TestWindow.h"
#include "overlay/tests/WindowStreamTest.h"

namespace {

using vwin_test::kWhite;
using vwin_test::TestWindow;
using vwin_test::ToGbk;

constexpr uint32_t kRed = 0x00FF0000;  // surface pixel of RGB(255, 0, 0)

class OsdTest : public WindowStreamTest {
protected:
    void SetUp() override
    {
        ScriptedExtTest::SetUp();
        OpenWindowStream(640, 360, 7);
    }
    void TearDown() override
    {
        OverlayService().ClearOsdForTest();
        WindowStreamTest::TearDown();
    }
    // Erases the window, lets the player's draw callback run once and returns the box of what it drew.
    RECT Draw()
    {
        DrawOnce();
        return m_wnd->ChangedBox(kWhite);
    }
};

// Font 10 % of 360 = 36 px; a text is taken as 18 px per byte wide. A font taller than the picture is
// drawn at the height asked (110 % of a 288-line picture: 316 px), from the top edge.
TEST_F(OsdTest, TextAtItsPercentPositionKeptInsideThePicture)
{
    struct Case {
        const char* text;
        int32_t x, y;       // percent
        LONG cellX, cellY;  // where the text's cell must start
        int32_t font = 10;  // percent of the picture height
        int32_t pictureHeight = 360;
    } cases[] = {
        {"OSD", 25, 50, 160, 180},
        {"20 bytes of OSD text", 90, 10, 640 - 20 * 18, 36},  // past the right edge: ends at it
        {"a text of sixty bytes runs wider than the whole picture ....", 50, 10, 0, 36},  // never below 0
        {"low", 10, 95, 64, 360 - 36},                                                    // past the bottom
        {"Tall", 1, 1, 6, 0, 110, 288},  // taller than the picture: at the top edge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(VORTA_SetOsdTxtEx(1, 7, c.text, c.pictureHeight, 640, "", c.font, 0, c.x, c.y, RGB(255, 0, 0)), 0);
        const RECT ink = Draw();
        ASSERT_LT(ink.left, ink.right) << "nothing drawn";
        EXPECT_GT(m_wnd->CountOf(kRed), 20);
        // Exactly the text drawn with a font of its percent of the picture height, its cell at the
        // expected corner.
        TestWindow want(640, 360);
        HDC dc = GetDC(want.hwnd());
        HFONT font = CreateFontA(c.font * c.pictureHeight / 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "");
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 0, 0));
        TextOutA(dc, c.cellX, c.cellY, c.text, -1);
        SelectObject(dc, old);
        DeleteObject(font);
        ReleaseDC(want.hwnd(), dc);
        EXPECT_EQ(m_wnd->Pixels(), want.Pixels()) << "ink " << ink;
    }
}

TEST_F(OsdTest, CleanUpHidesTheTextAndSetOsdTxtShowsItAgain)
{
    ASSERT_EQ(VORTA_SetOsdTxtEx(1, 7, "Gate 1", 360, 640, "", 10, 0, 50, 50, RGB(0, 0, 255)), 0);
    EXPECT_GT(Draw().right, 320);
    EXPECT_EQ(VORTA_CleanUpOsdInfo(1, 7), 0);
    EXPECT_EQ(Draw(), (RECT{0, 0, 0, 0}));
    // The plain form: red, default font, top-left corner.
    ASSERT_EQ(VORTA_SetOsdTxt(1, 7, ToGbk("东门 Gate").c_str()), 0);
    const RECT ink = Draw();
    ASSERT_LT(ink.left, ink.right);
    EXPECT_LE(ink.left, 4);
    EXPECT_LE(ink.bottom, 24);
    EXPECT_GT(m_wnd->CountOf(kRed, 80), 20) << ink;
    EXPECT_EQ(m_wnd->CountOf(0x000000FF), 0);  // nothing of the earlier blue text
}

TEST_F(OsdTest, ArgumentsOfTheOsdExports)
{
    const std::string t255(255, 'a'), t256(256, 'a');
    const char* f = "";
    struct Case {
        const char* name;
        int32_t got;
        int32_t want;
    } cases[] = {
        {"255 bytes", VORTA_SetOsdTxtEx(1, 7, t255.c_str(), 360, 640, f, 5, 0, 1, 1, 0), 0},
        {"256 bytes", VORTA_SetOsdTxtEx(1, 7, t256.c_str(), 360, 640, f, 5, 0, 1, 1, 0), 1009003},
        {"null text", VORTA_SetOsdTxtEx(1, 7, nullptr, 360, 640, f, 5, 0, 1, 1, 0), 1009},
        {"null font", VORTA_SetOsdTxtEx(1, 7, "x", 360, 640, nullptr, 5, 0, 1, 1, 0), 1009},
        {"height 0", VORTA_SetOsdTxtEx(1, 7, "x", 0, 640, f, 5, 0, 1, 1, 0), 1009},
        {"width -1", VORTA_SetOsdTxtEx(1, 7, "x", 360, -1, f, 5, 0, 1, 1, 0), 1009},
        {"font 0 %", VORTA_SetOsdTxtEx(1, 7, "x", 360, 640, f, 0, 0, 1, 1, 0), 1009},
        {"x 0 %", VORTA_SetOsdTxtEx(1, 7, "x", 360, 640, f, 5, 0, 0, 1, 0), 1009},
        {"y -5 %", VORTA_SetOsdTxtEx(1, 7, "x", 360, 640, f, 5, 0, 1, -5, 0), 1009},
        {"no stream (Ex)", VORTA_SetOsdTxtEx(1, 8, "x", 360, 640, f, 5, 0, 1, 1, 0), 1017},
        {"no stream", VORTA_SetOsdTxt(2, 7, "x"), 1017},
        {"null text (plain)", VORTA_SetOsdTxt(1, 7, nullptr), 1009},
        {"clean up, no record", VORTA_CleanUpOsdInfo(1, 8), 1017},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    const std::map<SeqKey, OsdInfo> osd = OverlayService().OsdForTest();
    ASSERT_EQ(osd.size(), 1u);
    EXPECT_EQ(osd.begin()->second.strText, t255);
}

TEST_F(OsdTest, EmptyTextStoresNothing)
{
    EXPECT_EQ(VORTA_SetOsdTxtEx(1, 7, "", 360, 640, "", 5, 0, 1, 1, 0), 0);
    EXPECT_EQ(VORTA_CleanUpOsdInfo(1, 7), 1017);  // no record was made
    ASSERT_EQ(VORTA_SetOsdTxtEx(1, 7, "kept", 360, 640, "", 10, 0, 10, 10, RGB(255, 0, 0)), 0);
    EXPECT_EQ(VORTA_SetOsdTxtEx(1, 7, "", 360, 640, "", 5, 0, 1, 1, 0), 0);
    Draw();
    EXPECT_GT(m_wnd->CountOf(kRed), 20);  // the earlier text is still shown
}

// Each status text centred in {0, h/3, w-5, h-5} of a freshly erased window, in real CJK glyphs.
TEST(StatusText, EachTextCentredInTheLowerPartWithRealGlyphs)
{
    char buf[kStatusTextSize];
    struct Case {
        const char* name;
        std::string text;  // what is drawn
        std::string want;  // GBK it must equal
    } cases[] = {
        {"requesting", StatusTextRequesting(), ToGbk("视频请求中。。。")},
        {"1017", (FormatStatusText(1017, buf), std::string(buf)), ToGbk("无效的Seq,等待视频")},
        {"1000557", (FormatStatusText(1000557, buf), std::string(buf)), ToGbk("通道离线")},
        {"1000005", (FormatStatusText(1000005, buf), std::string(buf)), ToGbk("操作失败，errorCode = 1000005")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.want);
        TestWindow w(352, 288);
        // Whatever the window showed before is erased first.
        HDC dc = GetDC(w.hwnd());
        RECT old{10, 10, 60, 40};
        FillRect(dc, &old, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EXPECT_GT(DrawStatusText(w.hwnd(), c.text.c_str()), 0);
        const RECT ink = w.ChangedBox();
        ASSERT_LT(ink.left, ink.right);
        // The text's cell, centred in {0, h/3, w-5, h-5} in a font of h * 20 / 331.
        HFONT font = CreateFontA(288 * 20 / 331, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "");
        HGDIOBJ oldFont = SelectObject(dc, font);
        SIZE ext{};
        ASSERT_TRUE(GetTextExtentPoint32A(dc, c.text.c_str(), static_cast<int>(c.text.size()), &ext));
        const RECT area{0, 288 / 3, 352 - 5, 288 - 5};
        const LONG cellLeft = (area.right - ext.cx) / 2;
        const LONG cellTop = area.top + (area.bottom - area.top - ext.cy) / 2;
        EXPECT_GE(ink.left, cellLeft - 1) << ink;
        EXPECT_LE(ink.left, cellLeft + 3) << ink;
        EXPECT_LE(ink.right, cellLeft + ext.cx + 1) << ink;
        EXPECT_GE(ink.top, cellTop) << ink;
        EXPECT_LE(ink.bottom, cellTop + ext.cy) << ink;
        EXPECT_EQ(ext.cy, 288 * 20 / 331);
        EXPECT_GT(w.CountOf(0, 100), 30);  // black text

        // The CJK characters draw pictures of their own, not one missing-glyph box for all.
        std::vector<std::vector<uint32_t>> glyphs;
        std::set<std::string> seen;
        for (size_t i = 0; i + 1 < c.text.size(); ++i) {
            if (static_cast<uint8_t>(c.text[i]) < 0x81) continue;  // one-byte characters
            const std::string ch = c.text.substr(i++, 2);
            if (!seen.insert(ch).second) continue;  // "。" comes three times
            InvalidateRect(w.hwnd(), nullptr, TRUE);
            ASSERT_TRUE(TextOutA(dc, 10, 10, ch.c_str(), 2));
            const std::vector<uint32_t> px = w.Pixels();
            for (const auto& g : glyphs) EXPECT_NE(g, px) << "glyph " << glyphs.size();
            glyphs.push_back(px);
        }
        EXPECT_GE(glyphs.size(), 3u);
        SelectObject(dc, oldFont);
        DeleteObject(font);
        ReleaseDC(w.hwnd(), dc);
    }
}

TEST(StatusText, WindowWithoutSizeOrHandle)
{
    EXPECT_EQ(DrawStatusText(nullptr, "x"), -1);
    char buf[kStatusTextSize];
    FormatStatusText(-2147483647 - 1, buf);
    EXPECT_EQ(std::string(buf), ToGbk("操作失败，errorCode = -2147483648"));
}

}  // namespace
