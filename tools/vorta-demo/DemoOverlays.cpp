/*
 * Runs the demo's extras beside the camera wall and keeps the outcome of each for the report.
 * Start opens four windows, begins the tour and sends the PTZ command; Tick then refreshes the
 * labels and retries the IVS rule, and Snapshot fetches one picture and fills the info window. Two
 * library callbacks feed the results back: first frames reveal the tour's streams, and the PTZ
 * answer arrives through atomics. The tour's stream map, its list of shown cameras and the
 * snapshot flag are shared with the first-frame callback under m_mtx. Failures are mostly kept as
 * result codes, which PrintReport and Results turn into text.
 */
#include "DemoOverlays.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "Vorta_Core.h"

namespace {

constexpr int kCellWidth = 352;
constexpr int kCellHeight = 288;
constexpr int32_t kTourDwellSeconds = 2;

// Local wall-clock time such as 14:03:07. localtime_r fills the caller's own tm, so no static
// buffer is shared with other threads.
std::string TimeNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

// A fence around the middle of the picture, as alarm data of type 302 (region at offset 184).
std::vector<uint8_t> FenceAlarm()
{
    std::vector<uint8_t> data(1200, 0);
    // Eight bytes are the seven letters and the terminating zero.
    std::memcpy(&data[4], "Fence A", 8);
    const int32_t points[][2] = {{2000, 2600}, {6200, 2600}, {6800, 6400}, {1400, 6400}};
    const uint32_t count = 4;
    // The point count sits at 184 and the points follow at 188: four pairs of 4-byte integers, 32
    // bytes, ending at 220. The rest of the 1200 bytes stays zero.
    std::memcpy(&data[184], &count, 4);
    std::memcpy(&data[188], points, sizeof points);
    return data;
}

// Draws a 32-bit BMP file (as the player writes it) into the window. False when it is none.
bool ShowBmp(const std::string& path, HWND hWnd)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), {});
    // 54 bytes are the BMP file header (14) plus the basic info header (40), so the field reads
    // below, the last ending at byte 30, stay inside the buffer.
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return false;
    int32_t width = 0, height = 0, offset = 0;
    uint16_t bpp = 0;
    std::memcpy(&offset, &f[10], 4);
    std::memcpy(&width, &f[18], 4);
    std::memcpy(&height, &f[22], 4);
    std::memcpy(&bpp, &f[28], 2);
    // A BMP with a positive height stores its bottom row first; a negative height means top row
    // first, and its absolute value is the row count.
    const bool bottomUp = height > 0;
    const int32_t rows = bottomUp ? height : -height;
    // Checks that the whole pixel array is present before a window is touched. Rows of 32-bit
    // pixels need no padding, so width * rows * 4 is the exact size: 352 x 288 takes 405504 bytes
    // after the offset.
    if (bpp != 32 || width <= 0 || offset < 0 || f.size() < static_cast<size_t>(offset) + size_t(width) * rows * 4)
        return false;
    uint32_t* px = nullptr;
    int w = 0, h = 0, stride = 0;
    if (!VWIN_LockSurface(hWnd, &px, &w, &h, &stride)) return false;
    // Copies pixel for pixel without scaling: a larger picture is cut at the right and bottom, and
    // a smaller one leaves the rest of the window as it was.
    for (int y = 0; y < std::min(rows, h); ++y) {
        // With 288 rows stored bottom-up, window row 0 reads file row 287. The file holds blue,
        // green, red per pixel, which the loop packs as 0x00RRGGBB.
        const uint8_t* src = &f[offset + size_t(bottomUp ? rows - 1 - y : y) * width * 4];
        // The stride counts bytes, hence the step through a byte pointer before going back to
        // 32-bit pixels.
        auto* dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(px) + size_t(y) * stride);
        for (int x = 0; x < std::min(width, w); ++x)
            dst[x] = (uint32_t{src[x * 4 + 2]} << 16) | (uint32_t{src[x * 4 + 1]} << 8) | src[x * 4];
    }
    VWIN_UnlockSurface(hWnd);
    VWIN_PresentSurface(hWnd);
    return true;
}

