// Window creation, surface access, pictures of windows and the USER calls on windows.
#include <algorithm>
#include <new>
#include <vector>

#include "GdiObjects.h"
#include "PngWriter.h"
#include "Raster.h"
#include "Registry.h"
#include "Window.h"
#include "vwin/Windows.h"

namespace vwin {
namespace {

// The window can still be destroyed right after this check, so callers that touch pixels must also
// test whether the lock succeeded.
std::shared_ptr<Window> FindWindow(HWND h)
{
    auto w = Registry::Get().Find<Window>(h, Kind::Window);
    if (!w || !w->Alive()) return nullptr;
    return w;
}

// A copy of a window's pixels taken under its lock, so encoding runs without holding it.
bool CopyPixels(HWND h, std::vector<uint32_t>* out, int* width, int* height)
{
    auto w = FindWindow(h);
    if (!w) return false;
    SurfaceLock lock(*w);
    if (!lock.ok()) return false;
    const Canvas c = w->View();
    // View sets the stride equal to the width, so the copy has no gaps and callers can use the
    // width as its stride.
    out->assign(c.pixels, c.pixels + static_cast<size_t>(c.stride) * c.height);
    *width = c.width;
    *height = c.height;
    return true;
}

}  // namespace
}  // namespace vwin

using namespace vwin;

