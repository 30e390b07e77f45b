// Tours: each window of a task shows its cameras one after another, each for its dwell time.
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "core/ExtLog.h"
#include "tasks/TaskService.h"

namespace {

constexpr int32_t kTourTimeoutMs = 10000;
// Dwell times beyond this would not fit a millisecond interval of 32 bits.
constexpr int32_t kMaxDwellSeconds = 2147483;

unsigned StartTaskProc(void* pArg)
{
    std::unique_ptr<TaskThreadArg> arg(static_cast<TaskThreadArg*>(pArg));
    arg->pService->StartWindowTask(*arg);
    return 0;
}

// The request is checked whole before anything is stopped: a bad one leaves the running task alone.
bool ValidRequest(const VORTA_TASK_REQUEST& task)
{
    if (task.nWindowCount < 0 || (task.nWindowCount > 0 && task.pWindows == nullptr)) return false;
    for (int32_t i = 0; i < task.nWindowCount; ++i) {
        const VORTA_TASK_WINDOW& wnd = task.pWindows[i];
        if (wnd.nCameraCount < 0 || (wnd.nCameraCount > 0 && wnd.pCameras == nullptr)) return false;
        for (int32_t j = 0; j < wnd.nCameraCount; ++j) {
            const VORTA_TASK_CAMERA& cam = wnd.pCameras[j];
            // An id without its terminator would be cut to another camera's id.
            if (strnlen(cam.szCameraId, sizeof cam.szCameraId) == sizeof cam.szCameraId) return false;
            // A tour timer needs a dwell time; a window of one camera never switches.
            if (wnd.nCameraCount > 1 && (cam.nDwellSeconds < 1 || cam.nDwellSeconds > kMaxDwellSeconds)) return false;
        }
    }
    return true;
}

std::vector<TaskCamera> CamerasOf(const VORTA_TASK_WINDOW& wnd)
{
    std::vector<TaskCamera> cameras;
    for (int32_t j = 0; j < wnd.nCameraCount; ++j) {
        const VORTA_TASK_CAMERA& cam = wnd.pCameras[j];
        cameras.push_back({cam.szCameraId, cam.nStreamType, cam.nDwellSeconds});
    }
    return cameras;
}

uint32_t DwellMs(const TaskCamera& cam)
{
    return static_cast<uint32_t>(cam.nDwellSeconds) * 1000u;
}

}  // namespace

void CStartTaskInfoTimerHandler::OnTimer(uint32_t nTimerId)
{
    m_pService->OnTourTimer(nTimerId);
}

ExtResult CTaskService::StartTask(int32_t nPDLLHandle, const VORTA_TASK_REQUEST& task, const HWND* phWnd)
{
    if (!ValidRequest(task)) return ExtResult::kBadArgument;
    StopTask(kTourTimeoutMs);
    // Threads of this start belong to the task that runs from now on; a later start or stop makes
    // those still pending stale.
    uint64_t nGeneration = 0;
    {
        nxo::DMutexGuard guard(m_mtxTask);
        nGeneration = m_nTaskGeneration;
    }
    ExtResult result = ExtResult::kOk;
    for (int32_t i = 0; i < task.nWindowCount; ++i) {
        if (phWnd[i] == nullptr) continue;
        auto* arg = new TaskThreadArg{this, nPDLLHandle, phWnd[i], CamerasOf(task.pWindows[i]), nGeneration};
        HANDLE hThread = m_pfnStartThread.load()(StartTaskProc, arg);
        if (hThread == nullptr) {
            API_LOG("VORTA_StartTask", kLogFailure, "[VORTA_EXT]no thread for window %d: it gets no tour", i);
            delete arg;
            result = ExtResult::kNoThread;
            continue;
        }
        ::CloseHandle(hThread);
    }
    return result;
}

