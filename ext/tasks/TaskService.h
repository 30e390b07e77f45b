// The tasks family: tours (one task at a time, a start thread and a tour record per window),
// asynchronous PTZ commands, snapshots by camera id and the switch plans the core SDK keeps.
// Its state is private here; the exports (TaskExports.cpp) reach it through TaskService().
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include <nxo/DMutex.h>
#include <vwin/Windows.h>

#include "core/CallbackSlot.h"
#include "core/ExtPlatform.h"
#include "core/ExtResult.h"
#include "core/ExtService.h"
#include "tasks/TaskInfo.h"
#include "Vorta_Ext.h"
#include "core/WindowViews.h"

class CTaskService : public CExtService {
public:
    // How a task starts the thread of each window; null from it means no thread.
    using ThreadStarter = HANDLE (*)(_beginthreadex_proc_type proc, void* pArg);
    // The pause between a snapshot's capture attempts.
    using SleepFn = void (*)(uint32_t nMs);

    // views: the live views the tours and snapshots open; outlives the service.
    CTaskService(const ExtPlatform& platform, CWindowViews& views);
    // Unload: the tour records and their timers go; their streams are left to the core SDK.
    ~CTaskService() override;
    // The running task stops: its records go and each window's stream is stopped.
    void Uninitialize() override;
    // The tours of the handle go (a tour left running would go on opening streams for a handle the
    // application has given up); their streams are not stopped.
    void CloseHandle(int32_t nPDLLHandle) override;
    void AddRecordCounts(RecordCounts& counts) override;

    // ---- tours (TaskTour.cpp)
    // Checks the request whole (kBadArgument leaves the running task alone), stops the running task
    // and starts one thread per window with a handle. kNoThread when a window's thread did not
    // start: that window gets no tour, the others do.
    ExtResult StartTask(int32_t nPDLLHandle, const VORTA_TASK_REQUEST& task, const HWND* phWnd);
    // Takes every tour record out, then stops the stream each window showed.
    void StopTask(int32_t nTimeout);
    // The first camera of one window of a task (its start thread). Nothing happens when the task
    // was stopped or replaced meanwhile, or the window already has a record.
    void StartWindowTask(const TaskThreadArg& arg);
    // A tour timer fired: its window moves on to its next camera.
    void OnTourTimer(uint32_t nTimerId);

    // ---- asynchronous PTZ (AsyncPtz.cpp)
    // Starts the command on a job thread of its own; its id goes to *pnRequestId before the job
    // starts, its result to the result callback. kNoThread when no thread started.
    ExtResult StartPtzDirection(int32_t nPDLLHandle, const VORTA_PTZ_PARAM& param, int32_t* pnRequestId);
    // Once this returns, the previous callback is no longer called.
    void SetPtzResultCallback(VORTA_PtzDirectionResultCallback fn, void* pUser);

    // ---- snapshots by camera id (SnapshotByCamera.cpp)
    // Opens the camera's live stream without a window, captures one picture into the file (trying
    // for about 50 s) and closes the stream. kBadArgument for an id too long for the request;
    // otherwise the start's or the capture's code, forwarded.
    ExtStatus SnapPicture(int32_t nPDLLHandle, const char* szCameraId, int32_t nPicType, const char* szFilePath);

    // ---- switch plans: kept by the core SDK, each call passed on unchanged
    CExtCoreSdk& SwitchPlans() { return m_platform.core; }

    // ---- tests
    // Null restores the real thread start / sleep.
    void SetThreadStarterForTest(ThreadStarter fn);
    void SetSnapshotSleepForTest(SleepFn fn);
    // The PTZ request id last handed out (0 before the first); tests set it to see the wrap.
    int32_t PtzRequestIdForTest() const { return m_nPtzRequestId.load(); }
    void SetPtzRequestIdForTest(int32_t nId) { m_nPtzRequestId.store(nId); }
    // A copy of the tour records, and a record put in as a start thread would.
    std::map<HWND, TaskInfo> TasksForTest();
    void AdoptTaskForTest(TaskInfo rec);
    const ExtPlatform& Platform() const { return m_platform; }

private:
    // Takes every tour record out, their timers destroyed; start threads still pending go stale.
    std::map<HWND, TaskInfo> TakeAllTasks();
    int32_t NextPtzRequestId();
    void RunPtzJob(int32_t nRequestId, int32_t nPDLLHandle, const VORTA_PTZ_PARAM& param);
    static unsigned PtzJobProc(void* pArg);
    // Opens the camera's live stream in the window. The stream's seq, or -1 when it did not start
    // (its result then goes to *pnResult).
    int32_t OpenTourCamera(int32_t nPDLLHandle, const TaskCamera& cam, HWND hWnd, int32_t* pnResult);

    ExtPlatform m_platform;
    CWindowViews& m_views;

    // Tour records by window. Start threads and tour timers hold the mutex while they start and stop
    // live streams.
    nxo::DMutex m_mtxTask;
    std::map<HWND, TaskInfo> m_mapTask;
    uint64_t m_nTaskGeneration = 0;  // counts task starts and stops; under m_mtxTask
    std::atomic<ThreadStarter> m_pfnStartThread;

    // Advanced and read in one step, so that every call reports the id of its own job.
    std::atomic<int32_t> m_nPtzRequestId{0};
    // The result callback runs with this mutex held.
    nxo::DMutex m_mtxPtzResultCB;
    CallbackPair<VORTA_PtzDirectionResultCallback> m_cbPtzResult;

    std::atomic<SleepFn> m_pfnSnapshotSleep;
};

// The process's tasks service (composed in VortaExtComposition.cpp).
CTaskService& TaskService();
