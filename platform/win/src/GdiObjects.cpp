// Creation, selection and deletion of drawing objects; device contexts; DC attributes.
#include "GdiObjects.h"

#include <cstring>
#include <string>

#include "CodePage.h"

namespace vwin {
namespace {

// A permanent object is one that DeleteObject accepts without removing it.
template <class T>
HGDIOBJ AddObject(Kind kind, std::shared_ptr<T> obj, bool permanent = false)
{
    return Registry::Get().Add(kind, std::move(obj), permanent);
}

// The colour is converted once here, so fills use it directly: RGB(255, 0, 0) is 0x000000FF as a
// COLORREF and 0x00FF0000 as a pixel.
std::shared_ptr<Brush> MakeBrush(bool hollow, COLORREF c)
{
    auto b = std::make_shared<Brush>();
    b->hollow = hollow;
    b->rgb = ToPixel(c);
    return b;
}

// A width below 1 becomes 1, so a pen asked for with width 0 draws one-pixel lines and can still
// be dashed.
std::shared_ptr<Pen> MakePen(int style, int width, COLORREF c)
{
    auto p = std::make_shared<Pen>();
    p->pen = PenStyle{style, width < 1 ? 1 : width, ToPixel(c)};
    return p;
}

// Indexes that get no object stay null, and StockObject hands that null on. The array ends at
// DEFAULT_GUI_FONT, so an entry with a higher index needs a larger array and a new bound in
// StockObject.
struct StockTable {
    HGDIOBJ objects[DEFAULT_GUI_FONT + 1] = {};
    StockTable()
    {
        objects[WHITE_BRUSH] = AddObject(Kind::Brush, MakeBrush(false, RGB(255, 255, 255)), true);
        objects[LTGRAY_BRUSH] = AddObject(Kind::Brush, MakeBrush(false, RGB(192, 192, 192)), true);
        objects[GRAY_BRUSH] = AddObject(Kind::Brush, MakeBrush(false, RGB(128, 128, 128)), true);
        objects[DKGRAY_BRUSH] = AddObject(Kind::Brush, MakeBrush(false, RGB(64, 64, 64)), true);
        objects[BLACK_BRUSH] = AddObject(Kind::Brush, MakeBrush(false, RGB(0, 0, 0)), true);
        objects[NULL_BRUSH] = AddObject(Kind::Brush, MakeBrush(true, 0), true);
        objects[WHITE_PEN] = AddObject(Kind::Pen, MakePen(PS_SOLID, 1, RGB(255, 255, 255)), true);
        objects[BLACK_PEN] = AddObject(Kind::Pen, MakePen(PS_SOLID, 1, RGB(0, 0, 0)), true);
        objects[NULL_PEN] = AddObject(Kind::Pen, MakePen(PS_NULL, 1, 0), true);
        // Both default fonts are the CJK face at the default height.
        objects[SYSTEM_FONT] = AddObject(Kind::Font, std::make_shared<Font>(), true);
        objects[DEFAULT_GUI_FONT] = AddObject(Kind::Font, std::make_shared<Font>(), true);
    }
};

}  // namespace

HGDIOBJ StockObject(int i)
{
    // Built on the first call, which C++ makes thread-safe for a local static. The table is never
    // deleted, so its handles can still be looked up while other statics are destroyed.
    static const StockTable* table = new StockTable;
    if (i < 0 || i > DEFAULT_GUI_FONT) return nullptr;
    return table->objects[i];
}

std::shared_ptr<Dc> FindDc(HDC hdc)
{
    auto dc = Registry::Get().Find<Dc>(hdc, Kind::Dc);
    // The window is read without the DC's mutex. This relies on it staying as GetDC set it before
    // the DC was registered.
    if (!dc || !dc->state.window->Alive()) return nullptr;
    return dc;
}

// Sets one colour attribute of a DC (the high byte is not part of a colour) and returns the old one.
static COLORREF SetDcColor(HDC hdc, COLORREF DcState::*field, COLORREF color)
{
    auto dc = FindDc(hdc);
    if (!dc) return CLR_INVALID;
    std::lock_guard<std::mutex> lock(dc->mutex);
    const COLORREF old = dc->state.*field;
    // With the high byte cleared, a stored colour can never equal CLR_INVALID, so callers can tell
    // an old colour from a failure.
    dc->state.*field = color & 0x00FFFFFF;
    return old;
}

bool SnapshotDc(HDC hdc, DcState* out)
{
    auto dc = FindDc(hdc);
    if (!dc) return false;
    // The copy shares ownership of the window, font, pen and brush, so they outlive a DeleteObject
    // or SelectObject on another thread until the drawing call ends.
    std::lock_guard<std::mutex> lock(dc->mutex);
    *out = dc->state;
    return true;
}

}  // namespace vwin

