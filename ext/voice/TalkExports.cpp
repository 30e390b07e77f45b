// The talk exports: open and close talks in the core SDK, their records and operator voice capture.
#include <cstring>
#include <string>
#include <vector>

#include "core/ExtLog.h"
#include "stream/MediaDataPath.h"
#include "core/PDLLVortaExt.h"
#include "Vorta_Core.h"

static_assert(sizeof(VORTA_TALK_REQUEST) == sizeof(VORTA_TALK_REQ), "the talk request is the core's record");
static_assert(offsetof(VORTA_TALK_REQUEST, nSampleRate) == offsetof(VORTA_TALK_REQ, nSampleRate),
              "the talk request is the core's record");

namespace {

void ForgetTalkCamera(const SeqKey& key)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxTalkCamera);
    VortaDllExt.m_mapTalkCamera.erase(key);
}

}  // namespace

extern "C" {

int32_t VORTA_StartTalk(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_TALK_REQUEST* pInfo, int32_t nTimeout)
{
    if (pnSeq == nullptr || pInfo == nullptr) return VORTA_EXT_E_NULL_ARG;
    int32_t nRet = VORTA_GetTalkStream(nPDLLHandle, pnSeq, reinterpret_cast<const VORTA_TALK_REQ*>(pInfo),
                                       MediaDataCallback, &VortaDllExt, nTimeout);
    // The camera id field may lack its terminator: never read past the 64 bytes.
    const std::string strCameraId(pInfo->szCameraId, strnlen(pInfo->szCameraId, sizeof pInfo->szCameraId));
    API_LOG("VORTA_StartTalk", kLogProgress,
            "[VORTA_EXT]VORTA_StartTalk CameraID=%s, audioType=%d, audioBit=%d, sampleRate=%d, nRet=%d, nSeq=%d",
            strCameraId.c_str(), pInfo->nAudioType, pInfo->nAudioBit, pInfo->nSampleRate, nRet, *pnSeq);
    if (nRet != 0) return nRet;
    const int32_t nSeq = *pnSeq;
    VortaDllExt.AddTalkPlayInfo(nPDLLHandle, nSeq, *pInfo, strCameraId.c_str());
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxTalkCamera);
        VortaDllExt.m_mapTalkCamera[SeqKey{nPDLLHandle, nSeq}] = strCameraId;
    }
    return VortaDllExt.FetchTalkSendCallback(nPDLLHandle, false);
}

int32_t VORTA_StopTalkBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    const int32_t nRet = VORTA_CloseTalkStreamBySeq(nPDLLHandle, nSeq, nTimeout);
    VortaDllExt.CloseTalkPlayInfo(nPDLLHandle, nSeq);
    ForgetTalkCamera(SeqKey{nPDLLHandle, nSeq});
    return nRet;
}

int32_t VORTA_StopTalk(int32_t nPDLLHandle, int32_t nSeq, void* /*pReserved*/, int32_t /*nReserved*/, int32_t nTimeout)
{
    VORTA_CloseTalkStreamBySeq(nPDLLHandle, nSeq, nTimeout);
    const int nRet = VortaDllExt.CloseTalkPlayInfo(nPDLLHandle, nSeq);
    // The talk is gone: its camera entry would otherwise be closed again by later stops.
    ForgetTalkCamera(SeqKey{nPDLLHandle, nSeq});
    return nRet;
}

int32_t VORTA_StopTalkByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
{
    if (szCameraId == nullptr) return VORTA_EXT_E_NULL_ARG;
    const int32_t nRet = VORTA_CloseTalkStreamByCameralId(nPDLLHandle, szCameraId, nTimeout);
    std::vector<SeqKey> keys;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxTalkCamera);
        for (auto it = VortaDllExt.m_mapTalkCamera.begin(); it != VortaDllExt.m_mapTalkCamera.end();) {
            if (it->second == szCameraId) {
                keys.push_back(it->first);
                it = VortaDllExt.m_mapTalkCamera.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Each entry's own key: an entry another handle made is that handle's record. The core call
    // above closed the given handle's talks only; those of other handles are closed one by one, or
    // the device would go on talking to a stream that no longer exists here.
    for (const SeqKey& key : keys) {
        if (key.nPDLLHandle != nPDLLHandle) VORTA_CloseTalkStreamBySeq(key.nPDLLHandle, key.nSeq, nTimeout);
        VortaDllExt.CloseTalkPlayInfo(key.nPDLLHandle, key.nSeq);
    }
    return nRet;
}

int32_t VORTA_OpenAudioRecord(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen)
{
    return VortaDllExt.OpenAudioRecord(nPDLLHandle, nSeq, bOpen);
}

int32_t VORTA_OpenAudioRecordExt(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen, int32_t nAudioType,
                                 int32_t nAudioBit, int32_t nSampleRate)
{
    const int nRet = VortaDllExt.PrepareAudioRecordPlayInfo(nPDLLHandle, nSeq, nAudioType, nAudioBit, nSampleRate);
    if (nRet != 0) return nRet;
    return VortaDllExt.OpenAudioRecord(nPDLLHandle, nSeq, bOpen);
}

}  // extern "C"
