// The OSD exports: the application's text per stream, kept in the OSD map until the library unloads.
#include <cstring>

#include <nxo/DCharsetConv.h>

#include "core/ExtLog.h"
#include "core/PDLLVortaExt.h"

namespace {

// Longest OSD text of VORTA_SetOsdTxtEx, in bytes.
constexpr size_t kMaxOsdText = 255;
// A COLORREF keeps red in its low byte, so 255 is pure red.
constexpr COLORREF kDefaultOsdColor = 255;
constexpr int32_t kDefaultOsdYPercent = 4;

// The registry mutex is released on return, so the answer holds only for that moment. The setters
// call this before StoreOsd takes the OSD mutex, which keeps the two locks from nesting.
bool StreamExists(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    return VortaDllExt.m_mapSeqToPlayer.count(SeqKey{nPDLLHandle, nSeq}) != 0;
}

// Replaces the whole record of the key: a field the caller left unset gets its OsdInfo default,
// not the value of the earlier text.
void StoreOsd(int32_t nPDLLHandle, int32_t nSeq, OsdInfo osd)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxOsd);
    VortaDllExt.m_mapOsd[SeqKey{nPDLLHandle, nSeq}] = std::move(osd);
}

}  // namespace

extern "C" {

int32_t VORTA_SetOsdTxt(int32_t nPDLLHandle, int32_t nSeq, const char* szText)
{
    if (szText == nullptr) return VORTA_EXT_E_NULL_ARG;
    if (!StreamExists(nPDLLHandle, nSeq)) return VORTA_EXT_E_NO_STREAM;
    // Converted once, by the first call that gets past both checks; later calls copy the result.
    static const std::string kDefaultFace = nxo::DCharsetConv::Utf8ToGbk("宋体");
    OsdInfo osd;
    osd.strText = szText;
    osd.bShow = 1;
    osd.nColor = kDefaultOsdColor;
    osd.strFontName = kDefaultFace;
    osd.nYPercent = kDefaultOsdYPercent;
    StoreOsd(nPDLLHandle, nSeq, std::move(osd));
    return 0;
}

int32_t VORTA_SetOsdTxtEx(int32_t nPDLLHandle, int32_t nSeq, const char* szText, int32_t nPictureHeight,
                          int32_t nPictureWidth, const char* szFontName, int32_t nFontPercent, int32_t nReserved,
                          int32_t nXPercent, int32_t nYPercent, COLORREF nColor)
{
    if (szText == nullptr || szFontName == nullptr) return VORTA_EXT_E_NULL_ARG;
    // Looked at only up to one byte past the longest text allowed.
    const size_t nLen = strnlen(szText, kMaxOsdText + 1);
    // Success, but a text stored earlier stays as it is; the sizes and the stream are not checked
    // in this case.
    if (nLen == 0) return 0;
    // The count stops at 256, which stands for every longer text; 255 bytes still pass.
    if (nLen > kMaxOsdText) return VORTA_EXT_E_OSD_TEXT_LONG;
    if (nPictureHeight <= 0 || nPictureWidth <= 0 || nFontPercent <= 0 || nXPercent <= 0 || nYPercent <= 0)
        return VORTA_EXT_E_NULL_ARG;
    if (!StreamExists(nPDLLHandle, nSeq)) return VORTA_EXT_E_NO_STREAM;
    OsdInfo osd;
    osd.strText.assign(szText, nLen);
    osd.bShow = 1;
    osd.nColor = nColor;
    // LF_FACESIZE counts the terminator: of a 40-byte name the first 31 bytes are kept.
    osd.strFontName.assign(szFontName, strnlen(szFontName, LF_FACESIZE - 1));
    osd.nFontPercent = nFontPercent;
    osd.nReserved = nReserved;
    osd.nXPercent = nXPercent;
    osd.nYPercent = nYPercent;
    osd.nPictureHeight = nPictureHeight;
    osd.nPictureWidth = nPictureWidth;
    StoreOsd(nPDLLHandle, nSeq, std::move(osd));
    return 0;
}

// Looks only in the OSD map, not in the stream registry, so a text can be hidden after its stream
// has gone.
int32_t VORTA_CleanUpOsdInfo(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxOsd);
    auto it = VortaDllExt.m_mapOsd.find(SeqKey{nPDLLHandle, nSeq});
    if (it == VortaDllExt.m_mapOsd.end()) return VORTA_EXT_E_NO_STREAM;
    // The record stays: VORTA_SetOsdTxt shows a text again.
    it->second.bShow = 0;
    return 0;
}

}  // extern "C"
