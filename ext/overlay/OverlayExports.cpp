// The overlay family's exports: OSD texts (kept until the library unloads) and the IVS overlay.
#include "core/ExtResult.h"
#include "overlay/OverlayService.h"
#include "Vorta_Ext.h"

namespace {

// Half of the key into kOverlayCodes. The export is needed beside the result because one result
// has several codes: kNoStream becomes VORTA_EXT_E_NO_STREAM for the OSD exports but -1 for the
// IVS ones.
enum class OverlayExport { kSetOsdTxt, kSetOsdTxtEx, kCleanUpOsdInfo, kSetIvsShowFlag, kSetIVSAlarmInfo };

// What each export returns for a result of the service (kOk is 0, forwarded codes go out as
// they came).
constexpr ExtResultRow<OverlayExport> kOverlayCodes[] = {
    {OverlayExport::kSetOsdTxt, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {OverlayExport::kSetOsdTxt, ExtResult::kNoStream, VORTA_EXT_E_NO_STREAM},
    {OverlayExport::kSetOsdTxtEx, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {OverlayExport::kSetOsdTxtEx, ExtResult::kTooLong, VORTA_EXT_E_OSD_TEXT_LONG},
    {OverlayExport::kSetOsdTxtEx, ExtResult::kNoStream, VORTA_EXT_E_NO_STREAM},
    {OverlayExport::kCleanUpOsdInfo, ExtResult::kNoStream, VORTA_EXT_E_NO_STREAM},
    {OverlayExport::kSetIvsShowFlag, ExtResult::kNoStream, -1},
    {OverlayExport::kSetIVSAlarmInfo, ExtResult::kBadArgument, -1},
    {OverlayExport::kSetIVSAlarmInfo, ExtResult::kNoStream, -1},
};

// Binds the table, so that each export names only itself and its status. A service method that
// returns a plain ExtResult has it wrapped in braces to make an ExtStatus.
int32_t Code(OverlayExport exp, ExtStatus status)
{
    return CodeOf(kOverlayCodes, exp, status);
}

}  // namespace

extern "C" {

int32_t VORTA_SetOsdTxt(int32_t nPDLLHandle, int32_t nSeq, const char* szText)
{
    // Stopped here because the service assigns szText to a std::string, which must not be given
    // null.
    if (szText == nullptr) return Code(OverlayExport::kSetOsdTxt, {ExtResult::kBadArgument});
    return Code(OverlayExport::kSetOsdTxt, {OverlayService().SetOsdText(nPDLLHandle, nSeq, szText)});
}

int32_t VORTA_SetOsdTxtEx(int32_t nPDLLHandle, int32_t nSeq, const char* szText, int32_t nPictureHeight,
                          int32_t nPictureWidth, const char* szFontName, int32_t nFontPercent, int32_t nReserved,
                          int32_t nXPercent, int32_t nYPercent, COLORREF nColor)
{
    // Null is refused before the service looks at the length, so an empty text with a null font
    // name is an error, while an empty text with a font name returns 0.
    if (szText == nullptr || szFontName == nullptr) return Code(OverlayExport::kSetOsdTxtEx, {ExtResult::kBadArgument});
    return Code(OverlayExport::kSetOsdTxtEx,
                {OverlayService().SetOsdTextEx(nPDLLHandle, nSeq, szText, nPictureHeight, nPictureWidth, szFontName,
                                               nFontPercent, nReserved, nXPercent, nYPercent, nColor)});
}

int32_t VORTA_CleanUpOsdInfo(int32_t nPDLLHandle, int32_t nSeq)
{
    // kNoStream is the one failure HideOsdText reports; it means that no text was ever stored for
    // the key.
    return Code(OverlayExport::kCleanUpOsdInfo, {OverlayService().HideOsdText(nPDLLHandle, nSeq)});
}

int32_t VORTA_SetIvsShowFlag(int32_t nPDLLHandle, int32_t nSeq, int32_t nOverlayType, uint8_t bShow)
{
    // nOverlayType goes through unchecked, as the service accepts unknown types and changes
    // nothing for them.
    return Code(OverlayExport::kSetIvsShowFlag,
                {OverlayService().SetIvsShowFlag(nPDLLHandle, nSeq, nOverlayType, bShow)});
}

int32_t VORTA_SetIVSAlarmInfo(int32_t nPDLLHandle, int32_t nSeq, uint32_t nAlarmType, const void* pAlarmData,
                              int32_t nDataLen)
{
    // No braces: SetIvsAlarm already returns an ExtStatus, which can carry the drawing library's
    // own code. A rule that was taken can therefore return 1 rather than 0. Null data and a
    // negative length are left to the service and come back as -1.
    return Code(OverlayExport::kSetIVSAlarmInfo,
                OverlayService().SetIvsAlarm(nPDLLHandle, nSeq, nAlarmType, pAlarmData, nDataLen));
}

}  // extern "C"
