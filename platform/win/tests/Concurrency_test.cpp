// A renderer and several GDI drawers share windows: no torn pictures, no races, clean teardown.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestWindow.h"

namespace {

using vwin_test::ToGbk;

constexpr int kW = 96, kH = 64;

// Fills the whole surface with one colour per frame and checks, still under the lock, that no
// drawer got in between: a torn frame would show another colour.
void RenderFrames(HWND hwnd, int frames, std::atomic<int>* torn)
{
    for (int f = 0; f < frames; ++f) {
        uint32_t* px;
        int w, h, stride;
        if (!VWIN_LockSurface(hwnd, &px, &w, &h, &stride)) return;
        const uint32_t colour = 0x00010203u * static_cast<uint32_t>(f % 50 + 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[y * (stride / 4) + x] = colour;
        std::this_thread::yield();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (px[y * (stride / 4) + x] != colour) ++*torn;
        // The renderer's draw callback draws through a DC while it still holds the surface.
        HDC dc = GetDC(hwnd);
        SetBkMode(dc, TRANSPARENT);
        TextOutA(dc, 2, 2, "OSD", 3);
        ReleaseDC(hwnd, dc);
        VWIN_UnlockSurface(hwnd);
        VWIN_PresentSurface(hwnd);
    }
}

// Draws text, lines and rectangles with its own DC and objects.
void DrawShapes(HWND hwnd, int rounds, int seed, std::atomic<int>* done)
{
    const std::string text = ToGbk("通道离线");
    for (int i = 0; i < rounds; ++i) {
        HDC dc = GetDC(hwnd);
        if (dc == nullptr) return;  // the window is gone
        HFONT font =
            CreateFontA(-(10 + (i + seed) % 8), 0, 0, 0, i % 2 ? FW_BOLD : FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "");
        HPEN pen = CreatePen(PS_SOLID, 1 + i % 3, RGB(seed * 40, 0, 0));
        HGDIOBJ oldFont = SelectObject(dc, font);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        SetTextColor(dc, RGB(0, seed * 50, 0));
        RECT r{0, 0, kW, kH};
        DrawTextA(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        MoveToEx(dc, seed, 0, nullptr);
        LineTo(dc, kW - seed, kH);
        Rectangle(dc, seed, seed, kW / 2, kH / 2);
        SelectObject(dc, oldFont);
        SelectObject(dc, oldPen);
        DeleteObject(font);
        DeleteObject(pen);
        ReleaseDC(hwnd, dc);
        if (done != nullptr) done->fetch_add(1);
    }
}

TEST(Concurrency, RenderingAndDrawingExcludeEachOther)
{
    HWND hwnd = VWIN_CreateWindow(kW, kH);
    ASSERT_NE(hwnd, nullptr);
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    threads.emplace_back(RenderFrames, hwnd, 150, &torn);
    for (int s = 1; s <= 3; ++s) threads.emplace_back(DrawShapes, hwnd, 60, s, nullptr);
    // Someone reading pictures and saving nothing meanwhile.
    threads.emplace_back([hwnd] {
        std::vector<uint32_t> px(kW * kH);
        for (int i = 0; i < 100; ++i) EXPECT_TRUE(VWIN_ReadPixels(hwnd, px.data(), px.size()));
    });
    for (auto& t : threads) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(VWIN_GetPaintCount(hwnd), 150u);
    EXPECT_TRUE(VWIN_DestroyWindow(hwnd));
}

TEST(Concurrency, DestroyWhileOthersDrawAndRender)
{
    // Destruction waits for a holder of the surface lock, and every later call fails cleanly.
    for (int round = 0; round < 5; ++round) {
        HWND hwnd = VWIN_CreateWindow(kW, kH);
        ASSERT_NE(hwnd, nullptr);
        std::atomic<int> torn{0}, drawn1{0}, drawn2{0};
        std::vector<std::thread> threads;
        threads.emplace_back(RenderFrames, hwnd, 1000000, &torn);
        threads.emplace_back(DrawShapes, hwnd, 1000000, 1, &drawn1);
        threads.emplace_back(DrawShapes, hwnd, 1000000, 2, &drawn2);
        // Let every thread get going before the window goes.
        ASSERT_TRUE(VWIN_WaitForPaintCount(hwnd, 3, INFINITE));
        while (drawn1 < 2 || drawn2 < 2) std::this_thread::yield();
        EXPECT_TRUE(VWIN_DestroyWindow(hwnd));
        for (auto& t : threads) t.join();  // each stops on its first failed call
        EXPECT_EQ(torn.load(), 0);
        EXPECT_FALSE(IsWindow(hwnd));
    }
}

TEST(Concurrency, PaintsCanBeAwaited)
{
    HWND hwnd = VWIN_CreateWindow(8, 8);
    std::thread presenter([hwnd] {
        for (int i = 0; i < 10; ++i) VWIN_PresentSurface(hwnd);
    });
    EXPECT_TRUE(VWIN_WaitForPaintCount(hwnd, 10, INFINITE));
    presenter.join();
    // A waiter is let go when the window is destroyed (or finds it gone, if it comes late).
    std::atomic<BOOL> result{TRUE};
    std::thread waiter([&] { result = VWIN_WaitForPaintCount(hwnd, 1000, INFINITE); });
    EXPECT_TRUE(VWIN_DestroyWindow(hwnd));
    waiter.join();
    EXPECT_FALSE(result.load());
}

TEST(Concurrency, ThreadsStartedFromManyThreads)
{
    std::atomic<int> ran{0};
    auto body = [](void* p) -> unsigned {
        static_cast<std::atomic<int>*>(p)->fetch_add(1);
        return 0;
    };
    std::vector<std::thread> starters;
    for (int s = 0; s < 4; ++s) {
        starters.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                HANDLE h = _beginthreadex(nullptr, 0, body, &ran, 0, nullptr);
                ASSERT_NE(h, nullptr);
                EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
                EXPECT_TRUE(CloseHandle(h));
            }
        });
    }
    for (auto& t : starters) t.join();
    EXPECT_EQ(ran.load(), 100);
}

}  // namespace
