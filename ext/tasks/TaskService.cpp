// The tasks service's construction, shutdowns and test hooks.
#include "tasks/TaskService.h"

#include <utility>

#include "core/RegistryErase.h"

namespace {

constexpr int32_t kUninitStopTimeoutMs = 10000;

HANDLE BeginThread(_beginthreadex_proc_type proc, void* pArg)
{
    return _beginthreadex(nullptr, 0, proc, pArg, 0, nullptr);
}

void RealSleep(uint32_t nMs)
{
    Sleep(nMs);
}

}  // namespace

CTaskService::CTaskService(const ExtPlatform& platform, CWindowViews& views)
    : m_platform(platform), m_views(views), m_pfnStartThread(BeginThread), m_pfnSnapshotSleep(RealSleep)
{}

CTaskService::~CTaskService()
{
    TakeAllTasks();
}

void CTaskService::Uninitialize()
{
    StopTask(kUninitStopTimeoutMs);
}

void CTaskService::CloseHandle(int32_t nPDLLHandle)
{
    EraseWhere(
        m_mtxTask, m_mapTask, [&](const auto& e) { return e.second.nPDLLHandle == nPDLLHandle; },
        [&](auto& e) { m_platform.timers.Disarm(e.second.nTimerId); });
}

void CTaskService::AddRecordCounts(RecordCounts& counts)
{
    nxo::DMutexGuard guard(m_mtxTask);
    counts.emplace_back("m_mapTask", m_mapTask.size());
}

void CTaskService::SetThreadStarterForTest(ThreadStarter fn)
{
    m_pfnStartThread.store(fn != nullptr ? fn : BeginThread);
}

void CTaskService::SetSnapshotSleepForTest(SleepFn fn)
{
    m_pfnSnapshotSleep.store(fn != nullptr ? fn : RealSleep);
}

std::map<HWND, TaskInfo> CTaskService::TasksForTest()
{
    nxo::DMutexGuard guard(m_mtxTask);
    return m_mapTask;
}

void CTaskService::AdoptTaskForTest(TaskInfo rec)
{
    nxo::DMutexGuard guard(m_mtxTask);
    const HWND hWnd = rec.hWnd;
    m_mapTask[hWnd] = std::move(rec);
}
