// Tour records: one per window of the running task, each moving its window through its cameras.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nxo/DRefObj.h>
#include <nxo/DTimerMgr.h>
#include <vwin/Windows.h>

#include "core/PlayInfo.h"

class CTaskService;

// Fires the tour timers: each firing moves one window to its next camera.
class CStartTaskInfoTimerHandler : public nxo::DTimerHandler {
public:
    explicit CStartTaskInfoTimerHandler(CTaskService* pService) : m_pService(pService) {}
    void OnTimer(uint32_t nTimerId) override;

private:
    CTaskService* m_pService;
};

struct TaskCamera {
    std::string strCameraId;
    int32_t nStreamType = 0;
    int32_t nDwellSeconds = 0;
};

struct TaskInfo {
    nxo::DRefPtr<CStartTaskInfoTimerHandler> pHandler;
    uint32_t nTimerId = kNoTimer;  // only windows with more than one camera get a timer
    int32_t nInterval = 60000;     // ms the current camera stays
    std::vector<TaskCamera> cameras;
    size_t nNext = 0;  // position of the camera shown at the next firing
    HWND hWnd = nullptr;
    int32_t nSeq = -1;  // the live stream shown now; -1 none
    int32_t nPDLLHandle = 0;
};

// What the start thread of one window gets (owned and freed by that thread).
struct TaskThreadArg {
    CTaskService* pService = nullptr;
    int32_t nPDLLHandle = 0;
    HWND hWnd = nullptr;
    std::vector<TaskCamera> cameras;
    uint64_t nGeneration = 0;  // the task it belongs to; a later start or stop makes it stale
};