using namespace vwin;

HGDIOBJ GetStockObject(int i)
{
    return StockObject(i);
}

// Each call makes a new DC with default attributes, so nothing carries over from an earlier DC of
// the same window.
HDC GetDC(HWND hWnd)
{
    auto window = Registry::Get().Find<Window>(hWnd, Kind::Window);
    if (!window || !window->Alive()) return nullptr;
    auto dc = std::make_shared<Dc>();
    dc->hwnd = hWnd;
    dc->state.window = window;
    // Handles and objects are kept side by side: SelectObject returns the handle of the previous
    // selection, while drawing uses the object. Both must change together.
    dc->fontHandle = StockObject(SYSTEM_FONT);
    dc->penHandle = StockObject(BLACK_PEN);
    dc->brushHandle = StockObject(WHITE_BRUSH);
    dc->state.font = Registry::Get().Find<Font>(dc->fontHandle, Kind::Font);
    dc->state.pen = Registry::Get().Find<Pen>(dc->penHandle, Kind::Pen);
    dc->state.brush = Registry::Get().Find<Brush>(dc->brushHandle, Kind::Brush);
    // Registered last, so no other thread can find a DC that is only half filled in.
    return static_cast<HDC>(Registry::Get().Add(Kind::Dc, dc));
}

// Asks the registry directly instead of FindDc, so a DC can still be released after its window has
// died. The window must be the one given to GetDC.
int ReleaseDC(HWND hWnd, HDC hdc)
{
    auto dc = Registry::Get().Find<Dc>(hdc, Kind::Dc);
    if (!dc || dc->hwnd != hWnd) return 0;
    return Registry::Get().Remove(hdc, Kind::Dc) != nullptr ? 1 : 0;
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    return SetDcColor(hdc, &DcState::textColor, color);
}

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    return SetDcColor(hdc, &DcState::bkColor, color);
}

int SetBkMode(HDC hdc, int mode)
{
    // Zero reports failure. It cannot be mistaken for an old mode, since TRANSPARENT and OPAQUE
    // are both non-zero.
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    auto dc = FindDc(hdc);
    if (!dc) return 0;
    std::lock_guard<std::mutex> lock(dc->mutex);
    int old = dc->state.bkMode;
    dc->state.bkMode = mode;
    return old;
}

HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                  DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision, DWORD iClipPrecision,
                  DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName)
{
    // Zeroing matters for the face name: it supplies the terminator that strncpy leaves out when
    // the name fills all the bytes it may copy, and it leaves the name empty when pszFaceName is
    // null.
    LOGFONTA lf{};
    lf.lfHeight = cHeight;
    lf.lfWidth = cWidth;
    lf.lfEscapement = cEscapement;
    lf.lfOrientation = cOrientation;
    lf.lfWeight = cWeight;
    lf.lfItalic = bItalic != 0;
    lf.lfUnderline = bUnderline != 0;
    lf.lfStrikeOut = bStrikeOut != 0;
    lf.lfCharSet = static_cast<BYTE>(iCharSet);
    lf.lfOutPrecision = static_cast<BYTE>(iOutPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(iClipPrecision);
    lf.lfQuality = static_cast<BYTE>(iQuality);
    lf.lfPitchAndFamily = static_cast<BYTE>(iPitchAndFamily);
    if (pszFaceName != nullptr) {
        // Cut to the field and always terminated.
        strncpy(lf.lfFaceName, pszFaceName, LF_FACESIZE - 1);
    }
    return CreateFontIndirectA(&lf);
}

// Takes over height, weight, the three style flags and the face name; the other LOGFONTA fields
// have no effect on the font.
HFONT CreateFontIndirectA(const LOGFONTA* lf)
{
    if (lf == nullptr) return nullptr;
    auto font = std::make_shared<Font>();
    font->spec.height = lf->lfHeight;
    font->spec.weight = lf->lfWeight;
    font->spec.italic = lf->lfItalic != 0;
    font->spec.underline = lf->lfUnderline != 0;
    font->spec.strikeOut = lf->lfStrikeOut != 0;
    // strnlen stops at the end of the field, so a caller's name that fills it without a terminator
    // is not read beyond it.
    font->spec.faceUtf8 = GbkToUtf8(std::string_view(lf->lfFaceName, strnlen(lf->lfFaceName, LF_FACESIZE)));
    return static_cast<HFONT>(AddObject(Kind::Font, font));
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    // DrawLine picks the dash pattern by style, so values outside the PS_ range are refused here.
    // PS_NULL is allowed because it returns there before any pattern is looked up.
    if (style < PS_SOLID || style > PS_NULL) return nullptr;
    return static_cast<HPEN>(AddObject(Kind::Pen, MakePen(style, width, color)));
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    return static_cast<HBRUSH>(AddObject(Kind::Brush, MakeBrush(false, color)));
}

// The DC takes a share in the object. Deleting a selected object therefore drops its handle, but
// the DC goes on drawing with it until another one is selected.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj)
{
    auto dc = FindDc(hdc);
    Kind kind;
    if (!dc || !Registry::Get().KindOf(obj, &kind)) return nullptr;
    // A separate lookup after KindOf: another thread may have deleted the object in between, and
    // then the selection fails with the DC unchanged.
    auto found = Registry::Get().FindObject(obj, kind);
    if (!found) return nullptr;
    // The registry lookups are finished by now, so the DC's mutex covers just the exchange of
    // handle and object.
    std::lock_guard<std::mutex> lock(dc->mutex);
    HGDIOBJ old = nullptr;
    switch (kind) {
        case Kind::Font:
            old = dc->fontHandle;
            dc->fontHandle = obj;
            dc->state.font = std::static_pointer_cast<const Font>(found);
            break;
        case Kind::Pen:
            old = dc->penHandle;
            dc->penHandle = obj;
            dc->state.pen = std::static_pointer_cast<const Pen>(found);
            // A newly selected pen begins its dash pattern at the start, even when it is the same
            // pen again.
            dc->state.penPhase = 0;
            break;
        case Kind::Brush:
            old = dc->brushHandle;
            dc->brushHandle = obj;
            dc->state.brush = std::static_pointer_cast<const Brush>(found);
            break;
        // Windows and DCs are registered too, but cannot be selected.
        default: return nullptr;
    }
    return old;
}

BOOL DeleteObject(HGDIOBJ obj)
{
    Kind kind;
    if (!Registry::Get().KindOf(obj, &kind)) return FALSE;
    // Keeps a window or DC handle from being destroyed through this call; DCs go through
    // ReleaseDC.
    if (kind != Kind::Font && kind != Kind::Pen && kind != Kind::Brush) return FALSE;
    // Stock objects report success but stay registered, because every DC made later starts with
    // some of them.
    if (Registry::Get().IsPermanent(obj)) return TRUE;
    return Registry::Get().Remove(obj, kind) != nullptr ? TRUE : FALSE;
}