int32_t CTaskService::OpenTourCamera(int32_t nPDLLHandle, const TaskCamera& cam, HWND hWnd, int32_t* pnResult)
{
    VORTA_REALPLAY_REQUEST req{};
    std::memcpy(req.szCameraId, cam.strCameraId.data(), std::min(cam.strCameraId.size(), sizeof req.szCameraId - 1));
    req.nReserved0 = 0;
    req.nStreamType = cam.nStreamType;
    req.nMediaType = 1;
    req.nTransport = 1;
    req.nReserved1 = 0;
    int32_t nSeq = -1;
    *pnResult = m_views.Start(nPDLLHandle, req, hWnd, kTourTimeoutMs, &nSeq);
    if (*pnResult == 0) return nSeq;
    // No free port: the core SDK opened the stream all the same, and nothing would close it.
    if (*pnResult == VORTA_EXT_E_NO_PORT) m_views.Stop(nPDLLHandle, nSeq, kTourTimeoutMs);
    return -1;
}

void CTaskService::StartWindowTask(const TaskThreadArg& arg)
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
    if (nResult != 0) m_views.ShowFailure(arg.hWnd, nResult);
    rec.nInterval = static_cast<int32_t>(DwellMs(first));
    rec.nNext = 1;
    if (rec.cameras.size() > 1) {
        rec.nTimerId = m_platform.timers.Create(rec.pHandler.get());
        const bool bStarted = m_platform.timers.Start(rec.nTimerId, DwellMs(first));
        VORTA_LOG("Vorta_Ext", "StartTaskProc", kLogProgress, "StartTimer  TimeID = %d,TimeInterval = %d,nRet = %d",
                  static_cast<int>(rec.nTimerId), rec.nInterval, bStarted ? 1 : 0);
    }
    m_mapTask.emplace(arg.hWnd, std::move(rec));
}

void CTaskService::OnTourTimer(uint32_t nTimerId)
{
    nxo::DMutexGuard guard(m_mtxTask);
    for (auto& entry : m_mapTask) {
        TaskInfo& rec = entry.second;
        if (rec.nTimerId != nTimerId || rec.cameras.empty()) continue;
        int32_t nStop = 0;
        if (rec.nSeq != -1) {
            nStop = m_views.Stop(rec.nPDLLHandle, rec.nSeq, kTourTimeoutMs);
            rec.nSeq = -1;
        }
        if (nStop != 0) {
            m_views.ShowFailure(rec.hWnd, nStop);
        } else {
            m_views.ShowRequesting(rec.hWnd);
        }
        if (rec.nNext >= rec.cameras.size()) rec.nNext = 0;
        const TaskCamera& cam = rec.cameras[rec.nNext];
        int32_t nResult = 0;
        rec.nSeq = OpenTourCamera(rec.nPDLLHandle, cam, rec.hWnd, &nResult);
        if (nResult != 0) m_views.ShowFailure(rec.hWnd, nResult);
        // The same timer runs on with the camera's own dwell time.
        rec.nInterval = static_cast<int32_t>(DwellMs(cam));
        m_platform.timers.Start(rec.nTimerId, DwellMs(cam));
        OBJ_LOG("OnStartTaskTimeout", kLogProgress, "StartTimer  TimeID = %d,TimeInterval = %d",
                static_cast<int>(rec.nTimerId), rec.nInterval);
        ++rec.nNext;
    }
}

std::map<HWND, TaskInfo> CTaskService::TakeAllTasks()
{
    std::map<HWND, TaskInfo> tasks;
    nxo::DMutexGuard guard(m_mtxTask);
    ++m_nTaskGeneration;
    tasks.swap(m_mapTask);
    // Under the task mutex: once it is released no tour timer of these records fires again.
    for (auto& entry : tasks) m_platform.timers.Disarm(entry.second.nTimerId);
    return tasks;
}

void CTaskService::StopTask(int32_t nTimeout)
{
    // The streams are stopped after the task mutex is released, so that start threads and tour
    // timers waiting for it are not held up by the stops.
    for (auto& entry : TakeAllTasks()) {
        if (entry.second.nSeq != -1) m_views.Stop(entry.second.nPDLLHandle, entry.second.nSeq, nTimeout);
    }
}
