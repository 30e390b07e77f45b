// The demo's overlay, tour and device-control part: OSD labels on every view of the wall, an IVS
// rule on the first view, a tour of three cameras in a window of its own, a PTZ command whose
// result is printed, and a snapshot taken by camera id, shown in a window of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "DemoSummary.h"
#include "DemoWall.h"
#include "Vorta_Ext.h"

// Which cameras the tour, the PTZ command and the snapshot by id use.
struct DemoOverlayCameras {
    std::string strTour[3];
    std::string strPtz;
    std::string strSnapshot;
    bool bPtzOffered = true;  // false: the PTZ camera is listed without PTZ, the command must be refused
};

class DemoOverlays {
public:
    DemoOverlays(int32_t nPDLLHandle, DemoWall& wall, DemoOverlayCameras cameras);
    ~DemoOverlays();
    DemoOverlays(const DemoOverlays&) = delete;
    DemoOverlays& operator=(const DemoOverlays&) = delete;

    // Starts the tour, puts the IVS rule on the first view and sends the PTZ command.
    bool Start();
    // Every half second: the OSD label of each view (its camera id and the time now).
    void Tick();
    // Takes the snapshot by camera id into strDir and shows it in its window.
    void Snapshot(const std::string& strDir);
    // Windows to add to the wall PNG: the tour, the snapshot, the PTZ and snapshot results.
    std::vector<HWND> Windows() const;
    void PrintReport() const;
    // The tour, PTZ and snapshot rows of the summary, from what was shown and reported.
    std::vector<DemoResult> Results() const;
    const std::string& SnapshotFile() const { return m_strSnapshot; }
    void Stop();

private:
    static void OnFirstFrame(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId, uint32_t nCameraIdLen,
                             int32_t nMediaType, int32_t nProviderType, void* pUser);
    static void OnPtzResult(int32_t nPDLLHandle, int32_t nRequestId, int32_t nResult, void* pUser);
    int32_t Label(int32_t nSeq, const std::string& strCamera);
    void SetIvsRule();
    void DrawInfo();
    void DrawLegend();

    int32_t m_nPDLLHandle;
    DemoWall& m_wall;
    DemoOverlayCameras m_cameras;
    HWND m_hTour = nullptr;
    HWND m_hSnapshot = nullptr;
    HWND m_hInfo = nullptr;
    HWND m_hLegend = nullptr;  // the wall's last tile: which camera each view shows
    bool m_bTask = false;
    int32_t m_nTaskResult = -1;
    int32_t m_nIvsResult = -1;
    int32_t m_nIvsView = -1;
    // Streams the tour opened, learnt from their first frames (seq -> camera); the wall's views are
    // known by their seq already.
    mutable std::mutex m_mtx;
    std::map<int32_t, std::string> m_tourStreams;
    std::vector<std::string> m_tourShown;  // cameras in the order the tour showed them
    bool m_bSnapshotOpen = false;          // the snapshot by camera id runs (its stream is no tour's)
    int32_t m_nPtzRequest = 0;
    std::atomic<int32_t> m_nPtzResult{-1};
    std::atomic<bool> m_bPtzDone{false};
    std::chrono::steady_clock::time_point m_tPtzSent;
    std::atomic<int64_t> m_nPtzUs{-1};  // from the send to its result
    double m_dSnapshotMs = 0;
    int32_t m_nSnapshotResult = -1;
    std::string m_strSnapshot;
};
