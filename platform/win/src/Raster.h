// Pixel operations on a surface: fills, pen lines and alpha-blended glyph masks, all clipped.
#pragma once

#include <algorithm>
#include <cstdint>

#include "vwin/Windows.h"

namespace vwin {

struct Canvas {
    uint32_t* pixels;
    int width;
    int height;
    int stride;  // in pixels
};

struct PenStyle {
    int style;  // PS_*
    int width;
    uint32_t rgb;
};

// Positions beyond this lie far outside any surface. Clamping callers' coordinates to it keeps
// every sum of a position and an extent (a text's width, a pen's width) inside int.
constexpr int64_t kCoordLimit = int64_t{1} << 28;
inline int ClampCoord(int64_t v)
{
    return static_cast<int>(std::clamp(v, -kCoordLimit, kCoordLimit));
}

// COLORREF 0x00BBGGRR to the surface's 0x00RRGGBB.
inline uint32_t ToPixel(COLORREF c)
{
    return (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}

// The part of r inside the canvas (and inside clip, when given); may be empty.
RECT ClipRect(const Canvas& c, const RECT& r, const RECT* clip = nullptr);
bool IsEmpty(const RECT& r);

void FillRect(const Canvas& c, const RECT& r, uint32_t rgb, const RECT* clip = nullptr);

// Blends a w x h 8-bit coverage mask whose top-left pixel lands on (x, y).
void BlendMask(const Canvas& c, int x, int y, const uint8_t* alpha, int w, int h, int pitch, uint32_t rgb,
               const RECT* clip);

// Draws from (x0, y0) to (x1, y1); the end point only when withEnd. phase carries the dash
// pattern from one segment to the next.
void DrawLine(const Canvas& c, int x0, int y0, int x1, int y1, const PenStyle& pen, bool withEnd, int* phase);

}  // namespace vwin
