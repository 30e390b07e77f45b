// Null, unknown, stale and wrong-kind handles fail cleanly in every call.
#include <gtest/gtest.h>

#include <cstdint>

#include "TestWindow.h"

namespace {

using vwin_test::TestWindow;

// Every call that takes a window or DC, given a handle that names nothing of that kind.
void ExpectWindowCallsFail(HWND bad)
{
    uint32_t* px = nullptr;
    // Sixteen entries match the count passed to VWIN_ReadPixels below.
    uint32_t buf[16];
    RECT r{0, 0, 4, 4};
    EXPECT_FALSE(IsWindow(bad));
    EXPECT_FALSE(VWIN_DestroyWindow(bad));
    EXPECT_FALSE(VWIN_ResizeWindow(bad, 10, 10));
    EXPECT_FALSE(VWIN_SetBackgroundColor(bad, 0));
    EXPECT_FALSE(VWIN_LockSurface(bad, &px, nullptr, nullptr, nullptr));
    EXPECT_FALSE(VWIN_UnlockSurface(bad));
    EXPECT_FALSE(VWIN_PresentSurface(bad));
    EXPECT_FALSE(VWIN_ReadPixels(bad, buf, 16));
    // This call has no separate failure value: a live window that has not been painted yet also
    // reports 0.
    EXPECT_EQ(VWIN_GetPaintCount(bad), 0u);
    // A bad handle is reported as a bad argument, not as the I/O error that an unwritable path
    // gives.
    EXPECT_EQ(VWIN_SavePng(bad, "/tmp/vwin_never.png"), VWIN_E_ARG);
    EXPECT_FALSE(GetClientRect(bad, &r));
    EXPECT_FALSE(InvalidateRect(bad, nullptr, TRUE));
    EXPECT_FALSE(UpdateWindow(bad));
    EXPECT_EQ(GetDC(bad), nullptr);
}

// Each call is held to its own failure value. The colour setters return CLR_INVALID because 0 is a
// valid colour, black; the others return 0, FALSE or a null handle.
void ExpectDcCallsFail(HDC bad)
{
    RECT r{0, 0, 50, 20};
    SIZE sz;
    POINT pts[2] = {{0, 0}, {5, 5}};
    EXPECT_EQ(SetTextColor(bad, 0), CLR_INVALID);
    EXPECT_EQ(SetBkColor(bad, 0), CLR_INVALID);
    EXPECT_EQ(SetBkMode(bad, TRANSPARENT), 0);
    // The pen is a valid stock object, so the DC is the only reason left for the call to fail.
    EXPECT_EQ(SelectObject(bad, GetStockObject(BLACK_PEN)), nullptr);
    EXPECT_FALSE(TextOutA(bad, 0, 0, "abc", 3));
    EXPECT_EQ(DrawTextA(bad, "abc", -1, &r, DT_SINGLELINE), 0);
    EXPECT_FALSE(GetTextExtentPoint32A(bad, "abc", 3, &sz));
    EXPECT_FALSE(MoveToEx(bad, 1, 1, nullptr));
    EXPECT_FALSE(LineTo(bad, 5, 5));
    EXPECT_FALSE(Polyline(bad, pts, 2));
    EXPECT_FALSE(Rectangle(bad, 0, 0, 5, 5));
    EXPECT_EQ(FillRect(bad, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
}

TEST(Handles, NullUnknownAndWrongKindFail)
{
    TestWindow w(32, 16);
    HDC dc = GetDC(w.hwnd());
    ASSERT_NE(dc, nullptr);
    HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "");
    ASSERT_NE(font, nullptr);
    // A value that was not obtained from any call, for the case of an unknown handle.
    const auto made_up = reinterpret_cast<void*>(uintptr_t{0xDEADBEE0});

    ExpectWindowCallsFail(nullptr);
    ExpectWindowCallsFail(static_cast<HWND>(made_up));
    // From here the handles are live but of another kind, so a check that merely finds the handle
    // would let them through.
    ExpectWindowCallsFail(reinterpret_cast<HWND>(dc));
    ExpectWindowCallsFail(reinterpret_cast<HWND>(font));
    ExpectDcCallsFail(nullptr);
    ExpectDcCallsFail(static_cast<HDC>(made_up));
    ExpectDcCallsFail(reinterpret_cast<HDC>(w.hwnd()));
    ExpectDcCallsFail(reinterpret_cast<HDC>(font));

    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_FALSE(DeleteObject(made_up));
    EXPECT_FALSE(DeleteObject(dc));  // a DC is released, not deleted
    EXPECT_EQ(SelectObject(dc, nullptr), nullptr);
    EXPECT_EQ(SelectObject(dc, w.hwnd()), nullptr);
    // The failed release leaves the DC alive, as the successful one further down shows.
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0);  // wrong window for the DC
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(font));
    EXPECT_EQ(WaitForSingleObject(w.hwnd(), 0), WAIT_FAILED);
    EXPECT_EQ(GetStockObject(-1), nullptr);
    // Asks only that two calls agree, whatever this index yields.
    EXPECT_EQ(GetStockObject(9), GetStockObject(9));

    // The font was not selected into the DC at any point, so nothing keeps it in use and its
    // handle is dead from here on.
    EXPECT_TRUE(DeleteObject(font));
    EXPECT_FALSE(DeleteObject(font));  // already gone
    EXPECT_EQ(SelectObject(dc, font), nullptr);
    EXPECT_EQ(ReleaseDC(w.hwnd(), dc), 1);
    EXPECT_EQ(ReleaseDC(w.hwnd(), dc), 0);
    // A released DC must fail in the same way as a null or made-up one.
    ExpectDcCallsFail(dc);
}

TEST(Handles, DestroyedWindowTakesItsDcsWithIt)
{
    // Created directly and not through TestWindow, because the test destroys the window itself.
    HWND hwnd = VWIN_CreateWindow(20, 20);
    HDC dc = GetDC(hwnd);
    ASSERT_NE(dc, nullptr);
    ASSERT_TRUE(VWIN_DestroyWindow(hwnd));
    // Both handles were valid a moment ago, so this covers stale values, after the null and
    // wrong-kind ones of the test above. The DC was not released first: it dies with its window.
    ExpectWindowCallsFail(hwnd);
    ExpectDcCallsFail(dc);
    EXPECT_EQ(ReleaseDC(hwnd, dc), 0);
    // Handle values are never handed out again, so the stale one cannot reach a new window.
    HWND next = VWIN_CreateWindow(20, 20);
    EXPECT_NE(next, hwnd);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(VWIN_DestroyWindow(next));
}

TEST(Handles, StockObjectsSurviveDeletion)
{
    for (int i :
         {WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH, WHITE_PEN, BLACK_PEN, NULL_PEN, SYSTEM_FONT, DEFAULT_GUI_FONT}) {
        HGDIOBJ obj = GetStockObject(i);
        ASSERT_NE(obj, nullptr) << i;
        // Deleting a stock object reports success but has no effect, so the same handle comes back
        // afterwards.
        EXPECT_TRUE(DeleteObject(obj)) << i;
        EXPECT_EQ(GetStockObject(i), obj) << i;
    }
    TestWindow w(8, 8);
    HDC dc = GetDC(w.hwnd());
    RECT all{0, 0, 8, 8};
    EXPECT_NE(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    // The black brush went through DeleteObject in the loop above and must still fill all 8 x 8 =
    // 64 pixels.
    EXPECT_EQ(w.CountOf(0), 64);
    ReleaseDC(w.hwnd(), dc);
}

}  // namespace
