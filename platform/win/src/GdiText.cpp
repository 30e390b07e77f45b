// Text output through a device context: TextOutA, DrawTextA, GetTextExtentPoint32A.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "CodePage.h"
#include "GdiObjects.h"

namespace vwin {
namespace {

// count -1 means up to the terminating zero; a null text is only fine when it is empty.
bool TextArg(LPCSTR text, int count, std::string_view* out)
{
    if (count < -1) return false;
    // A null text with count -1 fails as well, since there is no terminator to look for.
    if (text == nullptr) {
        *out = std::string_view();
        return count == 0;
    }
    *out = count == -1 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(count));
    return true;
}

// The width is that of the widest line, the height the sum of all lines.
struct TextBlock {
    std::vector<TextLine> lines;
    int width = 0;
    int height = 0;
};

// One line per '\n' (a '\r' before it belongs to the break), or one line for everything.
bool LayoutBlock(const FontSpec& font, std::string_view gbk, bool singleLine, TextBlock* block)
{
    const std::u32string text = GbkToCodePoints(gbk);
    std::u32string_view rest(text);
    // At least one line is added before the loop can end, even for empty text, and TextOutA relies
    // on that. "a\r\nb" gives "a" and "b"; "a\n" gives "a" and an empty line, which counts towards
    // the height.
    for (;;) {
        size_t cut = singleLine ? std::u32string_view::npos : rest.find(U'\n');
        std::u32string_view piece = rest.substr(0, cut);
        if (!piece.empty() && piece.back() == U'\r') piece.remove_suffix(1);
        TextLine line;
        // The block may be partly filled on failure, so callers must drop it.
        if (!TextEngine::Get().Layout(font, piece, &line)) return false;
        block->width = std::max(block->width, line.width);
        block->height += line.Height();
        block->lines.push_back(std::move(line));
        // Lines further down are outside every surface.
        if (cut == std::u32string_view::npos || block->height > kCoordLimit) break;
        rest.remove_prefix(cut + 1);
    }
    return true;
}

// Draws a line whose cell's top-left corner is (x, y).
void DrawTextLine(const Canvas& canvas, const DcState& st, const TextLine& line, int x, int y, const RECT* clip)
{
    // The background fills the whole cell before the glyphs, because their soft edges are blended
    // with the pixels already there. In transparent mode those are the old surface pixels.
    if (st.bkMode == OPAQUE) {
        FillRect(canvas, RECT{x, y, x + line.width, y + line.Height()}, ToPixel(st.bkColor), clip);
    }
    const uint32_t rgb = ToPixel(st.textColor);
    const int baseline = y + line.ascent;
    for (const PlacedGlyph& g : line.glyphs) {
        const Glyph& gl = *g.glyph;
        if (gl.width > 0 && gl.height > 0) {
            // y grows downwards and gl.top counts upwards from the baseline: with y 10, ascent 12
            // and top 9, the mask starts at row 22 - 9 = 13.
            BlendMask(canvas, x + g.penX + gl.left, baseline - gl.top, gl.alpha.data(), gl.width, gl.height, gl.width,
                      rgb, clip);
        }
    }
    const FontSpec& spec = st.font->spec;
    if (spec.underline) {
        const int top = baseline + line.underlineY;
        FillRect(canvas, RECT{x, top, x + line.width, top + line.lineThickness}, rgb, clip);
    }
    if (spec.strikeOut) {
        // strikeY is measured upwards from the baseline, unlike underlineY, which is added to it.
        const int top = baseline - line.strikeY;
        FillRect(canvas, RECT{x, top, x + line.width, top + line.lineThickness}, rgb, clip);
    }
}

}  // namespace
}  // namespace vwin

using namespace vwin;

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count)
{
    std::string_view gbk;
    DcState st;
    if (!TextArg(text, count, &gbk) || !SnapshotDc(hdc, &st)) return FALSE;
    TextBlock block;
    if (!LayoutBlock(st.font->spec, gbk, true, &block)) return FALSE;
    // Decoding and layout are done by now, so the surface is locked for the drawing alone.
    SurfaceLock lock(*st.window);
    if (!lock.ok()) return FALSE;
    DrawTextLine(st.window->View(), st, block.lines.front(), ClampCoord(x), ClampCoord(y), nullptr);
    return TRUE;
}

int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format)
{
    std::string_view gbk;
    DcState st;
    if (rect == nullptr || !TextArg(text, count, &gbk) || !SnapshotDc(hdc, &st)) return 0;
    const bool single = (format & DT_SINGLELINE) != 0;
    TextBlock block;
    if (!LayoutBlock(st.font->spec, gbk, single, &block)) return 0;

    // Measuring moves only the right and bottom edges and returns before the surface is locked, so
    // nothing is drawn.
    if (format & DT_CALCRECT) {
        // The sum stops at the largest int: left 2147483000 with width 1000 gives 2147483647
        // instead of wrapping to a negative edge.
        rect->right = static_cast<LONG>(std::min<int64_t>(INT32_MAX, int64_t{rect->left} + block.width));
        rect->bottom = static_cast<LONG>(std::min<int64_t>(INT32_MAX, int64_t{rect->top} + block.height));
        return block.height;
    }

    // 64-bit arithmetic: the rectangle may span the whole int range.
    const int64_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
    int64_t textTop = top;
    if (single && (format & DT_VCENTER)) {
        // From top 10 to bottom 50, a height of 16 starts at 10 + 24 / 2 = 22. Text taller than
        // the rectangle gets a negative offset and sticks out at both ends.
        textTop = top + (bottom - top - block.height) / 2;
    } else if (single && (format & DT_BOTTOM)) {
        textTop = bottom - block.height;
    }
    const RECT clip = *rect;
    const RECT* clipArg = (format & DT_NOCLIP) ? nullptr : &clip;

    SurfaceLock lock(*st.window);
    if (!lock.ok()) return 0;
    const Canvas canvas = st.window->View();
    int64_t y = textTop;
    for (const TextLine& line : block.lines) {
        int64_t x = left;
        // Every line is aligned by its own width, and DT_CENTER wins when DT_RIGHT is set too.
        if (format & DT_CENTER) {
            x = left + (right - left - line.width) / 2;
        } else if (format & DT_RIGHT) {
            x = right - line.width;
        }
        DrawTextLine(canvas, st, line, ClampCoord(x), ClampCoord(y), clipArg);
        y += line.Height();
    }
    // For text moved down, the result is the distance from the rectangle's top to the text's
    // bottom: in the case above, 22 + 16 - 10 = 28. It is clamped because the 64-bit value may not
    // fit an int.
    if (single && (format & (DT_VCENTER | DT_BOTTOM))) return ClampCoord(textTop + block.height - top);
    return block.height;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size)
{
    std::string_view gbk;
    DcState st;
    if (size == nullptr || !TextArg(text, count, &gbk) || !SnapshotDc(hdc, &st)) return FALSE;
    TextBlock block;
    // Uses the same single-line layout as TextOutA, so the size matches what that call would draw.
    // On failure the caller's size is untouched.
    if (!LayoutBlock(st.font->spec, gbk, true, &block)) return FALSE;
    size->cx = block.width;
    size->cy = block.height;
    return TRUE;
}
