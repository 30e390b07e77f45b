// VORTA_StartTask and VORTA_StopTask: one task at a time, one start thread per window.
#include <atomic>
#include <cstring>
#include <memory>

#include "core/ExtLog.h"
#include "core/PDLLVortaExt.h"
#include "tasks/TaskStart.h"

namespace {

constexpr int32_t kStopTimeoutMs = 10000;
// Dwell times beyond this would not fit a millisecond interval of 32 bits.
constexpr int32_t kMaxDwellSeconds = 2147483;

HANDLE BeginThread(_beginthreadex_proc_type proc, void* pArg)
{
    return _beginthreadex(nullptr, 0, proc, pArg, 0, nullptr);
}

std::atomic<TaskThreadStarter> g_pfnStartThread{BeginThread};

unsigned StartTaskProc(void* pArg)
{
    std::unique_ptr<TaskThreadArg> arg(static_cast<TaskThreadArg*>(pArg));
    VortaDllExt.StartWindowTask(*arg);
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

uint64_t TaskGeneration()
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxTask);
    return VortaDllExt.m_nTaskGeneration;
}

}  // namespace

void SetTaskThreadStarterForTest(TaskThreadStarter fn)
{
    g_pfnStartThread.store(fn != nullptr ? fn : BeginThread);
}

extern "C" {

int32_t VORTA_StartTask(int32_t nPDLLHandle, const VORTA_TASK_REQUEST* pTask, const HWND* phWnd)
{
    if (pTask == nullptr || phWnd == nullptr) return VORTA_EXT_E_NULL_ARG;
    API_LOG("VORTA_StartTask", kLogProgress, "VORTA_StartTask  iTaskId = %d", pTask->nTaskId);
    if (!ValidRequest(*pTask)) return VORTA_EXT_E_NULL_ARG;
    VORTA_StopTask(nPDLLHandle, kStopTimeoutMs);
    // Threads of this start belong to the task that runs from now on; a later start or stop makes
    // those still pending stale.
    const uint64_t nGeneration = TaskGeneration();
    int32_t nRet = 0;
    for (int32_t i = 0; i < pTask->nWindowCount; ++i) {
        if (phWnd[i] == nullptr) continue;
        auto* arg = new TaskThreadArg{nPDLLHandle, phWnd[i], CamerasOf(pTask->pWindows[i]), nGeneration};
        HANDLE hThread = g_pfnStartThread.load()(StartTaskProc, arg);
        if (hThread == nullptr) {
            API_LOG("VORTA_StartTask", kLogFailure, "[VORTA_EXT]no thread for window %d: it gets no tour", i);
            delete arg;
            nRet = VORTA_EXT_E_TASK_THREAD;
            continue;
        }
        CloseHandle(hThread);
    }
    return nRet;
}

int32_t VORTA_StopTask(int32_t /*nPDLLHandle*/, int32_t nTimeout)
{
    VortaDllExt.CloseAllTasks(nTimeout);
    return 0;
}

}  // extern "C"
