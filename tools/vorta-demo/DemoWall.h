// The demo's wall of live views: one window and one live stream per cell, with the counters the
// final table shows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Vorta_Ext.h"

struct DemoCamera {
    std::string strId;
    std::string strPackaging;  // as the platform's configuration describes the camera's stream
};

struct DemoView {
    DemoCamera camera;
    HWND hWnd = nullptr;
    int32_t nSeq = 0;
    int32_t nStartResult = 0;
    std::chrono::steady_clock::time_point tStart;
    std::atomic<int64_t> nFirstPictureUs{-1};  // after the start call
    std::atomic<int64_t> nLastPictureUs{-1};
    std::atomic<uint64_t> nPictures{0};
    std::atomic<int32_t> nWidth{0};
    std::atomic<int32_t> nHeight{0};
    // The vendor name the stream's data came with (stream data callback), as the extension measured it.
    mutable std::mutex mtxVendor;
    std::string strVendor;
    double dBitRate = 0.0;
    int32_t nSnapshotResult = -1;
    std::string strSnapshot;
};

class DemoWall {
public:
    DemoWall(int32_t nPDLLHandle, std::vector<DemoCamera> cameras, int nViews);
    ~DemoWall();
    DemoWall(const DemoWall&) = delete;
    DemoWall& operator=(const DemoWall&) = delete;

    // Opens every view; false when a window cannot be created. Failed starts are kept for the table.
    bool Start();
    // Views showing pictures and pictures decoded over all views.
    int Showing() const;
    uint64_t Pictures() const;
    // Bit rates, snapshots into szDir, and the whole wall as one PNG; 0 when the PNG was written.
    // extra: windows shown after the views, in their own row.
    int Capture(const std::string& strDir, std::string& strWallPng, const std::vector<HWND>& extra = {});
    void Stop();
    void PrintTable() const;
    const std::vector<DemoView*>& Views() const { return m_views; }
    // The wall's first-frame callback (user data: the wall); a later first-frame callback passes
    // the frames on to it.
    static void OnFirstFrame(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId, uint32_t nCameraIdLen,
                             int32_t nMediaType, int32_t nProviderType, void* pUser);

private:
    static void OnDecode(int32_t nPDLLHandle, int32_t nSeq, const uint8_t* pBuf, int32_t nSize,
                         const VORTA_FRAME_INFO* pInfo, void* pUser);
    static void OnStreamData(int32_t nPDLLHandle, int32_t nSeq, int32_t nDataKind, const uint8_t* pData, uint32_t nLen,
                             const char* szVendor, void* pUser);
    // The provider type the stream's first frame fixed; -1 before it came.
    int32_t ProviderType(int32_t nSeq) const;

    int32_t m_nPDLLHandle;
    std::vector<DemoCamera> m_cameras;
    std::vector<DemoView*> m_views;
    bool m_bStarted = false;
    // By seq: the first frame may come before the start call has returned the seq to its view.
    mutable std::mutex m_mtxProviders;
    std::map<int32_t, int32_t> m_providers;
};