HWND VWIN_CreateWindow(int width, int height)
{
    if (!ValidWindowSize(width, height)) return nullptr;
    try {
        return static_cast<HWND>(Registry::Get().Add(Kind::Window, std::make_shared<Window>(width, height)));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BOOL VWIN_DestroyWindow(HWND hWnd)
{
    auto w = FindWindow(hWnd);
    // Fails when the caller itself holds the surface lock. Two threads can both get past this
    // point, and the Remove below lets just one of them succeed.
    if (!w || !w->BeginDestroy()) return FALSE;
    if (!Registry::Get().Remove(hWnd, Kind::Window)) return FALSE;  // another thread won the race
    const Window* raw = w.get();
    // The cast relies on RemoveIf testing the kind before it calls the predicate. The local w
    // keeps the window alive, so its address cannot meanwhile belong to another one.
    Registry::Get().RemoveIf(Kind::Dc,
                             [raw](const Object& o) { return static_cast<const Dc&>(o).state.window.get() == raw; });
    return TRUE;
}

BOOL VWIN_ResizeWindow(HWND hWnd, int width, int height)
{
    auto w = FindWindow(hWnd);
    if (!w) return FALSE;
    SurfaceLock lock(*w);
    if (!lock.ok()) return FALSE;
    try {
        // A thread that already holds the surface may resize it, as the lock is recursive, but
        // pixel pointers it got earlier are then stale.
        return w->Resize(width, height) ? TRUE : FALSE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL VWIN_SetBackgroundColor(HWND hWnd, COLORREF color)
{
    auto w = FindWindow(hWnd);
    if (!w) return FALSE;
    SurfaceLock lock(*w);
    if (!lock.ok()) return FALSE;
    // Pixels already on the surface keep their colour; the new one shows in areas added by Resize
    // or erased by InvalidateRect.
    w->SetBackground(ToPixel(color));
    return TRUE;
}

BOOL VWIN_LockSurface(HWND hWnd, uint32_t** ppPixels, int* pWidth, int* pHeight, int* pStrideBytes)
{
    auto w = FindWindow(hWnd);
    // On success the lock stays held after the return, so each successful call needs one
    // VWIN_UnlockSurface from the same thread.
    if (!w || !w->Lock()) return FALSE;
    const Canvas c = w->View();
    if (ppPixels != nullptr) *ppPixels = c.pixels;
    if (pWidth != nullptr) *pWidth = c.width;
    if (pHeight != nullptr) *pHeight = c.height;
    // Canvas counts its stride in pixels of 4 bytes, so a window 96 wide reports 384.
    if (pStrideBytes != nullptr) *pStrideBytes = c.stride * 4;
    return TRUE;
}

BOOL VWIN_UnlockSurface(HWND hWnd)
{
    // A window being destroyed still takes unlocks: its destruction waits for them.
    auto w = Registry::Get().Find<Window>(hWnd, Kind::Window);
    return w && w->Unlock() ? TRUE : FALSE;
}

BOOL VWIN_PresentSurface(HWND hWnd)
{
    auto w = FindWindow(hWnd);
    if (!w) return FALSE;
    // The counter has its own mutex, so presenting works whether or not the caller holds the
    // surface.
    w->CountPaint();
    return TRUE;
}

BOOL VWIN_ReadPixels(HWND hWnd, uint32_t* dst, size_t count)
{
    auto w = FindWindow(hWnd);
    if (!w || dst == nullptr) return FALSE;
    SurfaceLock lock(*w);
    if (!lock.ok()) return FALSE;
    const Canvas c = w->View();
    // The count is in pixels, not bytes: a 96x64 window needs at least 6144.
    if (count < static_cast<size_t>(c.width) * c.height) return FALSE;
    for (int y = 0; y < c.height; ++y) {
        std::copy_n(c.pixels + static_cast<size_t>(y) * c.stride, c.width, dst + static_cast<size_t>(y) * c.width);
    }
    return TRUE;
}

uint64_t VWIN_GetPaintCount(HWND hWnd)
{
    auto w = FindWindow(hWnd);
    return w ? w->Paints() : 0;
}

BOOL VWIN_WaitForPaintCount(HWND hWnd, uint64_t atLeast, DWORD ms)
{
    auto w = FindWindow(hWnd);
    return w && w->WaitForPaints(atLeast, ms) ? TRUE : FALSE;
}

int VWIN_SavePng(HWND hWnd, const char* path)
{
    return VWIN_SavePngRegion(hWnd, nullptr, path);
}

int VWIN_SavePngRegion(HWND hWnd, const RECT* rect, const char* path)
{
    if (path == nullptr || *path == '\0') return VWIN_E_ARG;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (!CopyPixels(hWnd, &pixels, &width, &height)) return VWIN_E_ARG;
    const Canvas c{pixels.data(), width, height, width};
    const RECT r = rect != nullptr ? ClipRect(c, *rect) : RECT{0, 0, width, height};
    if (IsEmpty(r)) return VWIN_E_ARG;
    // The region is written straight from the full copy: with a width of 96, top 10 and left 20
    // start at pixel 980, and the stride remains 96.
    return WritePng(pixels.data() + static_cast<size_t>(r.top) * width + r.left, r.right - r.left, r.bottom - r.top,
                    width, path);
}

int VWIN_SaveWallPng(const HWND* wnds, int count, int columns, const char* path)
{
    if (wnds == nullptr || count < 1 || columns < 1 || path == nullptr || *path == '\0') return VWIN_E_ARG;
    // Each window is copied on its own, so no two surface locks are ever held together.
    std::vector<std::vector<uint32_t>> copies(static_cast<size_t>(count));
    std::vector<std::pair<int, int>> sizes(static_cast<size_t>(count));
    int cellW = 0, cellH = 0;
    for (int i = 0; i < count; ++i) {
        // One window that is gone fails the whole wall, before anything is written.
        if (!CopyPixels(wnds[i], &copies[i], &sizes[i].first, &sizes[i].second)) return VWIN_E_ARG;
        cellW = std::max(cellW, sizes[i].first);
        cellH = std::max(cellH, sizes[i].second);
    }
    // Capped so that no column stays empty: 2 windows with 10 columns asked for give 2. Rows round
    // up, so 5 windows in 3 columns take 2.
    const int cols = std::min(columns, count);
    const int rows = (count + cols - 1) / cols;
    const size_t wallW = static_cast<size_t>(cellW) * cols, wallH = static_cast<size_t>(cellH) * rows;
    // Checked before the wall is allocated, as the cells take the largest width and height found
    // and can add up quickly.
    if (wallW > 32768 || wallH > 32768) return VWIN_E_ARG;
    // Cells left over, and the space beside windows smaller than the cell, stay 0, which is black.
    std::vector<uint32_t> wall(wallW * wallH, 0);
    for (int i = 0; i < count; ++i) {
        // In 3 columns, window 4 lands in column 1 of row 1, so it starts at (cellW, cellH).
        const size_t x0 = static_cast<size_t>(i % cols) * cellW, y0 = static_cast<size_t>(i / cols) * cellH;
        for (int y = 0; y < sizes[i].second; ++y) {
            std::copy_n(&copies[i][static_cast<size_t>(y) * sizes[i].first], sizes[i].first,
                        &wall[(y0 + y) * wallW + x0]);
        }
    }
    return WritePng(wall.data(), static_cast<int>(wallW), static_cast<int>(wallH), static_cast<int>(wallW), path);
}

BOOL IsWindow(HWND hWnd)
{
    return FindWindow(hWnd) ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hWnd, LPRECT rect)
{
    auto w = FindWindow(hWnd);
    if (!w || rect == nullptr) return FALSE;
    // Resize changes width and height under this lock, so both values come from the same size.
    SurfaceLock lock(*w);
    if (!lock.ok()) return FALSE;
    *rect = RECT{0, 0, w->Width(), w->Height()};
    return TRUE;
}

BOOL InvalidateRect(HWND hWnd, const RECT* rect, BOOL bErase)
{
    auto w = FindWindow(hWnd);
    if (!w) return FALSE;
    SurfaceLock lock(*w);
    if (!lock.ok()) return FALSE;
    if (bErase) {
        const Canvas c = w->View();
        vwin::FillRect(c, rect != nullptr ? *rect : RECT{0, 0, c.width, c.height}, w->Background());
    }
    // Counts as a paint even without erasing, so it also wakes threads in VWIN_WaitForPaintCount.
    w->CountPaint();
    return TRUE;
}

BOOL UpdateWindow(HWND hWnd)
{
    // InvalidateRect does its work immediately, so nothing is pending here and only the handle is
    // checked.
    return FindWindow(hWnd) ? TRUE : FALSE;
}
