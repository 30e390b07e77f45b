// Pens, lines, rectangles and fills touch exactly the pixels GDI would.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <utility>

#include "TestWindow.h"

namespace {

using vwin_test::kWhite;
using vwin_test::TestWindow;

// Surface pixels keep red in bits 16 to 23, while RGB() builds a COLORREF with red in bits 0 to 7.
// RGB(255, 0, 0) is therefore 0x000000FF as a COLORREF but 0x00FF0000 here, and comparing a pixel
// directly with an RGB() value would swap red and blue.
constexpr uint32_t kRed = 0x00FF0000;   // RGB(255, 0, 0) on the surface
constexpr uint32_t kBlue = 0x000000FF;  // RGB(0, 0, 255)

using PixelSet = std::set<std::pair<int, int>>;

// Matches the colour exactly, with no tolerance. The width must be the window's own, because it
// also serves as the row length when indexing the pixel copy.
PixelSet PixelsOf(const TestWindow& w, int width, int height, uint32_t rgb)
{
    PixelSet out;
    const auto px = w.Pixels();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (px[static_cast<size_t>(y) * width + x] == rgb) out.insert({x, y});
    return out;
}

class Drawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        dc = GetDC(w.hwnd());
        ASSERT_NE(dc, nullptr);
        pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
        ASSERT_NE(pen, nullptr);
        // SelectObject hands back the pen that was in the DC, here the black stock pen of a fresh
        // DC. TearDown needs it to take the test's pen out again.
        oldPen = SelectObject(dc, pen);
        ASSERT_EQ(oldPen, GetStockObject(BLACK_PEN));
    }
    void TearDown() override
    {
        // The old pen goes back first, so that the pen is no longer in use when it is deleted.
        SelectObject(dc, oldPen);
        EXPECT_TRUE(DeleteObject(pen));
        EXPECT_EQ(ReleaseDC(w.hwnd(), dc), 1);
    }
    PixelSet Red() const { return PixelsOf(w, 20, 12, kRed); }

    // The window is a member, so it outlives TearDown and the DC is released while its window
    // still exists.
    TestWindow w{20, 12};
    HDC dc = nullptr;
    HPEN pen = nullptr;
    HGDIOBJ oldPen = nullptr;
};

TEST_F(Drawing, LineToLeavesOutItsEndPointAndMovesThePosition)
{
    // Starts at -1 so that the zeros read below prove MoveToEx wrote the old position.
    POINT prev{-1, -1};
    ASSERT_TRUE(MoveToEx(dc, 2, 3, &prev));
    EXPECT_EQ(prev.x, 0);
    EXPECT_EQ(prev.y, 0);
    ASSERT_TRUE(LineTo(dc, 6, 3));
    EXPECT_EQ(Red(), (PixelSet{{2, 3}, {3, 3}, {4, 3}, {5, 3}}));
    // The next line starts where the last one ended.
    ASSERT_TRUE(LineTo(dc, 6, 6));
    // The second line adds (6,3), (6,4) and (6,5). The first line left (6,3) out, so no pixel is
    // counted twice.
    EXPECT_EQ(Red().size(), 4u + 3u);
    EXPECT_TRUE(Red().count({6, 3}));
    EXPECT_FALSE(Red().count({6, 6}));
    MoveToEx(dc, 0, 0, &prev);
    EXPECT_EQ(prev.x, 6);
    EXPECT_EQ(prev.y, 6);
}

TEST_F(Drawing, DiagonalAndPolyline)
{
    POINT pts[] = {{0, 0}, {3, 3}, {3, 0}};
    ASSERT_TRUE(Polyline(dc, pts, 3));
    // The first segment stops before (3,3) and the second begins there, so the corner is drawn
    // once. Only the last point of the whole chain, (3,0), stays blank.
    EXPECT_EQ(Red(), (PixelSet{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {3, 2}, {3, 1}}));
    // One point makes no segment and counts as a failure.
    EXPECT_FALSE(Polyline(dc, pts, 1));
    EXPECT_FALSE(Polyline(dc, nullptr, 3));
}

