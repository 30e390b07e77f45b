// Supervision of media data: first frame, end of a playback, and silence on a stream.
#include <string>

#include "core/ExtLog.h"
#include "core/PDLLVortaExt.h"

void CPDLLVortaExt::OnMediaDataTimeout(uint32_t nTimerId)
{
    SeqKey key{-1, -1};
    std::string strCameraId;
    uint32_t nPlayMode = 0;
    CTimerLease fired;
    {
        nxo::DMutexGuard guard(m_mtxSeqToPlayer);
        for (auto& entry : m_mapSeqToPlayer) {
            if (entry.second.timer.Id() == nTimerId) {
                key = entry.first;
                strCameraId = entry.second.strCameraId;
                nPlayMode = entry.second.nPlayMode;
                fired = std::move(entry.second.timer);
                break;
            }
        }
    }
    // Not armed again: a stream is reported once until it is restarted or resumed.
    if (fired.Id() != nTimerId) {
        uint32_t id = nTimerId;
        DisarmTimer(id);
    }
    fired.Reset();
    OBJ_LOG("OnMediaDataTimeout", kLogProgress,
            "MediaDataDisconnect timer_id = %d, nSeq=%d, CameraID=%s, nPlayMode=%d, handle=%d",
            static_cast<int>(nTimerId), key.nSeq, strCameraId.c_str(), static_cast<int>(nPlayMode), key.nPDLLHandle);
    if (key.nSeq != -1) {
        nxo::DMutexGuard guard(m_mtxDisconnectCB);
        if (m_cbDisconnect.fn != nullptr) {
            m_cbDisconnect.fn(key.nPDLLHandle, key.nSeq, strCameraId.c_str(), static_cast<uint32_t>(strCameraId.size()),
                              static_cast<int32_t>(nPlayMode), m_cbDisconnect.pUser);
        }
    }
    OBJ_LOG("OnMediaDataTimeout", kLogProgress, "MediaDataDisconnect over!\n");
}

extern "C" {

int32_t VORTA_SetMediaDataCompleteCallback(int32_t /*nPDLLHandle*/, VORTA_MediaDataCompleteCallback fn, void* pUser)
{
    // Unlike the two setters below, this one accepts null, which leaves no callback set.
    nxo::DMutexGuard guard(VortaDllExt.m_mtxCallback);
    VortaDllExt.m_cbComplete = {fn, pUser};
    return 0;
}

int32_t VORTA_SetMediaDataFirstFrameCallback(VORTA_MediaDataFirstFrameCallback fn, void* pUser)
{
    if (fn == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxFirstFrameCB);
    VortaDllExt.m_cbFirstFrame = {fn, pUser};
    return 0;
}

int32_t VORTA_SetMediaDataDisconnectCallback(VORTA_MediaDataDisconnectCallback fn, void* pUser)
{
    if (fn == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxDisconnectCB);
    VortaDllExt.m_cbDisconnect = {fn, pUser};
    return 0;
}

int32_t VORTA_SetMediaDataDisconnectTimer(uint32_t nMilliseconds)
{
    // Zero keeps the present interval and still returns 0. A new value is read when AddPlayInfo or
    // RearmTimer next starts a timer.
    if (nMilliseconds != 0) VortaDllExt.m_IntervalTime.store(nMilliseconds);
    return 0;
}

}  // extern "C"
