// The tasks family's exports: tours, asynchronous PTZ, snapshots by camera id and switch plans.
#include <cstring>

#include "core/ExtLog.h"
#include "core/ExtResult.h"
#include "tasks/TaskService.h"
#include "Vorta_Ext.h"

namespace {

enum class TaskExport { kStartTask, kAsyncPtzDirection, kSnapPictureByCameraId };

// What each export returns for a result of the service (kOk is 0, forwarded codes go out as
// they came).
constexpr ExtResultRow<TaskExport> kTaskCodes[] = {
    {TaskExport::kStartTask, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {TaskExport::kStartTask, ExtResult::kNoThread, VORTA_EXT_E_TASK_THREAD},
    {TaskExport::kAsyncPtzDirection, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {TaskExport::kAsyncPtzDirection, ExtResult::kNoThread, -1},
    {TaskExport::kSnapPictureByCameraId, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
};

int32_t Code(TaskExport exp, ExtStatus status)
{
    return CodeOf(kTaskCodes, exp, status);
}

}  // namespace

extern "C" {

int32_t VORTA_StartTask(int32_t nPDLLHandle, const VORTA_TASK_REQUEST* pTask, const HWND* phWnd)
{
    if (pTask == nullptr || phWnd == nullptr) return Code(TaskExport::kStartTask, {ExtResult::kBadArgument});
    API_LOG("VORTA_StartTask", kLogProgress, "VORTA_StartTask  iTaskId = %d", pTask->nTaskId);
    return Code(TaskExport::kStartTask, {TaskService().StartTask(nPDLLHandle, *pTask, phWnd)});
}

int32_t VORTA_StopTask(int32_t /*nPDLLHandle*/, int32_t nTimeout)
{
    TaskService().StopTask(nTimeout);
    return 0;
}

int32_t VORTA_AsyncPtzDirection(int32_t nPDLLHandle, int32_t* pnRequestId, const void* pPtzParam)
{
    if (pnRequestId == nullptr || pPtzParam == nullptr) {
        return Code(TaskExport::kAsyncPtzDirection, {ExtResult::kBadArgument});
    }
    VORTA_PTZ_PARAM param;
    std::memcpy(&param, pPtzParam, sizeof param);
    return Code(TaskExport::kAsyncPtzDirection, {TaskService().StartPtzDirection(nPDLLHandle, param, pnRequestId)});
}

int32_t VORTA_SetPtzDirectionResultCallback(VORTA_PtzDirectionResultCallback fnResult, void* pUser)
{
    TaskService().SetPtzResultCallback(fnResult, pUser);
    return 0;
}

int32_t VORTA_SnapPictureByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nPicType,
                                    const char* szFilePath)
{
    if (szCameraId == nullptr || szFilePath == nullptr) {
        return Code(TaskExport::kSnapPictureByCameraId, {ExtResult::kBadArgument});
    }
    return Code(TaskExport::kSnapPictureByCameraId,
                TaskService().SnapPicture(nPDLLHandle, szCameraId, nPicType, szFilePath));
}

int32_t VORTA_QuerySwitchList(int32_t nPDLLHandle, void* pList, int32_t nTimeout)
{
    return TaskService().SwitchPlans().QuerySwitchList(nPDLLHandle, static_cast<VORTA_SWITCH_LIST*>(pList), nTimeout);
}

int32_t VORTA_QuerySwitchInfo(int32_t nPDLLHandle, int32_t nSwitchId, void* pInfo)
{
    return TaskService().SwitchPlans().QuerySwitchInfo(nPDLLHandle, nSwitchId, static_cast<VORTA_SWITCH_INFO*>(pInfo));
}

int32_t VORTA_ModifySwitch(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName, const char* szCameraIds,
                           const char* szMonitorId, int32_t nTimeout)
{
    return TaskService().SwitchPlans().ModifySwitch(nPDLLHandle, nSwitchId, szName, szCameraIds, szMonitorId, nTimeout);
}

int32_t VORTA_ModifySwitchEx(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName, int32_t nInterval,
                             const char* szCameraIds, const char* szMonitorId, int32_t nTimeout)
{
    return TaskService().SwitchPlans().ModifySwitchEx(nPDLLHandle, nSwitchId, szName, nInterval, szCameraIds,
                                                      szMonitorId, nTimeout);
}

int32_t VORTA_AddSwitch(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName, const char* szCameraIds,
                        const char* szMonitorId, int32_t nTimeout)
{
    return TaskService().SwitchPlans().AddSwitch(nPDLLHandle, pnSwitchId, szName, szCameraIds, szMonitorId, nTimeout);
}

int32_t VORTA_AddSwitchEx(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName, int32_t nInterval,
                          const char* szCameraIds, const char* szMonitorId, int32_t nTimeout)
{
    return TaskService().SwitchPlans().AddSwitchEx(nPDLLHandle, pnSwitchId, szName, nInterval, szCameraIds, szMonitorId,
                                                   nTimeout);
}

int32_t VORTA_DelSwitch(int32_t nPDLLHandle, int32_t nSwitchId, int32_t nTimeout)
{
    return TaskService().SwitchPlans().DelSwitch(nPDLLHandle, nSwitchId, nTimeout);
}

}  // extern "C"
