#include "tasks/SnapshotByCamera.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/ExtLog.h"
#include "Vorta_Ext.h"

namespace {

constexpr int32_t kSnapTimeoutMs = 10000;
constexpr uint32_t kAttemptPauseMs = 10;
// The first attempt and 5000 more after a failure each: about 50 s for a stream that never shows
// a picture.
constexpr int32_t kMaxFailures = 5000;

void RealSleep(uint32_t nMs)
{
    Sleep(nMs);
}

std::atomic<SnapshotSleepFn> g_pfnSleep{RealSleep};

void Pause()
{
    g_pfnSleep.load()(kAttemptPauseMs);
}

}  // namespace

void SetSnapshotSleepForTest(SnapshotSleepFn fn)
{
    g_pfnSleep.store(fn != nullptr ? fn : RealSleep);
}

extern "C" {

int32_t VORTA_SnapPictureByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nPicType,
                                    const char* szFilePath)
{
    if (szCameraId == nullptr || szFilePath == nullptr) return VORTA_EXT_E_NULL_ARG;
    VORTA_REALPLAY_REQUEST req{};
    // A longer id would be cut to another camera's id: refused instead.
    const size_t nIdLen = strnlen(szCameraId, sizeof req.szCameraId);
    if (nIdLen >= sizeof req.szCameraId) return VORTA_EXT_E_NULL_ARG;
    std::memcpy(req.szCameraId, szCameraId, nIdLen);
    req.nReserved0 = 1;
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    req.nReserved1 = 0;
    int32_t nSeq = 0;
    const int32_t nStart = VORTA_StartRealplay(nPDLLHandle, &nSeq, &req, nullptr, kSnapTimeoutMs);
    if (nStart != 0) {
        // A start that opened the core stream but found no free port left it open: close it too.
        if (nStart == VORTA_EXT_E_NO_PORT) VORTA_StopRealplayBySeq(nPDLLHandle, nSeq, kSnapTimeoutMs);
        return nStart;
    }
    Pause();
    int32_t nResult = 0;
    for (int32_t nFailures = 0;;) {
        nResult = VORTA_PicCapture(nPDLLHandle, nSeq, nPicType, szFilePath);
        if (nResult == 0 || ++nFailures > kMaxFailures) break;
        Pause();
    }
    VORTA_StopRealplayBySeq(nPDLLHandle, nSeq, kSnapTimeoutMs);
    if (nResult != 0) {
        API_LOG("VORTA_SnapPictureByCameraId", kLogFailure, "[VORTA_EXT]snapshot of %s failed nRet = %d", szCameraId,
                nResult);
    }
    return nResult;
}

}  // extern "C"
