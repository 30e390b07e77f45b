// Text drawn from code-page strings lands inside its rectangle, in its colour, and nowhere else.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "TestWindow.h"

namespace {

using vwin_test::kWhite;
using vwin_test::TestWindow;
using vwin_test::ToGbk;

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

class Text : public ::testing::Test {
protected:
    void Open(int width, int height, int fontHeight, const char* face = "")
    {
        w = std::make_unique<TestWindow>(width, height);
        dc = GetDC(w->hwnd());
        ASSERT_NE(dc, nullptr);
        font = CreateFontA(fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, GB2312_CHARSET, 0, 0, 0, 0, face);
        ASSERT_NE(font, nullptr);
        oldFont = SelectObject(dc, font);
        ASSERT_NE(oldFont, nullptr);
    }
    void TearDown() override
    {
        if (dc == nullptr) return;
        SelectObject(dc, oldFont);
        EXPECT_TRUE(DeleteObject(font));
        EXPECT_EQ(ReleaseDC(w->hwnd(), dc), 1);
    }
    SIZE Extent(const std::string& text)
    {
        SIZE s{0, 0};
        EXPECT_TRUE(GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &s));
        return s;
    }

    std::unique_ptr<TestWindow> w;
    HDC dc = nullptr;
    HFONT font = nullptr;
    HGDIOBJ oldFont = nullptr;
};

