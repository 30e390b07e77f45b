// Asynchronous PTZ direction commands: one job thread per command, results through one callback.
#include <memory>

#include "core/ExtLog.h"
#include "tasks/TaskService.h"

namespace {

constexpr int32_t kPtzTimeoutMs = 10000;
// Ids run 1 .. 2147483646, then 1 again; 0 is never handed out.
constexpr int32_t kPtzIdWrap = 2147483647;

struct PtzJob {
    CTaskService* pService;
    int32_t nRequestId;
    int32_t nPDLLHandle;
    VORTA_PTZ_PARAM param;
};

}  // namespace

int32_t CTaskService::NextPtzRequestId()
{
    int32_t cur = m_nPtzRequestId.load();
    int32_t next;
    do {
        next = cur >= kPtzIdWrap - 1 ? 1 : cur + 1;
    } while (!m_nPtzRequestId.compare_exchange_weak(cur, next));
    return next;
}

unsigned CTaskService::PtzJobProc(void* pArg)
{
    std::unique_ptr<PtzJob> job(static_cast<PtzJob*>(pArg));
    job->pService->RunPtzJob(job->nRequestId, job->nPDLLHandle, job->param);
    return 0;
}

void CTaskService::RunPtzJob(int32_t nRequestId, int32_t nPDLLHandle, const VORTA_PTZ_PARAM& param)
{
    const int32_t nResult = m_platform.core.PtzDirection(nPDLLHandle, &param, kPtzTimeoutMs);
    nxo::DMutexGuard guard(m_mtxPtzResultCB);
    if (m_cbPtzResult.fn != nullptr) m_cbPtzResult.fn(nPDLLHandle, nRequestId, nResult, m_cbPtzResult.pUser);
}

ExtResult CTaskService::StartPtzDirection(int32_t nPDLLHandle, const VORTA_PTZ_PARAM& param, int32_t* pnRequestId)
{
    auto* job = new PtzJob{this, NextPtzRequestId(), nPDLLHandle, param};
    // Written before the job starts, so the id is known before its result can arrive.
    *pnRequestId = job->nRequestId;
    HANDLE hThread = _beginthreadex(nullptr, 0, PtzJobProc, job, 0, nullptr);
    if (hThread == nullptr) {
        API_LOG("VORTA_AsyncPtzDirection", kLogFailure, "[VORTA_EXT]no thread for PTZ request %d", job->nRequestId);
        delete job;
        return ExtResult::kNoThread;
    }
    ::CloseHandle(hThread);
    return ExtResult::kOk;
}

void CTaskService::SetPtzResultCallback(VORTA_PtzDirectionResultCallback fn, void* pUser)
{
    nxo::DMutexGuard guard(m_mtxPtzResultCB);
    m_cbPtzResult = {fn, pUser};
}