void TextLine(HDC hDc, int y, const std::string& text)
{
    TextOutA(hDc, 10, y, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

// The wall is held by reference and must outlive this object; Tick, SetIvsRule, DrawLegend and the
// first-frame callback all read its views.
DemoOverlays::DemoOverlays(int32_t nPDLLHandle, DemoWall& wall, DemoOverlayCameras cameras)
    : m_nPDLLHandle(nPDLLHandle), m_wall(wall), m_cameras(std::move(cameras))
{}

DemoOverlays::~DemoOverlays()
{
    // The tour draws into m_hTour, so it is stopped before the windows go. After a failed Start
    // some handles may still be null and are skipped.
    Stop();
    for (HWND h : {m_hTour, m_hSnapshot, m_hInfo, m_hLegend}) {
        if (h != nullptr) VWIN_DestroyWindow(h);
    }
}

// Sorts out whose stream has just shown its first frame. The event is passed on to the wall first,
// with the wall as user pointer, because this handler is registered with the overlays as its own.
// A stream that is neither a started view nor opened during a snapshot is taken as the tour's.
void DemoOverlays::OnFirstFrame(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId, uint32_t nCameraIdLen,
                                int32_t nMediaType, int32_t nProviderType, void* pUser)
{
    auto* self = static_cast<DemoOverlays*>(pUser);
    DemoWall::OnFirstFrame(nPDLLHandle, nSeq, szCameraId, nCameraIdLen, nMediaType, nProviderType, &self->m_wall);
    for (const DemoView* v : self->m_wall.Views()) {
        if (v->nStartResult == 0 && v->nSeq == nSeq) return;
    }
    // Runs with the extension's registry locked: only noted here, labelled by the next tick.
    std::lock_guard<std::mutex> lock(self->m_mtx);
    if (self->m_bSnapshotOpen) return;  // the snapshot's own stream
    const std::string camera(szCameraId, nCameraIdLen);
    self->m_tourStreams[nSeq] = camera;
    self->m_tourShown.push_back(camera);
}

// Stores the time and the result before m_bPtzDone, so a reader that sees the flag set also finds
// both values filled in.
void DemoOverlays::OnPtzResult(int32_t, int32_t nRequestId, int32_t nResult, void* pUser)
{
    auto* self = static_cast<DemoOverlays*>(pUser);
    std::printf("PTZ: request %d (%s, left) answered with result %d\n", nRequestId, self->m_cameras.strPtz.c_str(),
                nResult);
    std::fflush(stdout);
    self->m_nPtzUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - self->m_tPtzSent)
            .count();
    self->m_nPtzResult.store(nResult);
    self->m_bPtzDone.store(true);
}

// Returns false only when a window could not be created. A refused tour or PTZ command does not
// stop the demo; the tour's code stays in m_nTaskResult and the PTZ call's is printed. The wall's
// views must exist by now, since the legend is drawn here once.
bool DemoOverlays::Start()
{
    m_hTour = VWIN_CreateWindow(kCellWidth, kCellHeight);
    m_hSnapshot = VWIN_CreateWindow(kCellWidth, kCellHeight);
    m_hInfo = VWIN_CreateWindow(kCellWidth, kCellHeight);
    m_hLegend = VWIN_CreateWindow(kCellWidth, kCellHeight);
    if (m_hTour == nullptr || m_hSnapshot == nullptr || m_hInfo == nullptr || m_hLegend == nullptr) return false;
    DrawLegend();
    // Registered before the tour starts, so that its very first stream is noted too.
    VORTA_SetMediaDataFirstFrameCallback(&DemoOverlays::OnFirstFrame, this);

    VORTA_TASK_CAMERA cams[3]{};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(cams[i].szCameraId, sizeof cams[i].szCameraId, "%s", m_cameras.strTour[i].c_str());
        cams[i].nStreamType = 1;
        cams[i].nDwellSeconds = kTourDwellSeconds;
    }
    const VORTA_TASK_WINDOW wnd{cams, 3, 0};
    VORTA_TASK_REQUEST task{};
    task.nTaskId = 1;
    task.pWindows = &wnd;
    task.nWindowCount = 1;
    m_nTaskResult = VORTA_StartTask(m_nPDLLHandle, &task, &m_hTour);
    m_bTask = m_nTaskResult == 0;

    VORTA_SetPtzDirectionResultCallback(&DemoOverlays::OnPtzResult, this);
    VORTA_PTZ_PARAM ptz{};
    std::snprintf(ptz.szCameraId, sizeof ptz.szCameraId, "%s", m_cameras.strPtz.c_str());
    ptz.nCommand = VORTA_PTZ_LEFT;
    ptz.nSpeed = 5;
    // Taken before the send, because the callback computes the elapsed time from it and may run on
    // another thread before the call returns.
    m_tPtzSent = std::chrono::steady_clock::now();
    const int32_t r = VORTA_AsyncPtzDirection(m_nPDLLHandle, &m_nPtzRequest, &ptz);
    std::printf("PTZ: request %d (%s, left) sent, VORTA_AsyncPtzDirection = %d\n", m_nPtzRequest,
                m_cameras.strPtz.c_str(), r);
    return true;
}

