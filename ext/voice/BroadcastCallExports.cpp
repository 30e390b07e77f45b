// The broadcast and call exports: started and stopped in the core SDK, their voice records here.
#include "voice/BroadcastRequest.h"
#include "core/ExtLog.h"
#include "stream/MediaDataPath.h"
#include "core/PDLLVortaExt.h"
#include "Vorta_Core.h"

extern "C" {

int32_t VORTA_StartBroadcastExt(int32_t nPDLLHandle, int32_t* pnSeq, const char* szJson, int32_t nTimeout)
{
    if (pnSeq == nullptr || szJson == nullptr) return VORTA_EXT_E_NULL_ARG;
    int32_t nRet = VORTA_StartBroadcast(nPDLLHandle, pnSeq, szJson, nullptr, nullptr, nTimeout);
    if (nRet != 0) return nRet;
    // The result is kept, not returned at once, so the voice record is still set up; it is
    // reported at the end, ahead of a StartBroadcast error.
    nRet = VortaDllExt.FetchTalkSendCallback(nPDLLHandle, false);
    BroadcastAudio audio;
    if (!ReadBroadcastAudio(szJson, audio)) {
        API_LOG("VORTA_StartBroadcastExt", kLogFailure, "[VORTA_EXT]StartBroadcast request is not JSON, nSeq = %d",
                *pnSeq);
        return VORTA_EXT_E_NULL_ARG;
    }
    // Audio values missing from the request arrive here as 0.
    const int nStart =
        VortaDllExt.StartBroadcast(nPDLLHandle, *pnSeq, audio.nAudioType, audio.nAudioBit, audio.nSampleRate);
    if (nStart != 0) {
        API_LOG("VORTA_StartBroadcastExt", kLogFailure, "[VORTA_EXT]StartBroadcast nSeq = %d failed: %d", *pnSeq,
                nStart);
    }
    // A broadcast that cannot capture sends no voice: the caller learns it, as an answered call
    // without a port tells it, and stops the broadcast it has the seq of.
    return nRet != 0 ? nRet : nStart;
}

int32_t VORTA_StopBroadcast(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout)
{
    // The core takes pParam before the seq here, unlike this export. The voice record is closed
    // whatever the core answers, so a failed stop does not leave it behind.
    const int32_t nRet = VORTA_CloseBroadcastStream(nPDLLHandle, pParam, nSeq, nTimeout);
    VortaDllExt.CloseTalkPlayInfo(nPDLLHandle, nSeq);
    return nRet;
}

int32_t VORTA_StartCallExt(int32_t nPDLLHandle, const char* szCameraId, int32_t nCallType, int32_t* pnSeq,
                           int32_t nTimeout)
{
    if (szCameraId == nullptr || pnSeq == nullptr) return VORTA_EXT_E_NULL_ARG;
    // The core gets the extension object as the callback's context, so that object must outlive
    // the call.
    const int32_t nRet =
        VORTA_StartCall(nPDLLHandle, szCameraId, nCallType, pnSeq, MediaDataCallback, &VortaDllExt, nTimeout);
    if (nRet != 0) return nRet;
    return VortaDllExt.FetchTalkSendCallback(nPDLLHandle, true);
}

int32_t VORTA_StopCallExt(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout)
{
    const int32_t nRet = VORTA_StopCall(nPDLLHandle, nSeq, pParam, nTimeout);
    VortaDllExt.CloseTalkPlayInfo(nPDLLHandle, nSeq);
    return nRet;
}

int32_t VORTA_InviteCallExt(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId, const int32_t* pAudio,
                            void* /*pReserved*/, int32_t nTimeout)
{
    // pAudio must point to at least three values, as pAudio[0] to pAudio[2] are read below.
    if (pAudio == nullptr || pnSeq == nullptr || szCameraId == nullptr) return VORTA_EXT_E_NULL_ARG;
    int32_t nRet = VORTA_InviteCall(nPDLLHandle, pnSeq, szCameraId, MediaDataCallback, &VortaDllExt, nTimeout);
    if (nRet != 0) return nRet;
    nRet = VortaDllExt.FetchTalkSendCallback(nPDLLHandle, true);
    // Runs even when the fetch failed, and its own error is returned only if the fetch gave 0.
    const int nPrepare = VortaDllExt.PrepareAudioRecordPlayInfo(nPDLLHandle, *pnSeq, pAudio[0], pAudio[1], pAudio[2]);
    return nRet != 0 ? nRet : nPrepare;
}

int32_t VORTA_ByeCallExt(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nReason, int32_t nTimeout)
{
    const int32_t nRet = VORTA_ByeCall(nPDLLHandle, nSeq, pParam, nReason, nTimeout);
    // Unlike VORTA_StopCallExt, a refusal by the core keeps the voice record, so the same nSeq can
    // be tried again.
    if (nRet != 0) return nRet;
    VortaDllExt.CloseTalkPlayInfo(nPDLLHandle, nSeq);
    return 0;
}

}  // extern "C"
