// Drawing the IVS figures of a port: region outlines, rule names, object boxes and trails.
#include <algorithm>

#include "IvsState.h"

namespace {

// Paints a port's stored figures into a device context in a fixed order: stream rules, objects,
// then alarm rules, so later kinds lie over earlier ones. VIVS_Draw holds the library lock for the
// whole pass, derives one Scale from the client rectangle and opens a KindPen scope per kind,
// inside which the helpers map points and call GDI. The port state is only read here: an object
// too old for the picture is skipped, not removed.
constexpr COLORREF kRuleColor = RGB(0, 255, 0);
constexpr COLORREF kObjectColor = RGB(255, 255, 0);
constexpr COLORREF kAlarmColor = RGB(255, 0, 0);
constexpr int kPenWidth = 2;

// Figure coordinates (0 .. 8191) to window pixels.
struct Scale {
    int64_t width;
    int64_t height;
    POINT Map(const VIVS_POINT& p) const
    {
        // Clamping puts outside points on the picture's edge and keeps results inside the window:
        // at width 512, x 1600 maps to 100 and x 9000 becomes 8191, which maps to 511.
        const int64_t x = std::clamp<int64_t>(p.x, 0, VIVS_COORD_RANGE - 1);
        const int64_t y = std::clamp<int64_t>(p.y, 0, VIVS_COORD_RANGE - 1);
        return POINT{static_cast<LONG>(x * width / VIVS_COORD_RANGE), static_cast<LONG>(y * height / VIVS_COORD_RANGE)};
    }
};

COLORREF ColorOf(const vivs::KindSetup& kind, COLORREF fallback)
{
    // RGB() leaves the top byte zero, so no colour built with it equals the marker.
    return kind.nColor == 0xFFFFFFFF ? fallback : kind.nColor;
}

void DrawRegion(HDC hDc, const Scale& s, const VIVS_REGION& region)
{
    const uint32_t n = std::min<uint32_t>(region.nPointCount, VIVS_MAX_POINTS);
    if (n < 2) return;
    // One slot more than the point limit, for the repeated first point of a full polygon.
    POINT pts[VIVS_MAX_POINTS + 1];
    for (uint32_t i = 0; i < n; ++i) pts[i] = s.Map(region.points[i]);
    // A polygon closes on its first point; two points are a line.
    uint32_t count = n;
    if (n > 2) pts[count++] = pts[0];
    Polyline(hDc, pts, static_cast<int>(count));
}

void DrawFigure(HDC hDc, const Scale& s, const vivs::Figure& fig)
{
    for (const VIVS_REGION& region : fig.regions) DrawRegion(hDc, s, region);
    if (fig.strName.empty()) return;
    // Names without an anchor point go near the window's corner. A first region of one point draws
    // no outline but still places the name.
    POINT at{4, 4};
    if (!fig.regions.empty() && fig.regions.front().nPointCount > 0) at = s.Map(fig.regions.front().points[0]);
    TextOutA(hDc, at.x + 2, at.y + 2, fig.strName.c_str(), static_cast<int>(fig.strName.size()));
}

void DrawObject(HDC hDc, const Scale& s, const vivs::TrackedObject& obj)
{
    const POINT a = s.Map({obj.box.nLeft, obj.box.nTop});
    const POINT b = s.Map({obj.box.nRight, obj.box.nBottom});
    // Corners may arrive swapped, hence min and max. Rectangle leaves out its right and bottom
    // edge, so a box mapped to 200..300 is passed as 200..301.
    Rectangle(hDc, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1);
    if (obj.trail.size() < 2) return;
    std::vector<POINT> pts;
    for (const VIVS_POINT& p : obj.trail) pts.push_back(s.Map(p));
    Polyline(hDc, pts.data(), static_cast<int>(pts.size()));
}

// Selects a pen, a hollow brush and the text colour for one kind; restores on destruction.
class KindPen {
public:
    KindPen(HDC hDc, COLORREF color) : m_hDc(hDc), m_hPen(CreatePen(PS_SOLID, kPenWidth, color))
    {
        m_oldPen = SelectObject(hDc, m_hPen);
        m_oldBrush = SelectObject(hDc, GetStockObject(NULL_BRUSH));
        m_oldColor = SetTextColor(hDc, color);
    }
    ~KindPen()
    {
        if (m_oldPen != nullptr) SelectObject(m_hDc, m_oldPen);
        if (m_oldBrush != nullptr) SelectObject(m_hDc, m_oldBrush);
        if (m_oldColor != CLR_INVALID) SetTextColor(m_hDc, m_oldColor);
        // The pen is deleted last, once the old one is selected again, since GDI objects must not
        // be deleted while selected. The stock brush needs no deletion.
        DeleteObject(m_hPen);
    }
    KindPen(const KindPen&) = delete;
    KindPen& operator=(const KindPen&) = delete;

private:
    HDC m_hDc;
    HPEN m_hPen;
    HGDIOBJ m_oldPen = nullptr;
    HGDIOBJ m_oldBrush = nullptr;
    COLORREF m_oldColor = CLR_INVALID;
};

bool Drawn(const vivs::KindSetup& kind)
{
    // bShown starts out true, so bReady is what keeps a kind that was never set up from being
    // drawn.
    return kind.bReady && kind.bShown;
}

}  // namespace

int VIVS_Draw(uint32_t nPort, HDC hDc, HWND hWnd, uint32_t nTime)
{
    std::lock_guard<std::mutex> lock(vivs::Lib().mtx);
    const vivs::PortState* port = vivs::FindPort(nPort);
    RECT rc{};
    if (port == nullptr || hDc == nullptr || !GetClientRect(hWnd, &rc)) return 0;
    const Scale s{rc.right - rc.left, rc.bottom - rc.top};
    const int oldMode = SetBkMode(hDc, TRANSPARENT);
    const vivs::KindSetup& rules = port->kinds[VIVS_KIND_RULE - 1];
    if (Drawn(rules) && !port->rules.empty()) {
        KindPen pen(hDc, ColorOf(rules, kRuleColor));
        for (const vivs::Figure& fig : port->rules) DrawFigure(hDc, s, fig);
    }
    const vivs::KindSetup& objects = port->kinds[VIVS_KIND_OBJECT - 1];
    if (Drawn(objects) && !port->objects.empty()) {
        KindPen pen(hDc, ColorOf(objects, kObjectColor));
        const int64_t nHoldMs = port->nHoldFrames * vivs::kFrameMs;
        for (const auto& entry : port->objects) {
            // With a hold of 25 frames (1000 ms), an object reported at 5080 is drawn for pictures
            // 5080 to 6080 and skipped at 6081.
            const vivs::TrackedObject& obj = entry.second;
            // Shown from its report on, while the report is fresh enough for this picture.
            if (obj.nTime > nTime || int64_t{nTime} - obj.nTime > nHoldMs) continue;
            DrawObject(hDc, s, obj);
        }
    }
    const vivs::KindSetup& alarms = port->kinds[VIVS_KIND_ALARM - 1];
    if (Drawn(alarms) && !port->alarms.empty()) {
        KindPen pen(hDc, ColorOf(alarms, kAlarmColor));
        for (const auto& entry : port->alarms) DrawFigure(hDc, s, entry.second);
    }
    if (oldMode != 0) SetBkMode(hDc, oldMode);
    return 1;
}