// Returns the library's code, by which Tick recognises a stream that has closed.
int32_t DemoOverlays::Label(int32_t nSeq, const std::string& strCamera)
{
    const std::string text = strCamera + "  " + TimeNow();
    // 6 % from the left: the test picture's light corner block covers the first 4 %, and the first
    // letter on it looked cut off.
    return VORTA_SetOsdTxtEx(m_nPDLLHandle, nSeq, text.c_str(), kCellHeight, kCellWidth, "", 8, 0, 6, 2,
                             RGB(255, 255, 0));
}

// The IVS rule goes on the first view of the own format (hikvision streams get no overlay), once
// its player is open: the rules of a port are set up when the stream's first frame opens it.
void DemoOverlays::SetIvsRule()
{
    const auto& views = m_wall.Views();
    // Tick calls this each time, and it does nothing more once the result is 1. Until then each
    // call tries just the first view that is started, has pictures and whose packaging begins with
    // VOVU.
    for (size_t i = 0; i < views.size() && m_nIvsResult != 1; ++i) {
        const DemoView* v = views[i];
        if (v->nStartResult != 0 || v->nPictures.load() == 0 || v->camera.strPackaging.rfind("VOVU", 0) != 0) continue;
        const std::vector<uint8_t> fence = FenceAlarm();
        // Zero-based index; the info window and the report print it plus one.
        m_nIvsView = static_cast<int32_t>(i);
        m_nIvsResult =
            VORTA_SetIVSAlarmInfo(m_nPDLLHandle, v->nSeq, 302, fence.data(), static_cast<int32_t>(fence.size()));
        break;
    }
}

void DemoOverlays::Tick()
{
    SetIvsRule();
    for (const DemoView* v : m_wall.Views()) {
        if (v->nStartResult == 0) Label(v->nSeq, v->camera.strId);
    }
    std::map<int32_t, std::string> tour;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        // Labels are set from a copy, without holding m_mtx. The first-frame callback takes this
        // mutex while the extension's registry is locked, so calling the library with it held
        // could deadlock. The copy also lets entries be erased during the loop.
        tour = m_tourStreams;
    }
    // A stream the tour has closed again refuses the label (1017) and is forgotten.
    for (const auto& [seq, camera] : tour) {
        if (Label(seq, "tour: " + camera) != VORTA_EXT_E_NO_STREAM) continue;
        std::lock_guard<std::mutex> lock(m_mtx);
        m_tourStreams.erase(seq);
    }
}

