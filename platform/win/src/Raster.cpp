#include "Raster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vwin {
namespace {

// On/off runs in pixels of the dashed styles of one-pixel pens; wider pens are always solid.
struct Pattern {
    int runs[6];
    int count;
};
const Pattern kPatterns[] = {
    {{1}, 1},                 // PS_SOLID
    {{18, 6}, 2},             // PS_DASH
    {{3, 3}, 2},              // PS_DOT
    {{9, 6, 3, 6}, 4},        // PS_DASHDOT
    {{9, 3, 3, 3, 3, 3}, 6},  // PS_DASHDOTDOT
};

// Every pattern length divides this, so the phase can wrap at it.
constexpr int kPatternPeriod = 24;

bool PatternOn(int style, int width, int* phase)
{
    if (style == PS_SOLID || width > 1) return true;
    const Pattern& p = kPatterns[style];
    int total = 0;
    for (int i = 0; i < p.count; ++i) total += p.runs[i];
    int pos = *phase % total;
    *phase = (*phase + 1) % kPatternPeriod;
    for (int i = 0; i < p.count; ++i) {
        if (pos < p.runs[i]) return i % 2 == 0;
        pos -= p.runs[i];
    }
    return true;
}

void Stamp(const Canvas& c, int x, int y, int width, uint32_t rgb)
{
    if (width <= 1) {
        if (x >= 0 && y >= 0 && x < c.width && y < c.height) c.pixels[y * c.stride + x] = rgb;
        return;
    }
    // A square brush centred on the line keeps its thickness in every direction.
    const int lo = (width - 1) / 2;
    FillRect(c, RECT{x - lo, y - lo, x - lo + width, y - lo + width}, rgb);
}

}  // namespace

bool IsEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

RECT ClipRect(const Canvas& c, const RECT& r, const RECT* clip)
{
    RECT out{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, c.width),
             std::min<LONG>(r.bottom, c.height)};
    if (clip != nullptr) {
        out.left = std::max(out.left, clip->left);
        out.top = std::max(out.top, clip->top);
        out.right = std::min(out.right, clip->right);
        out.bottom = std::min(out.bottom, clip->bottom);
    }
    return out;
}

void FillRect(const Canvas& c, const RECT& r, uint32_t rgb, const RECT* clip)
{
    const RECT k = ClipRect(c, r, clip);
    if (IsEmpty(k)) return;
    for (LONG y = k.top; y < k.bottom; ++y) {
        std::fill(c.pixels + y * c.stride + k.left, c.pixels + y * c.stride + k.right, rgb);
    }
}

void BlendMask(const Canvas& c, int x, int y, const uint8_t* alpha, int w, int h, int pitch, uint32_t rgb,
               const RECT* clip)
{
    const RECT k = ClipRect(c, RECT{x, y, x + w, y + h}, clip);
    if (IsEmpty(k)) return;
    const uint32_t sr = (rgb >> 16) & 0xFF, sg = (rgb >> 8) & 0xFF, sb = rgb & 0xFF;
    for (LONG py = k.top; py < k.bottom; ++py) {
        const uint8_t* row = alpha + (py - y) * pitch;
        uint32_t* dst = c.pixels + py * c.stride;
        for (LONG px = k.left; px < k.right; ++px) {
            const uint32_t a = row[px - x];
            if (a == 0) continue;
            if (a == 255) {
                dst[px] = rgb;
                continue;
            }
            const uint32_t d = dst[px];
            const uint32_t dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
            const uint32_t r = (sr * a + dr * (255 - a) + 127) / 255;
            const uint32_t g = (sg * a + dg * (255 - a) + 127) / 255;
            const uint32_t b = (sb * a + db * (255 - a) + 127) / 255;
            dst[px] = (r << 16) | (g << 8) | b;
        }
    }
}

namespace {

// Cuts the segment to the box with Liang-Barsky; false when it misses the box. *skipped gets the
// Bresenham steps cut off at the start, so a dash pattern keeps its phase.
bool ClipSegment(double bx0, double by0, double bx1, double by1, long* x0, long* y0, long* x1, long* y1, long* skipped,
                 bool* endCut)
{
    const double fx0 = *x0, fy0 = *y0, ddx = static_cast<double>(*x1) - fx0, ddy = static_cast<double>(*y1) - fy0;
    double t0 = 0.0, t1 = 1.0;
    const double p[4] = {-ddx, ddx, -ddy, ddy};
    const double q[4] = {fx0 - bx0, bx1 - fx0, fy0 - by0, by1 - fy0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
    }
    if (t0 > t1) return false;
    const long steps = static_cast<long>(std::max(std::fabs(ddx), std::fabs(ddy)));
    *skipped = static_cast<long>(t0 * steps);
    *endCut = t1 < 1.0;
    const long nx0 = std::lround(fx0 + t0 * ddx), ny0 = std::lround(fy0 + t0 * ddy);
    const long nx1 = std::lround(fx0 + t1 * ddx), ny1 = std::lround(fy0 + t1 * ddy);
    *x0 = nx0;
    *y0 = ny0;
    *x1 = nx1;
    *y1 = ny1;
    return true;
}

}  // namespace

void DrawLine(const Canvas& c, int x0, int y0, int x1, int y1, const PenStyle& pen, bool withEnd, int* phase)
{
    if (pen.style == PS_NULL || pen.style < PS_SOLID || pen.style > PS_NULL) return;
    const int width = std::max(pen.width, 1);
    long ax = x0, ay = y0, bx = x1, by = y1;
    // Only the part near the surface is walked, so huge coordinates cost nothing; a square brush
    // of `width` reaches at most `width` pixels beyond the point it is centred on.
    const double margin = width;
    auto near = [&](long x, long y) {
        return x >= -margin && y >= -margin && x < c.width + margin && y < c.height + margin;
    };
    if (!near(ax, ay) || !near(bx, by)) {
        long skipped = 0;
        bool endCut = false;
        if (!ClipSegment(-margin, -margin, c.width + margin, c.height + margin, &ax, &ay, &bx, &by, &skipped,
                         &endCut)) {
            return;
        }
        *phase = static_cast<int>((*phase + skipped) % kPatternPeriod);
        // A cut-off end lies outside the surface; drawing it there changes nothing visible.
        if (endCut) withEnd = true;
    }
    const long dx = std::labs(bx - ax), dy = -std::labs(by - ay);
    const int sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    long err = dx + dy;
    long x = ax, y = ay;
    for (;;) {
        const bool atEnd = x == bx && y == by;
        if (atEnd && !withEnd) break;
        if (PatternOn(pen.style, width, phase)) {
            Stamp(c, static_cast<int>(x), static_cast<int>(y), width, pen.rgb);
        }
        if (atEnd) break;
        const long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

}  // namespace vwin