TEST_F(Drawing, RectangleOutlinesWithThePenAndFillsWithTheBrush)
{
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    EXPECT_EQ(oldBrush, GetStockObject(WHITE_BRUSH));
    ASSERT_TRUE(Rectangle(dc, 2, 1, 7, 5));
    // Border on x 2..6, y 1..4; interior x 3..5, y 2..3.
    PixelSet border;
    for (int x = 2; x <= 6; ++x) border.insert({x, 1}), border.insert({x, 4});
    for (int y = 1; y <= 4; ++y) border.insert({2, y}), border.insert({6, y});
    EXPECT_EQ(Red(), border);
    EXPECT_EQ(PixelsOf(w, 20, 12, kBlue).size(), 3u * 2u);
    EXPECT_EQ(w.ChangedBox(), (RECT{2, 1, 7, 5}));

    // A hollow brush leaves the inside alone.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    ASSERT_TRUE(Rectangle(dc, 10, 5, 14, 9));
    EXPECT_EQ(w.At(11, 6), kWhite);
    EXPECT_EQ(w.At(10, 5), kRed);
    EXPECT_EQ(w.At(13, 8), kRed);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

TEST_F(Drawing, FillRectExcludesRightAndBottomAndClips)
{
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    RECT r{18, 10, 30, 30};  // runs off the surface
    ASSERT_NE(FillRect(dc, &r, brush), 0);
    // Columns 18 to 29 are cut to 18 and 19, and rows 10 to 29 to 10 and 11, which leaves four
    // pixels.
    EXPECT_EQ(PixelsOf(w, 20, 12, kBlue), (PixelSet{{18, 10}, {19, 10}, {18, 11}, {19, 11}}));
    RECT inner{1, 1, 3, 2};
    FillRect(dc, &inner, brush);
    // The second rectangle adds only (1,1) and (2,1), since right 3 and bottom 2 are excluded.
    EXPECT_EQ(PixelsOf(w, 20, 12, kBlue).size(), 4u + 2u);
    EXPECT_EQ(FillRect(dc, nullptr, brush), 0);
    DeleteObject(brush);
    EXPECT_EQ(FillRect(dc, &inner, brush), 0);  // deleted brush
}

TEST_F(Drawing, WidePensAndDashes)
{
    HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 0, 255));
    SelectObject(dc, wide);
    MoveToEx(dc, 2, 5, nullptr);
    LineTo(dc, 10, 5);
    // Three rows thick, centred on the line.
    const auto blue = PixelsOf(w, 20, 12, kBlue);
    // The thick line reaches one pixel before its start and also covers its end point: columns 1
    // to 10 and rows 4 to 6, with right and bottom exclusive. A one-pixel pen would have stopped
    // at column 9.
    EXPECT_EQ(w.ChangedBox(), (RECT{1, 4, 11, 7}));
    EXPECT_TRUE(blue.count({5, 4}) && blue.count({5, 5}) && blue.count({5, 6}));

    // Red keeps the dotted line apart from the blue one already on the surface, so Red() sees the
    // dots alone.
    HPEN dash = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
    SelectObject(dc, dash);
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 12, 0);
    // Three on, three off.
    EXPECT_EQ(Red(), (PixelSet{{0, 0}, {1, 0}, {2, 0}, {6, 0}, {7, 0}, {8, 0}}));
    SelectObject(dc, pen);
    DeleteObject(wide);
    DeleteObject(dash);
    EXPECT_EQ(CreatePen(9, 1, 0), nullptr);
}

TEST_F(Drawing, LinesFarOutsideAreClippedNotWalked)
{
    // Crosses the whole surface on row 7 from coordinates no surface has.
    MoveToEx(dc, INT_MIN / 2, 7, nullptr);
    // The horizontal distance is 1073741823 + 1073741824 = 2147483647, exactly INT_MAX. Stepping
    // through it pixel by pixel would take over two billion steps for 20 visible ones.
    ASSERT_TRUE(LineTo(dc, INT_MAX / 2, 7));
    PixelSet row;
    for (int x = 0; x < 20; ++x) row.insert({x, 7});
    EXPECT_EQ(Red(), row);
    // Entirely outside: nothing changes.
    MoveToEx(dc, -1000000, -5, nullptr);
    ASSERT_TRUE(LineTo(dc, 1000000, -900));
    EXPECT_EQ(Red(), row);
    // A rectangle over the whole coordinate range shows its top and bottom edges only.
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    ASSERT_TRUE(Rectangle(dc, INT_MIN, 2, INT_MAX, 5));  // edges on rows 2 and 4
    // Rows 2 and 4 join row 7 from the first line, giving 60 pixels. The left and right edges lie
    // far off the surface, so row 3 stays white.
    EXPECT_EQ(Red().size(), 3u * 20u);
    EXPECT_EQ(w.At(10, 3), kWhite);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
}

TEST_F(Drawing, NullPenDrawsNothing)
{
    SelectObject(dc, GetStockObject(NULL_PEN));
    MoveToEx(dc, 0, 0, nullptr);
    LineTo(dc, 19, 11);
    Rectangle(dc, 0, 0, 20, 12);  // the white brush on white
    EXPECT_EQ(w.ChangedBox(), (RECT{0, 0, 0, 0}));
}

TEST_F(Drawing, DeletedPenStaysUsableWhileSelected)
{
    // Deleting a selected pen succeeds, and the DC goes on drawing with it, here at columns 0 to 2
    // of row 2.
    ASSERT_TRUE(DeleteObject(pen));
    MoveToEx(dc, 0, 2, nullptr);
    ASSERT_TRUE(LineTo(dc, 3, 2));
    EXPECT_EQ(Red().size(), 3u);
    // TearDown expects its DeleteObject to succeed, which the handle deleted above could not give
    // it.
    pen = CreatePen(PS_SOLID, 1, 0);  // so TearDown has one to delete
}

}  // namespace