// Blocks until the library has answered. m_bSnapshotOpen is set around the call so that the first
// frame of the stream opened for it is not listed as a tour camera.
void DemoOverlays::Snapshot(const std::string& strDir)
{
    m_strSnapshot = strDir + "/snapshot-by-id-" + m_cameras.strSnapshot + ".bmp";
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_bSnapshotOpen = true;
    }
    const auto t0 = std::chrono::steady_clock::now();
    m_nSnapshotResult =
        VORTA_SnapPictureByCameraId(m_nPDLLHandle, m_cameras.strSnapshot.c_str(), 0, m_strSnapshot.c_str());
    m_dSnapshotMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_bSnapshotOpen = false;
    }
    // -2 marks a snapshot that the library reported as taken but whose file could not be shown;
    // Results then counts it as failed.
    if (m_nSnapshotResult == 0 && !ShowBmp(m_strSnapshot, m_hSnapshot)) m_nSnapshotResult = -2;
    HDC hDc = GetDC(m_hSnapshot);
    // On a dark cell of its own: the picture under the caption is light.
    SetBkMode(hDc, OPAQUE);
    SetBkColor(hDc, RGB(0, 0, 0));
    SetTextColor(hDc, RGB(255, 255, 0));
    char line[96];
    std::snprintf(line, sizeof line, "snapshot by id %s: %d", m_cameras.strSnapshot.c_str(), m_nSnapshotResult);
    TextLine(hDc, 250, line);
    ReleaseDC(m_hSnapshot, hDc);
    DrawInfo();
}

// Called at the end of Snapshot, so the window shows the state at that moment; a PTZ answer that
// comes later appears only in the report and the summary.
void DemoOverlays::DrawInfo()
{
    HDC hDc = GetDC(m_hInfo);
    SetBkMode(hDc, TRANSPARENT);
    SetTextColor(hDc, RGB(0, 0, 0));
    char line[128];
    std::snprintf(line, sizeof line, "PTZ %s left, request %d:", m_cameras.strPtz.c_str(), m_nPtzRequest);
    TextLine(hDc, 20, line);
    if (m_bPtzDone.load()) {
        std::snprintf(line, sizeof line, "  result %d", m_nPtzResult.load());
    } else {
        std::snprintf(line, sizeof line, "  no result yet");
    }
    TextLine(hDc, 44, line);
    std::snprintf(line, sizeof line, "IVS rule on view %d: %d", m_nIvsView + 1, m_nIvsResult);
    TextLine(hDc, 80, line);
    std::string shown;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        for (const std::string& c : m_tourShown) shown += (shown.empty() ? "" : ", ") + c;
    }
    std::snprintf(line, sizeof line, "tour (every %d s): %d", kTourDwellSeconds, m_nTaskResult);
    TextLine(hDc, 116, line);
    TextLine(hDc, 140, "  " + shown.substr(0, 40));
    // The list is split into two lines of 40 characters and anything past 80 is dropped. The check
    // also keeps substr from starting beyond the end of a short list, which would throw.
    if (shown.size() > 40) TextLine(hDc, 164, "  " + shown.substr(40, 40));
    std::snprintf(line, sizeof line, "snapshot by id %s: %d", m_cameras.strSnapshot.c_str(), m_nSnapshotResult);
    TextLine(hDc, 200, line);
    ReleaseDC(m_hInfo, hDc);
}

// The wall's last tile names the camera and packaging of each view, so that a person reading the
// picture knows what each tile is.
void DemoOverlays::DrawLegend()
{
    HDC hDc = GetDC(m_hLegend);
    SetBkMode(hDc, TRANSPARENT);
    SetTextColor(hDc, RGB(0, 0, 0));
    const auto& views = m_wall.Views();
    // Sixteen rows at 17 pixels fit the 288-pixel cell: the last one starts at 4 + 15 * 17 = 259.
    for (size_t i = 0; i < views.size() && i < 16; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "%2zu %-15s %.26s", i + 1, views[i]->camera.strId.c_str(),
                      views[i]->camera.strPackaging.c_str());
        TextOutA(hDc, 6, 4 + static_cast<int>(i) * 17, line, static_cast<int>(std::strlen(line)));
    }
    ReleaseDC(m_hLegend, hDc);
}

