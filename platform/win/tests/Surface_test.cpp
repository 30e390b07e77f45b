// Window surfaces: sizes, locking, pixel access, resizing, erasing and the paint count.
#include <gtest/gtest.h>

#include <thread>

#include "TestWindow.h"

namespace {

using vwin_test::kWhite;
using vwin_test::TestWindow;

TEST(Surface, CreateAcceptsOnlySaneSizes)
{
    // The cases sit right at the limits: 1 and 8192 pass, while 0 and 8193 fail.
    struct Case {
        int w, h;
        bool ok;
    } cases[] = {{1, 1, true},    {8192, 1, true},  {0, 10, false},  {10, 0, false},
                 {-5, 10, false}, {8193, 1, false}, {1, 8193, false}};
    for (const Case& c : cases) {
        HWND h = VWIN_CreateWindow(c.w, c.h);
        EXPECT_EQ(h != nullptr, c.ok) << c.w << "x" << c.h;
        if (h != nullptr) {
            RECT r;
            ASSERT_TRUE(GetClientRect(h, &r));
            EXPECT_EQ(r.left, 0);
            EXPECT_EQ(r.top, 0);
            EXPECT_EQ(r.right, c.w);
            EXPECT_EQ(r.bottom, c.h);
            VWIN_DestroyWindow(h);
        }
    }
}

TEST(Surface, LockGivesWritablePixelsThatReadBack)
{
    TestWindow w(7, 3);
    uint32_t* px = nullptr;
    int width = 0, height = 0, stride = 0;
    ASSERT_TRUE(VWIN_LockSurface(w.hwnd(), &px, &width, &height, &stride));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 3);
    // The stride counts bytes and may be larger than the row itself, so indexing must use stride /
    // 4 and not the width.
    EXPECT_GE(stride, 7 * 4);
    EXPECT_EQ(px[0], kWhite);  // a new window shows its background
    // Row 2, column 6 is the last pixel of the 7 x 3 surface.
    px[2 * (stride / 4) + 6] = 0x00123456;
    // Recursive on one thread, released as often as taken.
    ASSERT_TRUE(VWIN_LockSurface(w.hwnd(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(VWIN_UnlockSurface(w.hwnd()));
    EXPECT_TRUE(VWIN_UnlockSurface(w.hwnd()));
    // Two locks were taken and two released, so a third unlock has nothing to release.
    EXPECT_FALSE(VWIN_UnlockSurface(w.hwnd()));

    EXPECT_EQ(w.At(6, 2), 0x00123456u);
    // The window has 7 * 3 = 21 pixels. A buffer one short is refused outright, not filled in
    // part.
    std::vector<uint32_t> small(20);
    EXPECT_FALSE(VWIN_ReadPixels(w.hwnd(), small.data(), small.size()));
    EXPECT_FALSE(VWIN_ReadPixels(w.hwnd(), nullptr, 21));
}

TEST(Surface, UnlockFromAnotherThreadIsRefused)
{
    TestWindow w(4, 4);
    ASSERT_TRUE(VWIN_LockSurface(w.hwnd(), nullptr, nullptr, nullptr, nullptr));
    BOOL other = TRUE;
    // Joining at once makes the result ready to read and keeps this thread the lock's holder
    // throughout.
    std::thread([&] { other = VWIN_UnlockSurface(w.hwnd()); }).join();
    EXPECT_FALSE(other);
    // The holder cannot destroy the window under its own lock.
    EXPECT_FALSE(VWIN_DestroyWindow(w.hwnd()));
    EXPECT_TRUE(VWIN_UnlockSurface(w.hwnd()));
}

TEST(Surface, ResizeKeepsTheOverlapAndFillsTheRest)
{
    TestWindow w(4, 4);
    // Changing the background colour does not repaint: the pixels already there stay white, as
    // checked below.
    ASSERT_TRUE(VWIN_SetBackgroundColor(w.hwnd(), RGB(0, 0, 255)));
    uint32_t* px;
    int stride;
    ASSERT_TRUE(VWIN_LockSurface(w.hwnd(), &px, nullptr, nullptr, &stride));
    // Pixel (1, 1) lies in the 4 x 2 area that the old and new sizes share, so it must survive.
    px[1 * (stride / 4) + 1] = 0x00ABCDEF;
    VWIN_UnlockSurface(w.hwnd());

    ASSERT_TRUE(VWIN_ResizeWindow(w.hwnd(), 6, 2));
    // The refused resize must leave the 6 x 2 size in place, which the client rectangle then
    // confirms.
    EXPECT_FALSE(VWIN_ResizeWindow(w.hwnd(), 0, 2));
    RECT r;
    ASSERT_TRUE(GetClientRect(w.hwnd(), &r));
    EXPECT_EQ(r.right, 6);
    EXPECT_EQ(r.bottom, 2);
    std::vector<uint32_t> got(12);
    ASSERT_TRUE(VWIN_ReadPixels(w.hwnd(), got.data(), got.size()));
    // ReadPixels packs rows without padding, so the index uses the new width of 6.
    EXPECT_EQ(got[1 * 6 + 1], 0x00ABCDEFu);
    EXPECT_EQ(got[0], kWhite);       // old area keeps the old content
    EXPECT_EQ(got[5], 0x000000FFu);  // new column gets the background (blue)
}

TEST(Surface, InvalidateErasesAndCountsPaints)
{
    TestWindow w(10, 10);
    HDC dc = GetDC(w.hwnd());
    RECT all{0, 0, 10, 10};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // Drawing through a DC is not counted as a paint.
    ASSERT_EQ(VWIN_GetPaintCount(w.hwnd()), 0u);

    RECT part{2, 2, 4, 5};
    ASSERT_TRUE(InvalidateRect(w.hwnd(), &part, TRUE));
    EXPECT_EQ(w.CountOf(kWhite), 2 * 3);
    // Black is passed as the background here, so the box surrounds the erased white pixels.
    EXPECT_EQ(w.ChangedBox(0).left, 2);
    EXPECT_EQ(VWIN_GetPaintCount(w.hwnd()), 1u);

    ASSERT_TRUE(InvalidateRect(w.hwnd(), nullptr, FALSE));  // no erase: pixels stay
    EXPECT_EQ(w.CountOf(kWhite), 6);
    EXPECT_TRUE(UpdateWindow(w.hwnd()));
    EXPECT_TRUE(VWIN_PresentSurface(w.hwnd()));
    // The three calls above raise the count by two in all, from 1 to 3.
    EXPECT_EQ(VWIN_GetPaintCount(w.hwnd()), 3u);

    ASSERT_TRUE(InvalidateRect(w.hwnd(), nullptr, TRUE));
    EXPECT_EQ(w.CountOf(kWhite), 100);
    ReleaseDC(w.hwnd(), dc);

    // The last InvalidateRect brought the count to 4. With a timeout of 0 the call only tests the
    // count, so 4 succeeds and 5 fails.
    EXPECT_TRUE(VWIN_WaitForPaintCount(w.hwnd(), 4, 0));
    EXPECT_FALSE(VWIN_WaitForPaintCount(w.hwnd(), 5, 0));
    EXPECT_FALSE(VWIN_WaitForPaintCount(nullptr, 0, 0));
}

}  // namespace
