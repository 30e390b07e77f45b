// OSD text over each picture: the application's text per stream, placed by percent of the picture
// size and kept inside the picture; the records are kept until the library unloads.
#include <algorithm>
#include <cstring>
#include <string>

#include <nxo/DCharsetConv.h>

#include "overlay/OverlayService.h"
#include "Vorta_Ext.h"

namespace {

// Longest OSD text of VORTA_SetOsdTxtEx, in bytes.
constexpr size_t kMaxOsdText = 255;
constexpr COLORREF kDefaultOsdColor = 255;
constexpr int32_t kDefaultOsdYPercent = 4;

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

void COverlayService::StoreOsd(int32_t nPDLLHandle, int32_t nSeq, OsdInfo osd)
{
    nxo::DMutexGuard guard(m_mtxOsd);
    m_mapOsd[SeqKey{nPDLLHandle, nSeq}] = std::move(osd);
}

ExtResult COverlayService::SetOsdText(int32_t nPDLLHandle, int32_t nSeq, const char* szText)
{
    if (!StreamExists(nPDLLHandle, nSeq)) return ExtResult::kNoStream;
    static const std::string kDefaultFace = nxo::DCharsetConv::Utf8ToGbk("宋体");
    OsdInfo osd;
    osd.strText = szText;
    osd.bShow = 1;
    osd.nColor = kDefaultOsdColor;
    osd.strFontName = kDefaultFace;
    osd.nYPercent = kDefaultOsdYPercent;
    StoreOsd(nPDLLHandle, nSeq, std::move(osd));
    return ExtResult::kOk;
}

ExtResult COverlayService::SetOsdTextEx(int32_t nPDLLHandle, int32_t nSeq, const char* szText, int32_t nPictureHeight,
                                        int32_t nPictureWidth, const char* szFontName, int32_t nFontPercent,
                                        int32_t nReserved, int32_t nXPercent, int32_t nYPercent, COLORREF nColor)
{
    // Looked at only up to one byte past the longest text allowed.
    const size_t nLen = strnlen(szText, kMaxOsdText + 1);
    if (nLen == 0) return ExtResult::kOk;
    if (nLen > kMaxOsdText) return ExtResult::kTooLong;
    if (nPictureHeight <= 0 || nPictureWidth <= 0 || nFontPercent <= 0 || nXPercent <= 0 || nYPercent <= 0)
        return ExtResult::kBadArgument;
    if (!StreamExists(nPDLLHandle, nSeq)) return ExtResult::kNoStream;
    OsdInfo osd;
    osd.strText.assign(szText, nLen);
    osd.bShow = 1;
    osd.nColor = nColor;
    osd.strFontName.assign(szFontName, strnlen(szFontName, LF_FACESIZE - 1));
    osd.nFontPercent = nFontPercent;
    osd.nReserved = nReserved;
    osd.nXPercent = nXPercent;
    osd.nYPercent = nYPercent;
    osd.nPictureHeight = nPictureHeight;
    osd.nPictureWidth = nPictureWidth;
    StoreOsd(nPDLLHandle, nSeq, std::move(osd));
    return ExtResult::kOk;
}

ExtResult COverlayService::HideOsdText(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(m_mtxOsd);
    auto it = m_mapOsd.find(SeqKey{nPDLLHandle, nSeq});
    if (it == m_mapOsd.end()) return ExtResult::kNoStream;
    // The record stays: VORTA_SetOsdTxt shows a text again.
    it->second.bShow = 0;
    return ExtResult::kOk;
}

void COverlayService::DrawOsdText(const SeqKey& key, HDC hDc)
{
    nxo::DMutexGuard guard(m_mtxOsd);
    auto it = m_mapOsd.find(key);
    if (it == m_mapOsd.end() || it->second.strText.empty() || !it->second.bShow) return;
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
