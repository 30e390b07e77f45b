/*
 * Runs a wall of live views, each with its own window and stream, and gathers what the callbacks
 * report about them. Start creates the windows and opens the streams; from then on the callbacks
 * write into the DemoView passed as their user pointer, or into the provider map keyed by stream
 * seq. Showing, Pictures and PrintTable read those figures through atomics and locks while
 * pictures may still arrive. Capture also stores the bit rate and snapshot result that PrintTable
 * prints, so it belongs before the table.
 */
#include "DemoWall.h"

#include <cstdio>

namespace {
constexpr int kCellWidth = 352;
constexpr int kCellHeight = 288;
constexpr int kColumns = 4;
constexpr int32_t kTimeoutMs = 5000;

// Camera ids come from the platform: a separator or control character in one must not lead the
// snapshot out of the output folder.
std::string FileNamePart(const std::string& strId)
{
    std::string out = strId;
    for (char& c : out) {
        // The cast matters where char is signed: bytes of 0x80 and up would be negative there,
        // count as control characters and turn into underscores.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    return out;
}

int64_t MicrosSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

DemoWall::DemoWall(int32_t nPDLLHandle, std::vector<DemoCamera> cameras, int nViews)
    : m_nPDLLHandle(nPDLLHandle), m_cameras(std::move(cameras))
{
    // Cameras repeat when there are more views than cameras: with 3 cameras, the fourth view shows
    // the first one again. Without cameras the wall stays empty, which also keeps the modulo from
    // dividing by zero.
    for (int i = 0; i < nViews && !m_cameras.empty(); ++i) {
        // Allocated one by one, so a view's address stays the same while m_views grows; the
        // callbacks get that address as pUser.
        auto* view = new DemoView;
        view->camera = m_cameras[static_cast<size_t>(i) % m_cameras.size()];
        m_views.push_back(view);
    }
}

DemoWall::~DemoWall()
{
    // Streams are stopped before their windows and views go away, since both are in use by the
    // running streams.
    Stop();
    for (DemoView* v : m_views) {
        if (v->hWnd != nullptr) VWIN_DestroyWindow(v->hWnd);
        delete v;
    }
}

void DemoWall::OnDecode(int32_t, int32_t, const uint8_t*, int32_t, const VORTA_FRAME_INFO* pInfo, void* pUser)
{
    auto* v = static_cast<DemoView*>(pUser);
    if (pInfo == nullptr || pInfo->nWidth == 0) return;  // sound blocks carry no picture
    const int64_t us = MicrosSince(v->tStart);
    // The exchange succeeds just while the value is still -1, so later pictures leave the first
    // arrival time alone.
    int64_t none = -1;
    v->nFirstPictureUs.compare_exchange_strong(none, us);
    v->nLastPictureUs.store(us);
    v->nWidth.store(pInfo->nWidth);
    v->nHeight.store(pInfo->nHeight);
    // Counted last, so a reader that sees the new count finds the times and the size already
    // stored.
    v->nPictures.fetch_add(1);
}

void DemoWall::OnStreamData(int32_t, int32_t, int32_t nDataKind, const uint8_t*, uint32_t, const char* szVendor,
                            void* pUser)
{
    // Called for every frame with the extension's registry locked: only the first data frame is kept.
    if (nDataKind != 1 || szVendor == nullptr) return;
    auto* v = static_cast<DemoView*>(pUser);
    std::lock_guard<std::mutex> lock(v->mtxVendor);
    if (v->strVendor.empty()) v->strVendor = szVendor;
}

void DemoWall::OnFirstFrame(int32_t, int32_t nSeq, const char*, uint32_t, int32_t, int32_t nProviderType, void* pUser)
{
    auto* wall = static_cast<DemoWall*>(pUser);
    std::lock_guard<std::mutex> lock(wall->m_mtxProviders);
    wall->m_providers[nSeq] = nProviderType;
}

// Gives -1 for a stream whose first frame has not been reported; PrintTable shows that as "-".
int32_t DemoWall::ProviderType(int32_t nSeq) const
{
    std::lock_guard<std::mutex> lock(m_mtxProviders);
    auto it = m_providers.find(nSeq);
    return it == m_providers.end() ? -1 : it->second;
}

bool DemoWall::Start()
{
    // All windows are made before any stream opens. If one fails, m_bStarted is still false and
    // Stop has nothing to do; the destructor destroys the windows made so far.
    for (DemoView* v : m_views) {
        v->hWnd = VWIN_CreateWindow(kCellWidth, kCellHeight);
        if (v->hWnd == nullptr) return false;
    }
    m_bStarted = true;
    // Registered before the streams open, so that an early first frame is not missed. It serves
    // the whole wall, hence the wall as user pointer and the seq as key.
    VORTA_SetMediaDataFirstFrameCallback(&DemoWall::OnFirstFrame, this);
    for (DemoView* v : m_views) {
        VORTA_REALPLAY_REQUEST req{};
        std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", v->camera.strId.c_str());
        req.nStreamType = 1;
        req.nMediaType = 1;
        req.nTransport = 1;
        // Taken before the start call, so the time to the first picture includes the time spent
        // opening the stream.
        v->tStart = std::chrono::steady_clock::now();
        // With the stream data callback, which names the vendor of every fed frame; the decode callback
        // is on as with VORTA_StartRealplayEx(..., 1, ...).
        v->nStartResult = VORTA_StartRealplayWithCallback(m_nPDLLHandle, &v->nSeq, &req, v->hWnd,
                                                          &DemoWall::OnStreamData, v, kTimeoutMs);
        // The first frame takes a network round trip at least; the decode callback is in place by then.
        if (v->nStartResult == 0) VORTA_SetDecCallback(m_nPDLLHandle, v->nSeq, &DemoWall::OnDecode, v);
    }
    // A stream that fails to open does not fail the wall: its code stays in nStartResult, and
    // Capture, Stop and PrintTable check it per view.
    return true;
}

int DemoWall::Showing() const
{
    int n = 0;
    for (const DemoView* v : m_views) n += v->nPictures.load() > 0 ? 1 : 0;
    return n;
}

uint64_t DemoWall::Pictures() const
{
    uint64_t n = 0;
    for (const DemoView* v : m_views) n += v->nPictures.load();
    return n;
}

int DemoWall::Capture(const std::string& strDir, std::string& strWallPng, const std::vector<HWND>& extra)
{
    std::vector<HWND> wnds;
    for (size_t i = 0; i < m_views.size(); ++i) {
        DemoView* v = m_views[i];
        // The window of a view that failed to start is added too, so the other views keep their
        // places in the wall picture.
        wnds.push_back(v->hWnd);
        if (v->nStartResult != 0) continue;
        VORTA_GetRealFrameBitRate(m_nPDLLHandle, v->nSeq, &v->dBitRate);
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        // Numbered from 1 as in the printed table: camera "a/b" on the third view gives
        // snapshot-03-a_b.bmp. The number keeps files apart when several views show the same
        // camera.
        v->strSnapshot = strDir + "/snapshot-" + number + "-" + FileNamePart(v->camera.strId) + ".bmp";
        v->nSnapshotResult = VORTA_PicCapture(m_nPDLLHandle, v->nSeq, 0, v->strSnapshot.c_str());
    }
    wnds.insert(wnds.end(), extra.begin(), extra.end());
    strWallPng = strDir + "/wall.png";
    // The return value speaks for the wall picture alone; a failed snapshot shows in its view's
    // nSnapshotResult.
    return VWIN_SaveWallPng(wnds.data(), static_cast<int>(wnds.size()), kColumns, strWallPng.c_str());
}

void DemoWall::Stop()
{
    // Makes a second call do nothing, such as the destructor's after an explicit Stop.
    if (!m_bStarted) return;
    m_bStarted = false;
    for (DemoView* v : m_views) {
        if (v->nStartResult == 0) VORTA_StopRealplayBySeq(m_nPDLLHandle, v->nSeq, kTimeoutMs);
    }
}

void DemoWall::PrintTable() const
{
    // "configured as" is what the platform's configuration says the camera sends; "provider" and "vendor"
    // are what the extension made of the stream it received, so a mismatch between them shows.
    std::printf("\n%-4s %-16s %-26s %8s %-10s %9s %8s %10s %11s %9s\n", "view", "camera", "configured as", "provider",
                "vendor", "decoded", "fps", "first(ms)", "kbit/s", "snapshot");
    for (size_t i = 0; i < m_views.size(); ++i) {
        const DemoView* v = m_views[i];
        if (v->nStartResult != 0) {
            std::printf("%-4zu %-16s %-26s start failed with %d\n", i + 1, v->camera.strId.c_str(),
                        v->camera.strPackaging.c_str(), v->nStartResult);
            continue;
        }
        const uint64_t n = v->nPictures.load();
        const int64_t first = v->nFirstPictureUs.load();
        const int64_t last = v->nLastPictureUs.load();
        // n pictures span n - 1 intervals: 51 pictures over 2,000,000 us give 50 / 2 s = 25 fps.
        // Fewer than two pictures, or no time between them, give 0.
        const double fps = n > 1 && last > first ? (n - 1) * 1e6 / static_cast<double>(last - first) : 0.0;
        std::string vendor;
        {
            std::lock_guard<std::mutex> lock(v->mtxVendor);
            vendor = v->strVendor.empty() ? "-" : v->strVendor;
        }
        const int32_t provider = ProviderType(v->nSeq);
        const std::string providerText = provider < 0 ? "-" : std::to_string(provider);
        std::printf("%-4zu %-16s %-26s %8s %-10s %9llu %8.1f %10.1f %11.1f %9s\n", i + 1, v->camera.strId.c_str(),
                    v->camera.strPackaging.c_str(), providerText.c_str(), vendor.c_str(),
                    static_cast<unsigned long long>(n), fps, first >= 0 ? first / 1000.0 : -1.0, v->dBitRate / 1000.0,
                    v->nSnapshotResult == 0 ? "ok" : "failed");
    }
}
