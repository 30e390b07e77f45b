// Lines, rectangles and fills through a device context.
#include <algorithm>
#include <vector>

#include "GdiObjects.h"

namespace vwin {
namespace {

// Looks the DC up again, because the drawing ran on a snapshot without its mutex. If the DC or its
// window has gone meanwhile, there is nothing left to update.
void StorePosition(HDC hdc, POINT pos, int phase)
{
    auto dc = FindDc(hdc);
    if (!dc) return;
    std::lock_guard<std::mutex> lock(dc->mutex);
    dc->state.position = pos;
    dc->state.penPhase = phase;
}

// Draws the segments between consecutive points, each without its end point.
bool DrawPath(const DcState& st, const POINT* pts, int count, int* phase)
{
    SurfaceLock lock(*st.window);
    if (!lock.ok()) return false;
    // The canvas holds a raw pixel pointer, so it is taken and used only while the surface lock is
    // held.
    const Canvas canvas = st.window->View();
    for (int i = 0; i + 1 < count; ++i) {
        // The next segment starts on this one's end point, so leaving the end out plots each joint
        // once and advances the dash pattern once for it.
        DrawLine(canvas, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, st.pen->pen, false, phase);
    }
    return true;
}

}  // namespace
}  // namespace vwin

using namespace vwin;

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT prev)
{
    auto dc = FindDc(hdc);
    if (!dc) return FALSE;
    std::lock_guard<std::mutex> lock(dc->mutex);
    if (prev != nullptr) *prev = dc->state.position;
    // penPhase stays as it is, so a following LineTo goes on with the dash pattern.
    dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
    DcState st;
    if (!SnapshotDc(hdc, &st)) return FALSE;
    const POINT pts[2] = {st.position, POINT{x, y}};
    int phase = st.penPhase;
    if (!DrawPath(st, pts, 2, &phase)) return FALSE;
    StorePosition(hdc, pts[1], phase);
    return TRUE;
}

// Starts with the DC's dash phase but stores neither the phase nor a position, so the DC is
// unchanged afterwards.
BOOL Polyline(HDC hdc, const POINT* points, int count)
{
    if (points == nullptr || count < 2) return FALSE;
    DcState st;
    if (!SnapshotDc(hdc, &st)) return FALSE;
    int phase = st.penPhase;
    return DrawPath(st, points, count, &phase) ? TRUE : FALSE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    DcState st;
    if (!SnapshotDc(hdc, &st)) return FALSE;
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    // Edges beyond the limit stay outside the surface, so clamping them changes nothing visible.
    left = ClampCoord(left);
    top = ClampCoord(top);
    right = ClampCoord(right);
    bottom = ClampCoord(bottom);
    SurfaceLock lock(*st.window);
    if (!lock.ok()) return FALSE;
    const Canvas canvas = st.window->View();
    // Right and bottom are exclusive and the border is left out: for (0, 0, 4, 3) this fills x 1
    // to 2 at y 1. Filling comes first so that the inner half of a wide pen's outline lies on top
    // of it.
    if (!st.brush->hollow) FillRect(canvas, RECT{left + 1, top + 1, right - 1, bottom - 1}, st.brush->rgb);
    if (right - left >= 1 && bottom - top >= 1) {
        const POINT corners[5] = {
            {left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}, {left, top}};
        // A local phase starts the pattern afresh for each rectangle and leaves the DC's own phase
        // alone.
        int phase = 0;
        for (int i = 0; i < 4; ++i) {
            DrawLine(canvas, corners[i].x, corners[i].y, corners[i + 1].x, corners[i + 1].y, st.pen->pen, false,
                     &phase);
        }
        // A one-pixel rectangle has no segment of any length, only its single corner.
        if (right - left == 1 && bottom - top == 1) {
            DrawLine(canvas, left, top, right - 1, bottom - 1, st.pen->pen, true, &phase);
        }
    }
    return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush)
{
    if (rect == nullptr) return 0;
    auto b = Registry::Get().Find<Brush>(brush, Kind::Brush);
    DcState st;
    if (!b || !SnapshotDc(hdc, &st)) return 0;
    SurfaceLock lock(*st.window);
    if (!lock.ok()) return 0;
    // A hollow brush paints nothing but still counts as success.
    if (!b->hollow) vwin::FillRect(st.window->View(), *rect, b->rgb);
    return 1;
}
