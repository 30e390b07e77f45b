// The voice family's exports: talks, operator voice capture, broadcasts and calls.
#include "core/ExtResult.h"
#include "voice/VoiceService.h"
#include "Vorta_Ext.h"

namespace {

enum class VoiceExport {
    kStartTalk,
    kStopTalk,  // and the stops of broadcasts and calls
    kStopTalkByCameraId,
    kOpenAudioRecord,
    kOpenAudioRecordExt,
    kStartBroadcastExt,
    kStartCallExt,
    kInviteCallExt,
};

// What each export returns for a result of the family (kOk is 0, the core SDK's codes go out as
// they came). Capture that finds no record or player, or that the player refuses, is -1.
constexpr ExtResultRow<VoiceExport> kVoiceCodes[] = {
    {VoiceExport::kStartTalk, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {VoiceExport::kStopTalk, ExtResult::kNoStream, VORTA_EXT_E_NO_STREAM},
    {VoiceExport::kStopTalkByCameraId, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {VoiceExport::kOpenAudioRecord, ExtResult::kNoStream, -1},
    {VoiceExport::kOpenAudioRecord, ExtResult::kRefused, -1},
    {VoiceExport::kOpenAudioRecordExt, ExtResult::kNoFreePort, VORTA_EXT_E_NO_PORT},
    {VoiceExport::kOpenAudioRecordExt, ExtResult::kNoStream, -1},
    {VoiceExport::kOpenAudioRecordExt, ExtResult::kRefused, -1},
    {VoiceExport::kStartBroadcastExt, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {VoiceExport::kStartBroadcastExt, ExtResult::kNoFreePort, VORTA_EXT_E_NO_PORT},
    {VoiceExport::kStartCallExt, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {VoiceExport::kInviteCallExt, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {VoiceExport::kInviteCallExt, ExtResult::kNoFreePort, VORTA_EXT_E_NO_PORT},
};

int32_t Code(VoiceExport exp, ExtStatus status)
{
    return CodeOf(kVoiceCodes, exp, status);
}

}  // namespace

extern "C" {

int32_t VORTA_StartTalk(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_TALK_REQUEST* pInfo, int32_t nTimeout)
{
    if (pnSeq == nullptr || pInfo == nullptr) return Code(VoiceExport::kStartTalk, {ExtResult::kBadArgument});
    return Code(VoiceExport::kStartTalk, VoiceService().StartTalk(nPDLLHandle, pnSeq, *pInfo, nTimeout));
}

int32_t VORTA_StopTalkBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return Code(VoiceExport::kStopTalk, VoiceService().StopTalk(nPDLLHandle, nSeq, nTimeout, true));
}

int32_t VORTA_StopTalk(int32_t nPDLLHandle, int32_t nSeq, void* /*pReserved*/, int32_t /*nReserved*/, int32_t nTimeout)
{
    return Code(VoiceExport::kStopTalk, VoiceService().StopTalk(nPDLLHandle, nSeq, nTimeout, false));
}

int32_t VORTA_StopTalkByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
{
    if (szCameraId == nullptr) return Code(VoiceExport::kStopTalkByCameraId, {ExtResult::kBadArgument});
    return Code(VoiceExport::kStopTalkByCameraId, VoiceService().StopTalksOfCamera(nPDLLHandle, szCameraId, nTimeout));
}

int32_t VORTA_OpenAudioRecord(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen)
{
    return Code(VoiceExport::kOpenAudioRecord, {VoiceService().OpenAudioRecord(nPDLLHandle, nSeq, bOpen != 0)});
}

int32_t VORTA_OpenAudioRecordExt(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen, int32_t nAudioType,
                                 int32_t nAudioBit, int32_t nSampleRate)
{
    return Code(VoiceExport::kOpenAudioRecordExt,
                {VoiceService().OpenAudioRecordExt(nPDLLHandle, nSeq, bOpen != 0, nAudioType, nAudioBit, nSampleRate)});
}

int32_t VORTA_StartBroadcastExt(int32_t nPDLLHandle, int32_t* pnSeq, const char* szJson, int32_t nTimeout)
{
    if (pnSeq == nullptr || szJson == nullptr) return Code(VoiceExport::kStartBroadcastExt, {ExtResult::kBadArgument});
    return Code(VoiceExport::kStartBroadcastExt, VoiceService().StartBroadcast(nPDLLHandle, pnSeq, szJson, nTimeout));
}

int32_t VORTA_StopBroadcast(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout)
{
    return Code(VoiceExport::kStopTalk, VoiceService().StopBroadcast(nPDLLHandle, nSeq, pParam, nTimeout));
}

int32_t VORTA_StartCallExt(int32_t nPDLLHandle, const char* szCameraId, int32_t nCallType, int32_t* pnSeq,
                           int32_t nTimeout)
{
    if (szCameraId == nullptr || pnSeq == nullptr) return Code(VoiceExport::kStartCallExt, {ExtResult::kBadArgument});
    return Code(VoiceExport::kStartCallExt,
                VoiceService().StartCall(nPDLLHandle, szCameraId, nCallType, pnSeq, nTimeout));
}

int32_t VORTA_StopCallExt(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout)
{
    return Code(VoiceExport::kStopTalk, VoiceService().StopCall(nPDLLHandle, nSeq, pParam, nTimeout));
}

int32_t VORTA_InviteCallExt(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId, const int32_t* pAudio,
                            void* /*pReserved*/, int32_t nTimeout)
{
    if (pAudio == nullptr || pnSeq == nullptr || szCameraId == nullptr)
        return Code(VoiceExport::kInviteCallExt, {ExtResult::kBadArgument});
    return Code(VoiceExport::kInviteCallExt,
                VoiceService().InviteCall(nPDLLHandle, pnSeq, szCameraId, pAudio, nTimeout));
}

int32_t VORTA_ByeCallExt(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nReason, int32_t nTimeout)
{
    return Code(VoiceExport::kStopTalk, VoiceService().ByeCall(nPDLLHandle, nSeq, pParam, nReason, nTimeout));
}

}  // extern "C"
