// Snapshot of a camera without a window: open its live stream, capture a picture, close it.
#include <cstring>

#include "core/ExtLog.h"
#include "tasks/TaskService.h"

namespace {

constexpr int32_t kSnapTimeoutMs = 10000;
constexpr uint32_t kAttemptPauseMs = 10;
// The first attempt and 5000 more after a failure each: about 50 s for a stream that never shows
// a picture.
constexpr int32_t kMaxFailures = 5000;

}  // namespace

ExtStatus CTaskService::SnapPicture(int32_t nPDLLHandle, const char* szCameraId, int32_t nPicType,
                                    const char* szFilePath)
{
    VORTA_REALPLAY_REQUEST req{};
    // A longer id would be cut to another camera's id: refused instead.
    const size_t nIdLen = strnlen(szCameraId, sizeof req.szCameraId);
    if (nIdLen >= sizeof req.szCameraId) return {ExtResult::kBadArgument};
    std::memcpy(req.szCameraId, szCameraId, nIdLen);
    req.nReserved0 = 1;
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    req.nReserved1 = 0;
    int32_t nSeq = 0;
    const int32_t nStart = m_views.Start(nPDLLHandle, req, nullptr, kSnapTimeoutMs, &nSeq);
    if (nStart != 0) {
        // A start that opened the core stream but found no free port left it open: close it too.
        if (nStart == VORTA_EXT_E_NO_PORT) m_views.Stop(nPDLLHandle, nSeq, kSnapTimeoutMs);
        return ExtStatus::Forward(nStart);
    }
    const SleepFn pause = m_pfnSnapshotSleep.load();
    pause(kAttemptPauseMs);
    int32_t nResult = 0;
    for (int32_t nFailures = 0;;) {
        nResult = m_views.Capture(nPDLLHandle, nSeq, nPicType, szFilePath);
        if (nResult == 0 || ++nFailures > kMaxFailures) break;
        pause(kAttemptPauseMs);
    }
    m_views.Stop(nPDLLHandle, nSeq, kSnapTimeoutMs);
    if (nResult != 0) {
        API_LOG("VORTA_SnapPictureByCameraId", kLogFailure, "[VORTA_EXT]snapshot of %s failed nRet = %d", szCameraId,
                nResult);
    }
    return ExtStatus::Forward(nResult);
}
