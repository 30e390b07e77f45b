// Fonts, pens, brushes, stock objects and device contexts.
#pragma once

#include <memory>
#include <mutex>

#include "Raster.h"
#include "Registry.h"
#include "TextEngine.h"
#include "Window.h"
#include "vwin/Windows.h"

namespace vwin {

// Drawing objects never change after creation, so DCs on several threads may share them.
struct Font : Object {
    FontSpec spec;
};
struct Pen : Object {
    PenStyle pen;
};
struct Brush : Object {
    bool hollow = false;
    uint32_t rgb = 0;
};

// What one drawing call needs of a DC, copied out under the DC's mutex so the call itself runs
// without it.
struct DcState {
    std::shared_ptr<Window> window;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    std::shared_ptr<const Font> font;
    std::shared_ptr<const Pen> pen;
    std::shared_ptr<const Brush> brush;
    POINT position{0, 0};
    int penPhase = 0;  // where the dash pattern of the current pen stands
};

struct Dc : Object {
    HWND hwnd = nullptr;
    std::mutex mutex;
    DcState state;
    HGDIOBJ fontHandle = nullptr;
    HGDIOBJ penHandle = nullptr;
    HGDIOBJ brushHandle = nullptr;
};

// The DC when it is known and its window still lives.
std::shared_ptr<Dc> FindDc(HDC hdc);
// Copies the DC's state for one drawing call. A DC's mutex is never held while its window's
// surface lock is taken: a renderer that holds the surface lock may draw through the same DC from
// inside its draw callback while another thread uses it.
bool SnapshotDc(HDC hdc, DcState* out);
HGDIOBJ StockObject(int i);

}  // namespace vwin