TEST_F(Text, CentredSingleLineStaysInItsRectangle)
{
    Open(320, 240, 24);
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    const std::string text = "Camera 7";
    const SIZE ext = Extent(text);
    EXPECT_EQ(ext.cy, 24);  // a positive height is the cell height
    RECT r{40, 80, 300, 200};
    const int ret = DrawTextA(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

    const RECT box = w->ChangedBox();
    ASSERT_LT(box.left, box.right) << "nothing drawn";
    EXPECT_TRUE(Inside(box, r)) << box;
    // Centred: the ink's middle is near the rectangle's middle.
    EXPECT_NEAR((box.left + box.right) / 2.0, (r.left + r.right) / 2.0, 3.0);
    EXPECT_NEAR((box.top + box.bottom) / 2.0, (r.top + r.bottom) / 2.0, ext.cy / 4.0);
    EXPECT_NEAR(box.right - box.left, ext.cx, 3);
    // With DT_VCENTER the result is the offset from the top to the bottom of the text.
    EXPECT_EQ(ret, (r.bottom - r.top - ext.cy) / 2 + ext.cy);
    // Fully covered pixels take the text colour itself.
    EXPECT_GT(w->CountOf(0x00FF0000), 20);
}

TEST_F(Text, ChineseStatusTextFromGbk)
{
    Open(352, 288, 288 * 20 / 331);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    const std::string gbk = ToGbk("设备不在线");
    ASSERT_EQ(gbk.size(), 10u);  // two bytes per character in the code page
    const SIZE ext = Extent(gbk);
    // Five full-width glyphs, each about one character height wide.
    EXPECT_GE(ext.cx, 5 * 12);
    EXPECT_LE(ext.cx, 5 * 20);

    // The way a status text is shown: erase, then centre it in the lower part of the window.
    InvalidateRect(w->hwnd(), nullptr, TRUE);
    UpdateWindow(w->hwnd());
    RECT r{0, 288 / 3, 352 - 5, 288 - 5};
    EXPECT_GT(DrawTextA(dc, gbk.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
    const RECT box = w->ChangedBox();
    ASSERT_LT(box.left, box.right);
    EXPECT_TRUE(Inside(box, r)) << box;
    EXPECT_NEAR(box.right - box.left, ext.cx, 4);
    EXPECT_GT(w->CountOf(0, 100), 40);

    // Real glyphs, not missing-glyph boxes: every character draws a different picture.
    std::vector<std::vector<uint32_t>> glyphs;
    for (size_t i = 0; i < gbk.size(); i += 2) {
        InvalidateRect(w->hwnd(), nullptr, TRUE);
        ASSERT_TRUE(TextOutA(dc, 10, 10, gbk.c_str() + i, 2));
        glyphs.push_back(w->Pixels());
        for (size_t j = 0; j + 1 < glyphs.size(); ++j) EXPECT_NE(glyphs[j], glyphs.back()) << i;
    }
}

TEST_F(Text, TextOutAtItsCellWithOpaqueBackground)
{
    Open(200, 60, -20);
    SetTextColor(dc, RGB(255, 255, 0));
    SetBkColor(dc, RGB(0, 0, 255));
    ASSERT_EQ(SetBkMode(dc, OPAQUE), OPAQUE);  // OPAQUE is the default
    const std::string text = ToGbk("通道离线 A1");
    const SIZE ext = Extent(text);
    ASSERT_GT(ext.cx, 0);
    EXPECT_GE(ext.cy, 20);  // a negative height is the character height; the cell is taller
    ASSERT_TRUE(TextOutA(dc, 15, 10, text.c_str(), static_cast<int>(text.size())));
    const RECT cell{15, 10, 15 + ext.cx, 10 + ext.cy};
    EXPECT_EQ(w->ChangedBox(), cell);
    // Background pixels inside the cell are exactly the background colour.
    EXPECT_GT(w->CountOf(0x000000FF), ext.cx * ext.cy / 3);
    EXPECT_GT(w->CountOf(0x00FFFF00), 10);

    // Transparent: only the glyphs change pixels, and only inside the cell.
    InvalidateRect(w->hwnd(), nullptr, TRUE);
    SetBkMode(dc, TRANSPARENT);
    ASSERT_TRUE(TextOutA(dc, 15, 10, text.c_str(), -1));
    const RECT ink = w->ChangedBox();
    EXPECT_TRUE(Inside(ink, cell)) << ink;
    EXPECT_EQ(w->CountOf(0x000000FF), 0);
}

TEST_F(Text, AlignmentClippingAndMeasuring)
{
    Open(200, 100, 20);
    SetBkMode(dc, TRANSPARENT);
    const std::string text = "WWWW";
    const SIZE ext = Extent(text);
    struct Case {
        UINT format;
        RECT rect;
        RECT expectCell;  // where the text's cell goes
    } cases[] = {
        {DT_LEFT | DT_TOP | DT_SINGLELINE, {10, 10, 190, 90}, {10, 10, 10 + ext.cx, 10 + ext.cy}},
        {DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, {10, 10, 190, 90}, {190 - ext.cx, 90 - ext.cy, 190, 90}},
        {DT_LEFT, {5, 50, 190, 90}, {5, 50, 5 + ext.cx, 50 + ext.cy}},
    };
    for (const Case& c : cases) {
        InvalidateRect(w->hwnd(), nullptr, TRUE);
        RECT r = c.rect;
        EXPECT_EQ(DrawTextA(dc, text.c_str(), -1, &r, c.format) > 0, true);
        const RECT ink = w->ChangedBox();
        EXPECT_TRUE(Inside(ink, c.expectCell)) << c.format << " ink " << ink << " cell " << c.expectCell;
        EXPECT_GT(ink.right - ink.left, ext.cx / 2) << c.format;
    }

    // Clipped to the rectangle unless DT_NOCLIP.
    InvalidateRect(w->hwnd(), nullptr, TRUE);
    RECT narrow{50, 10, 60, 40};
    DrawTextA(dc, text.c_str(), -1, &narrow, DT_CENTER | DT_SINGLELINE);
    const RECT clipped = w->ChangedBox();
    EXPECT_TRUE(Inside(clipped, narrow)) << clipped;
    InvalidateRect(w->hwnd(), nullptr, TRUE);
    DrawTextA(dc, text.c_str(), -1, &narrow, DT_CENTER | DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(w->ChangedBox().right - w->ChangedBox().left, 10 + ext.cx / 2);

    // DT_CALCRECT measures two lines and draws nothing.
    InvalidateRect(w->hwnd(), nullptr, TRUE);
    RECT calc{3, 4, 5, 6};
    EXPECT_EQ(DrawTextA(dc, "WWWW\r\nW", -1, &calc, DT_CALCRECT), 2 * ext.cy);
    EXPECT_EQ(calc, (RECT{3, 4, 3 + ext.cx, 4 + 2 * ext.cy}));
    EXPECT_EQ(w->ChangedBox(), (RECT{0, 0, 0, 0}));
}

TEST_F(Text, BadTextIsRefusedOrReplacedNeverOverread)
{
    Open(100, 40, 16);
    RECT r{0, 0, 100, 40};
    EXPECT_EQ(DrawTextA(dc, nullptr, 3, &r, DT_SINGLELINE), 0);
    EXPECT_EQ(DrawTextA(dc, "abc", -2, &r, DT_SINGLELINE), 0);
    EXPECT_EQ(DrawTextA(dc, "abc", -1, nullptr, DT_SINGLELINE), 0);
    EXPECT_FALSE(TextOutA(dc, 0, 0, nullptr, 1));
    EXPECT_TRUE(TextOutA(dc, 0, 0, nullptr, 0));  // nothing to draw is no failure
    // Only `count` bytes are read: the 'X' past it is never drawn.
    const char buf[] = {'a', 'b', 'X'};
    SIZE two, three;
    ASSERT_TRUE(GetTextExtentPoint32A(dc, buf, 2, &two));
    ASSERT_TRUE(GetTextExtentPoint32A(dc, buf, 3, &three));
    EXPECT_LT(two.cx, three.cx);
    // Positions and rectangles at the ends of the int range are handled, not overflowed.
    RECT huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
    EXPECT_GT(DrawTextA(dc, "abc", -1, &huge, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
    EXPECT_TRUE(TextOutA(dc, INT_MAX, INT_MIN, "abc", 3));
    RECT far{INT_MAX - 1, INT_MAX - 1, INT_MAX, INT_MAX};
    EXPECT_GT(DrawTextA(dc, "abc", -1, &far, DT_CALCRECT), 0);
    EXPECT_EQ(far.right, INT_MAX);
    InvalidateRect(w->hwnd(), nullptr, TRUE);
    // Broken code-page bytes (a lead byte without its trail, stray 0xFF) still draw something.
    const std::string broken = std::string("ok\x81", 3) + "\xFF" + "!";
    EXPECT_GT(DrawTextA(dc, broken.c_str(), static_cast<int>(broken.size()), &r, DT_SINGLELINE), 0);
    EXPECT_LT(w->ChangedBox().left, w->ChangedBox().right);
}

TEST_F(Text, FontAttributesChangeTheInk)
{
    Open(240, 60, -24);
    SetBkMode(dc, TRANSPARENT);
    const std::string text = "Hello";
    RECT r{0, 0, 240, 60};
    DrawTextA(dc, text.c_str(), -1, &r, DT_SINGLELINE);
    const int plain = w->CountOf(0);
    const RECT plainBox = w->ChangedBox();

    struct Case {
        int weight;
        DWORD italic, underline, strike;
    } cases[] = {{FW_BOLD, 0, 0, 0}, {FW_NORMAL, 0, 1, 0}, {FW_NORMAL, 0, 0, 1}, {FW_NORMAL, 1, 0, 0}};
    for (const Case& c : cases) {
        HFONT f = CreateFontA(-24, 0, 0, 0, c.weight, c.italic, c.underline, c.strike, 0, 0, 0, 0, 0, "");
        SelectObject(dc, f);
        InvalidateRect(w->hwnd(), nullptr, TRUE);
        DrawTextA(dc, text.c_str(), -1, &r, DT_SINGLELINE);
        if (c.italic) {
            EXPECT_NE(w->ChangedBox(), plainBox) << "italic";
        } else {
            EXPECT_GT(w->CountOf(0), plain + 10) << c.weight << c.underline << c.strike;
        }
        SelectObject(dc, font);
        DeleteObject(f);
    }
    // A face name in the code page that no font has still draws, with the CJK face.
    std::string longName = ToGbk("宋体") + std::string(60, 'x');  // cut to the 32-byte field
    HFONT named = CreateFontA(-24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, longName.c_str());
    ASSERT_NE(named, nullptr);
    SelectObject(dc, named);
    InvalidateRect(w->hwnd(), nullptr, TRUE);
    EXPECT_GT(DrawTextA(dc, ToGbk("视频请求中").c_str(), -1, &r, DT_SINGLELINE), 0);
    EXPECT_GT(w->CountOf(0, 100), 40);
    SelectObject(dc, font);
    DeleteObject(named);
    EXPECT_EQ(CreateFontIndirectA(nullptr), nullptr);
}

}  // namespace
