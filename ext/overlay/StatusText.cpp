/*
 * Turns result codes into GBK messages and paints a message into a window. The fixed texts are
 * converted together on first use and then shared read-only; FormatStatusText copies from them
 * into the caller's buffer, while StatusTextRequesting hands out a pointer to the shared text.
 * DrawStatusText takes either one and keeps nothing between calls.
 */
#include "overlay/StatusText.h"

#include <cstdio>
#include <string>

#include <nxo/DCharsetConv.h>

#include "Vorta_Ext.h"

namespace {

constexpr int32_t kInvalidSeq = VORTA_EXT_E_NO_STREAM;
constexpr int32_t kChannelOffline = 1000557;

// The texts are the system's own GBK strings; they are kept here in UTF-8 and converted once.
struct StatusTexts {
    std::string requesting = nxo::DCharsetConv::Utf8ToGbk("视频请求中。。。");
    std::string invalidSeq = nxo::DCharsetConv::Utf8ToGbk("无效的Seq,等待视频");
    std::string offline = nxo::DCharsetConv::Utf8ToGbk("通道离线");
    std::string failedPrefix = nxo::DCharsetConv::Utf8ToGbk("操作失败，errorCode = ");
};

// Built on the first call and never changed, so pointers into it stay valid until the process
// ends.
const StatusTexts& Texts()
{
    static const StatusTexts texts;
    return texts;
}

}  // namespace

const char* StatusTextRequesting()
{
    return Texts().requesting.c_str();
}

void FormatStatusText(int32_t nResult, char (&szOut)[kStatusTextSize])
{
    if (nResult == kInvalidSeq) {
        std::snprintf(szOut, sizeof szOut, "%s", Texts().invalidSeq.c_str());
    } else if (nResult == kChannelOffline) {
        std::snprintf(szOut, sizeof szOut, "%s", Texts().offline.c_str());
    } else {
        std::snprintf(szOut, sizeof szOut, "%s%d", Texts().failedPrefix.c_str(), static_cast<int>(nResult));
    }
}

int DrawStatusText(HWND hWnd, const char* szText)
{
    HDC hDc = GetDC(hWnd);
    if (hDc == nullptr) return -1;
    const COLORREF oldColor = SetTextColor(hDc, RGB(0, 0, 0));
    const int oldMode = SetBkMode(hDc, TRANSPARENT);
    RECT rc{};
    GetClientRect(hWnd, &rc);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    int ret = -1;
    if (width >= 1 && height > 0) {
        // A window 331 high gets a font height of 20, one 662 high gets 40. At 16 or less the
        // division gives 0, which GDI takes as its default height.
        HFONT hFont = CreateFontA(height * 20 / 331, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "");
        HGDIOBJ oldFont = SelectObject(hDc, hFont);
        // Erases and repaints the window at once, before the text is drawn; a repaint done
        // afterwards would wipe the text.
        InvalidateRect(hWnd, nullptr, TRUE);
        UpdateWindow(hWnd);
        RECT box{0, height / 3, width - 5, height - 5};
        ret = DrawTextA(hDc, szText, -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        // The font must be out of the device context before it can be deleted.
        if (oldFont != nullptr) SelectObject(hDc, oldFont);
        DeleteObject(hFont);
    }
    if (oldMode != 0) SetBkMode(hDc, oldMode);
    if (oldColor != CLR_INVALID) SetTextColor(hDc, oldColor);
    ReleaseDC(hWnd, hDc);
    return ret;
}
