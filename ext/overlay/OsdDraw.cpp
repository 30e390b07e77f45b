// OSD text over each picture: placed by percent of the picture size, kept inside the picture.
#include <algorithm>
#include <cstring>

#include "overlay/OverlayDraw.h"
#include "core/PDLLVortaExt.h"

namespace {

// Top-left corner of the text: a text running past the bottom or the right edge moves up or left
// until it ends at the edge, but never beyond the top or left edge. The width of the text is
// estimated as half the font height per byte.
POINT OsdPosition(const OsdInfo& osd, int64_t nFontHeight)
{
    const int64_t height = osd.nPictureHeight;
    const int64_t width = osd.nPictureWidth;
    int64_t y = int64_t{osd.nYPercent} * height / 100;
    if (y + nFontHeight > height) y = std::max<int64_t>(height - nFontHeight, 0);
    const int64_t textWidth = nFontHeight * static_cast<int64_t>(osd.strText.size()) / 2;
    int64_t x = int64_t{osd.nXPercent} * width / 100;
    if (x + textWidth > width) x = std::max<int64_t>(width - textWidth, 0);
    return POINT{static_cast<LONG>(std::min<int64_t>(x, INT32_MAX)),
                 static_cast<LONG>(std::min<int64_t>(y, INT32_MAX))};
}

}  // namespace

void DrawOsdText(CPDLLVortaExt* pExt, const SeqKey& key, HDC hDc)
{
    nxo::DMutexGuard guard(pExt->m_mtxOsd);
    auto it = pExt->m_mapOsd.find(key);
    if (it == pExt->m_mapOsd.end() || it->second.strText.empty() || !it->second.bShow) return;
    const OsdInfo& osd = it->second;
    // The height asked, also when it is taller than the picture (the text then starts at the top edge and
    // runs past the bottom); the font engine bounds the glyphs it renders.
    const int64_t nFontHeight = std::min<int64_t>(int64_t{osd.nFontPercent} * osd.nPictureHeight / 100, INT32_MAX);
    LOGFONTA lf{};
    lf.lfHeight = static_cast<LONG>(nFontHeight);
    std::strncpy(lf.lfFaceName, osd.strFontName.c_str(), sizeof lf.lfFaceName - 1);
    const POINT at = OsdPosition(osd, nFontHeight);
    const int oldMode = SetBkMode(hDc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(hDc, osd.nColor);
    HFONT hFont = CreateFontIndirectA(&lf);
    HGDIOBJ oldFont = SelectObject(hDc, hFont);
    TextOutA(hDc, at.x, at.y, osd.strText.c_str(), static_cast<int>(osd.strText.size()));
    if (oldFont != nullptr) SelectObject(hDc, oldFont);
    DeleteObject(hFont);
    if (oldColor != CLR_INVALID) SetTextColor(hDc, oldColor);
    if (oldMode != 0) SetBkMode(hDc, oldMode);
}
