// Tours: each window of a task shows its cameras one after another, each for its dwell time.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/ExtLog.h"
#include "core/PDLLVortaExt.h"
#include "overlay/StatusText.h"

namespace {

constexpr int32_t kTourTimeoutMs = 10000;

// Opens the camera's live stream in the window. The stream's seq, or -1 when it did not start
// (its result then goes to *pnResult).
int32_t OpenTourCamera(int32_t nPDLLHandle, const TaskCamera& cam, HWND hWnd, int32_t* pnResult)
{
    VORTA_REALPLAY_REQUEST req{};
    std::memcpy(req.szCameraId, cam.strCameraId.data(), std::min(cam.strCameraId.size(), sizeof req.szCameraId - 1));
    req.nReserved0 = 0;
    req.nStreamType = cam.nStreamType;
    req.nMediaType = 1;
    req.nTransport = 1;
    req.nReserved1 = 0;
    int32_t nSeq = -1;
    *pnResult = VORTA_StartRealplay(nPDLLHandle, &nSeq, &req, hWnd, kTourTimeoutMs);
    if (*pnResult == 0) return nSeq;
    // No free port: the core SDK opened the stream all the same, and nothing would close it.
    if (*pnResult == VORTA_EXT_E_NO_PORT) VORTA_StopRealplayBySeq(nPDLLHandle, nSeq, kTourTimeoutMs);
    return -1;
}

void ShowResult(HWND hWnd, int32_t nResult)
{
    char szText[kStatusTextSize];
    FormatStatusText(nResult, szText);
    DrawStatusText(hWnd, szText);
}

uint32_t DwellMs(const TaskCamera& cam)
{
    return static_cast<uint32_t>(cam.nDwellSeconds) * 1000u;
}

}  // namespace

void CStartTaskInfoTimerHandler::OnTimer(uint32_t nTimerId)
{
    m_pExt->OnStartTaskTimeout(nTimerId);
}

void CPDLLVortaExt::StartWindowTask(const TaskThreadArg& arg)
{
    nxo::DMutexGuard guard(m_mtxTask);
    if (arg.nGeneration != m_nTaskGeneration || m_mapTask.count(arg.hWnd) != 0 || arg.cameras.empty()) return;
    TaskInfo rec;
    rec.pHandler = new CStartTaskInfoTimerHandler(this);
    rec.cameras = arg.cameras;
    rec.hWnd = arg.hWnd;
    rec.nPDLLHandle = arg.nPDLLHandle;
    const TaskCamera& first = rec.cameras.front();
    int32_t nResult = 0;
    rec.nSeq = OpenTourCamera(arg.nPDLLHandle, first, arg.hWnd, &nResult);
    VORTA_LOG("Vorta_Ext", "StartTaskProc", kLogProgress, "VORTA_StartRealplay  seq = %d", rec.nSeq);
    if (nResult != 0) ShowResult(arg.hWnd, nResult);
    rec.nInterval = static_cast<int32_t>(DwellMs(first));
    rec.nNext = 1;
    if (rec.cameras.size() > 1) {
        rec.nTimerId = CreateTimerFor(rec.pHandler.get());
        const bool bStarted = m_timers.Start(rec.nTimerId, DwellMs(first));
        VORTA_LOG("Vorta_Ext", "StartTaskProc", kLogProgress, "StartTimer  TimeID = %d,TimeInterval = %d,nRet = %d",
                  static_cast<int>(rec.nTimerId), rec.nInterval, bStarted ? 1 : 0);
    }
    m_mapTask.emplace(arg.hWnd, std::move(rec));
}

void CPDLLVortaExt::OnStartTaskTimeout(uint32_t nTimerId)
{
    nxo::DMutexGuard guard(m_mtxTask);
    for (auto& entry : m_mapTask) {
        TaskInfo& rec = entry.second;
        if (rec.nTimerId != nTimerId || rec.cameras.empty()) continue;
        char szText[kStatusTextSize] = {0};
        if (rec.nSeq != -1) {
            const int32_t nStop = VORTA_StopRealplayBySeq(rec.nPDLLHandle, rec.nSeq, kTourTimeoutMs);
            if (nStop != 0) FormatStatusText(nStop, szText);
            rec.nSeq = -1;
        }
        if (szText[0] == '\0') std::snprintf(szText, sizeof szText, "%s", StatusTextRequesting());
        DrawStatusText(rec.hWnd, szText);
        if (rec.nNext >= rec.cameras.size()) rec.nNext = 0;
        const TaskCamera& cam = rec.cameras[rec.nNext];
        int32_t nResult = 0;
        rec.nSeq = OpenTourCamera(rec.nPDLLHandle, cam, rec.hWnd, &nResult);
        if (nResult != 0) ShowResult(rec.hWnd, nResult);
        // The same timer runs on with the camera's own dwell time.
        rec.nInterval = static_cast<int32_t>(DwellMs(cam));
        StartTimer(rec.nTimerId, DwellMs(cam));
        OBJ_LOG("OnStartTaskTimeout", kLogProgress, "StartTimer  TimeID = %d,TimeInterval = %d",
                static_cast<int>(rec.nTimerId), rec.nInterval);
        ++rec.nNext;
    }
}

std::map<HWND, TaskInfo> CPDLLVortaExt::TakeAllTasks()
{
    std::map<HWND, TaskInfo> tasks;
    nxo::DMutexGuard guard(m_mtxTask);
    ++m_nTaskGeneration;
    tasks.swap(m_mapTask);
    // Under the task mutex: once it is released no tour timer of these records fires again.
    for (auto& entry : tasks) DisarmTimer(entry.second.nTimerId);
    return tasks;
}

void CPDLLVortaExt::CloseAllTasks(int32_t nTimeout)
{
    // The streams are stopped after the task mutex is released, so that start threads and tour
    // timers waiting for it are not held up by the stops.
    for (auto& entry : TakeAllTasks()) {
        if (entry.second.nSeq != -1) VORTA_StopRealplayBySeq(entry.second.nPDLLHandle, entry.second.nSeq, nTimeout);
    }
}
