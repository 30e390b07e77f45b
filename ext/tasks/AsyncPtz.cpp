#include "tasks/AsyncPtz.h"

#include <atomic>
#include <cstring>
#include <memory>

#include <nxo/DMutex.h>

#include "core/ExtLog.h"
#include "core/PDLLVortaExt.h"
#include "Vorta_Core.h"

namespace {

constexpr int32_t kPtzTimeoutMs = 10000;
// Ids run 1 .. 2147483646, then 1 again; 0 is never handed out.
constexpr int32_t kPtzIdWrap = 2147483647;

// Advanced and read in one step, so that every call reports the id of its own job.
std::atomic<int32_t> g_nPtzRequestId{0};
// The result callback runs with this mutex held: once the setter returns, the previous callback
// is no longer called.
nxo::DMutex g_mtxPtzResultCB;
CallbackPair<VORTA_PtzDirectionResultCallback> g_cbPtzResult;

int32_t NextPtzRequestId()
{
    int32_t cur = g_nPtzRequestId.load();
    int32_t next;
    do {
        next = cur >= kPtzIdWrap - 1 ? 1 : cur + 1;
    } while (!g_nPtzRequestId.compare_exchange_weak(cur, next));
    return next;
}

struct PtzJob {
    int32_t nRequestId;
    int32_t nPDLLHandle;
    VORTA_PTZ_PARAM param;
};

unsigned RunPtzJob(void* pArg)
{
    std::unique_ptr<PtzJob> job(static_cast<PtzJob*>(pArg));
    const int32_t nResult = VORTA_PtzDirection(job->nPDLLHandle, &job->param, kPtzTimeoutMs);
    nxo::DMutexGuard guard(g_mtxPtzResultCB);
    if (g_cbPtzResult.fn != nullptr) g_cbPtzResult.fn(job->nPDLLHandle, job->nRequestId, nResult, g_cbPtzResult.pUser);
    return 0;
}

}  // namespace

int32_t PtzRequestIdForTest()
{
    return g_nPtzRequestId.load();
}

void SetPtzRequestIdForTest(int32_t nId)
{
    g_nPtzRequestId.store(nId);
}

extern "C" {

int32_t VORTA_AsyncPtzDirection(int32_t nPDLLHandle, int32_t* pnRequestId, const void* pPtzParam)
{
    if (pnRequestId == nullptr || pPtzParam == nullptr) return VORTA_EXT_E_NULL_ARG;
    auto* job = new PtzJob{NextPtzRequestId(), nPDLLHandle, {}};
    std::memcpy(&job->param, pPtzParam, sizeof job->param);
    // Written before the job starts, so the id is known before its result can arrive.
    *pnRequestId = job->nRequestId;
    HANDLE hThread = _beginthreadex(nullptr, 0, RunPtzJob, job, 0, nullptr);
    if (hThread == nullptr) {
        API_LOG("VORTA_AsyncPtzDirection", kLogFailure, "[VORTA_EXT]no thread for PTZ request %d", job->nRequestId);
        delete job;
        return -1;
    }
    CloseHandle(hThread);
    return 0;
}

int32_t VORTA_SetPtzDirectionResultCallback(VORTA_PtzDirectionResultCallback fnResult, void* pUser)
{
    nxo::DMutexGuard guard(g_mtxPtzResultCB);
    g_cbPtzResult = {fnResult, pUser};
    return 0;
}

}  // extern "C"