std::vector<HWND> DemoOverlays::Windows() const
{
    return {m_hTour, m_hSnapshot, m_hInfo, m_hLegend};
}

void DemoOverlays::PrintReport() const
{
    std::string shown;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        for (const std::string& c : m_tourShown) shown += (shown.empty() ? "" : " -> ") + c;
    }
    std::printf("\ntour (view 17, %d s per camera): VORTA_StartTask = %d, cameras shown: %s\n", kTourDwellSeconds,
                m_nTaskResult, shown.empty() ? "none" : shown.c_str());
    std::printf("IVS rule \"Fence A\" on view %d: VORTA_SetIVSAlarmInfo = %d\n", m_nIvsView + 1, m_nIvsResult);
    if (m_bPtzDone.load()) {
        std::printf("PTZ request %d: result %d\n", m_nPtzRequest, m_nPtzResult.load());
    } else {
        std::printf("PTZ request %d: no result\n", m_nPtzRequest);
    }
    std::printf("snapshot by camera id %s: %d -> %s\n", m_cameras.strSnapshot.c_str(), m_nSnapshotResult,
                m_strSnapshot.c_str());
}

// Builds the summary rows from the stored outcomes. The tour passes when its task started and at
// least two showings were noted, so a tour that never moves on fails.
std::vector<DemoResult> DemoOverlays::Results() const
{
    std::vector<std::string> shown;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        shown = m_tourShown;
    }
    std::string order;
    for (const std::string& c : shown) order += (order.empty() ? "" : " -> ") + c;
    std::vector<DemoResult> out;
    out.push_back({"tasks", DemoFormat("tour of 3 cameras, %d s each", kTourDwellSeconds),
                   m_nTaskResult == 0 && shown.size() >= 2,
                   DemoFormat("%zu shown: %s", shown.size(), order.empty() ? "none" : order.c_str())});
    // Read once, so that the verdict and the text of the row agree even if the answer arrives
    // meanwhile.
    const bool ptzDone = m_bPtzDone.load();
    // A camera that takes no PTZ commands (as the platform lists it) must refuse the command as such.
    const int32_t nPtzExpected = m_cameras.bPtzOffered ? 0 : VORTA_ERR_UNSUPPORTED;
    out.push_back({"PTZ",
                   DemoFormat("%s left, asynchronous%s", m_cameras.strPtz.c_str(),
                              m_cameras.bPtzOffered ? "" : " (listed without PTZ)"),
                   ptzDone && m_nPtzResult.load() == nPtzExpected,
                   ptzDone ? DemoFormat("request %d answered %d after %.1f ms", m_nPtzRequest, m_nPtzResult.load(),
                                        m_nPtzUs.load() / 1000.0)
                           : DemoFormat("request %d: no answer", m_nPtzRequest)});
    out.push_back({"snapshot", DemoFormat("%s by camera id, BMP", m_cameras.strSnapshot.c_str()),
                   m_nSnapshotResult == 0,
                   DemoFormat("result %d after %.0f ms%s", m_nSnapshotResult, m_dSnapshotMs,
                              m_nSnapshotResult == 0 ? ", picture shown" : "")});
    return out;
}

// Can be called more than once: m_bTask is cleared, so the destructor's call does not stop the
// task again.
void DemoOverlays::Stop()
{
    if (m_bTask) VORTA_StopTask(m_nPDLLHandle, 5000);
    m_bTask = false;
    VORTA_SetPtzDirectionResultCallback(nullptr, nullptr);
}
