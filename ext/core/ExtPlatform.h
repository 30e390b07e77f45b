// What every family service is handed from below: the core SDK, the player factory and the clock.
// The root hands in the real ones; a family's tests build a service on fakes of them.
#pragma once

#include <cstdint>

#include "LumoPlayer.h"
#include "core/TimerService.h"
#include "Vorta_Core.h"

// The core SDK calls of the families. Each forwards to the core SDK; a fake overrides those it
// scripts and leaves the others forwarding.
class CExtCoreSdk {
public:
    virtual ~CExtCoreSdk() = default;

    virtual int32_t PtzDirection(int32_t nPDLLHandle, const VORTA_PTZ_PARAM* pParam, int32_t nTimeout)
    {
        return VORTA_PtzDirection(nPDLLHandle, pParam, nTimeout);
    }
    virtual int32_t QuerySwitchList(int32_t nPDLLHandle, VORTA_SWITCH_LIST* pList, int32_t nTimeout)
    {
        return ::QuerySwitchList(nPDLLHandle, pList, nTimeout);
    }
    virtual int32_t QuerySwitchInfo(int32_t nPDLLHandle, int32_t nSwitchId, VORTA_SWITCH_INFO* pInfo)
    {
        return ::QuerySwitchInfo(nPDLLHandle, nSwitchId, pInfo);
    }
    virtual int32_t ModifySwitch(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName, const char* szCameraIds,
                                 const char* szMonitorId, int32_t nTimeout)
    {
        return ::ModifySwitch(nPDLLHandle, nSwitchId, szName, szCameraIds, szMonitorId, nTimeout);
    }
    virtual int32_t ModifySwitchEx(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName, int32_t nInterval,
                                   const char* szCameraIds, const char* szMonitorId, int32_t nTimeout)
    {
        return ::ModifySwitchEx(nPDLLHandle, nSwitchId, szName, nInterval, szCameraIds, szMonitorId, nTimeout);
    }
    virtual int32_t AddSwitch(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName, const char* szCameraIds,
                              const char* szMonitorId, int32_t nTimeout)
    {
        return ::AddSwitch(nPDLLHandle, pnSwitchId, szName, szCameraIds, szMonitorId, nTimeout);
    }
    virtual int32_t AddSwitchEx(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName, int32_t nInterval,
                                const char* szCameraIds, const char* szMonitorId, int32_t nTimeout)
    {
        return ::AddSwitchEx(nPDLLHandle, pnSwitchId, szName, nInterval, szCameraIds, szMonitorId, nTimeout);
    }
    virtual int32_t DelSwitch(int32_t nPDLLHandle, int32_t nSwitchId, int32_t nTimeout)
    {
        return ::DelSwitch(nPDLLHandle, nSwitchId, nTimeout);
    }

    // ---- record streams, record queries, live streams written into files (record/)
    virtual int32_t QueryRecord(int32_t nPDLLHandle, const VORTA_RECORD_QUERY* pQuery, int32_t* pnCount,
                                int32_t nTimeout)
    {
        return VORTA_QueryRecord(nPDLLHandle, pQuery, pnCount, nTimeout);
    }
    virtual int32_t GetRecordInfo(int32_t nPDLLHandle, VORTA_RECORD_RESULT* pResult)
    {
        return VORTA_GetRecordInfo(nPDLLHandle, pResult);
    }
    virtual int32_t GetDeviceInfoById(int32_t nPDLLHandle, const char* szCameraId, int32_t* pnDeviceType)
    {
        return VORTA_GetDeviceInfoById(nPDLLHandle, szCameraId, pnDeviceType);
    }
    virtual int32_t GetRecordStreamByFile(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_RECORDSTREAM_REQ* pReq,
                                          VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
    {
        return VORTA_GetRecordStreamByFile(nPDLLHandle, pnSeq, pReq, fnData, pUser, nTimeout);
    }
    virtual int32_t GetRecordStreamByTime(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_RECORDSTREAM_REQ* pReq,
                                          VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
    {
        return VORTA_GetRecordStreamByTime(nPDLLHandle, pnSeq, pReq, fnData, pUser, nTimeout);
    }
    virtual int32_t PauseRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
    {
        return VORTA_PauseRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout);
    }
    virtual int32_t ResumeRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
    {
        return VORTA_ResumeRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout);
    }
    virtual int32_t CloseRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
    {
        return VORTA_CloseRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout);
    }
    virtual int32_t SynchroCloseRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
    {
        return VORTA_SynchroCloseRecordStreamBySeq(nPDLLHandle, nSeq, nTimeout);
    }
    virtual int32_t CloseRecordStreamByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
    {
        return VORTA_CloseRecordStreamByCameraId(nPDLLHandle, szCameraId, nTimeout);
    }
    virtual int32_t SynchroCloseRecordStreamByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
    {
        return VORTA_SynchroCloseRecordStreamByCameraId(nPDLLHandle, szCameraId, nTimeout);
    }
    // ---- playback: the other opens of record streams, their seek and speed, local files' seqs
    virtual int32_t GetRecordStreamByStreamType(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_RECORDSTREAM_REQ* pReq,
                                                uint32_t nStreamType, VORTA_MEDIA_DATA_CB fnData, void* pUser,
                                                int32_t nReserved, int32_t nTimeout, uint8_t bReserved)
    {
        return VORTA_GetRecordStreamByStreamType(nPDLLHandle, pnSeq, pReq, nStreamType, fnData, pUser, nReserved,
                                                 nTimeout, bReserved);
    }
    virtual int32_t SeekRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, uint64_t nSeekTime, uint64_t nEndTime,
                                          int32_t nTimeout)
    {
        return VORTA_SeekRecordStreamBySeq(nPDLLHandle, nSeq, nSeekTime, nEndTime, nTimeout);
    }
    virtual int32_t SetRecordStreamSpeed(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, int32_t nTimeout)
    {
        return VORTA_SetRecordStreamSpeed(nPDLLHandle, nSeq, nSpeed, nTimeout);
    }
    virtual int32_t MakeSequence(int32_t nPDLLHandle, int32_t* pnSeq) { return VORTA_MakeSequence(nPDLLHandle, pnSeq); }
    virtual int32_t GetRealStream(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALSTREAM_REQ* pReq,
                                  VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
    {
        return VORTA_GetRealStream(nPDLLHandle, pnSeq, pReq, fnData, pUser, nTimeout);
    }
    virtual int32_t GetRealStreamPreview(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALSTREAM_REQ* pReq,
                                         int32_t nPreview, VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
    {
        return VORTA_GetRealStreamPreview(nPDLLHandle, pnSeq, pReq, nPreview, fnData, pUser, nTimeout);
    }
    virtual int32_t CloseRealStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
    {
        return VORTA_CloseRealStreamBySeq(nPDLLHandle, nSeq, nTimeout);
    }

    // ---- talks, broadcasts and calls, and what a talk asks of its device (voice/)
    virtual int32_t GetDevIdByChnId(int32_t nPDLLHandle, const char* szCameraId, char* szDeviceId)
    {
        return VORTA_GetDevIdByChnId(nPDLLHandle, szCameraId, szDeviceId);
    }
    virtual int32_t GetDeviceTypeByDevId(int32_t nPDLLHandle, const char* szDeviceId, int32_t* pnDeviceType)
    {
        return VORTA_GetDeviceTypeByDevId(nPDLLHandle, szDeviceId, pnDeviceType);
    }
    virtual int32_t GetTalkStream(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_TALK_REQ* pReq,
                                  VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
    {
        return VORTA_GetTalkStream(nPDLLHandle, pnSeq, pReq, fnData, pUser, nTimeout);
    }
    virtual int32_t CloseTalkStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
    {
        return VORTA_CloseTalkStreamBySeq(nPDLLHandle, nSeq, nTimeout);
    }
    virtual int32_t CloseTalkStreamByCameralId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
    {
        return VORTA_CloseTalkStreamByCameralId(nPDLLHandle, szCameraId, nTimeout);
    }
    virtual int32_t GetSdkAudioCallbackInfo(int32_t nPDLLHandle, VORTA_AUDIO_SEND_CB* pfnSend, int64_t* pnUser)
    {
        return VORTA_GetSdkAudioCallbackInfo(nPDLLHandle, pfnSend, pnUser);
    }
    virtual int32_t GetAudioSendFunCallBack(int32_t nPDLLHandle, VORTA_AUDIO_SEND_CB* pfnSend, int64_t* pnUser)
    {
        return VORTA_GetAudioSendFunCallBack(nPDLLHandle, pfnSend, pnUser);
    }
    virtual int32_t StartBroadcast(int32_t nPDLLHandle, int32_t* pnSeq, const char* szJson, VORTA_MEDIA_DATA_CB fnData,
                                   void* pUser, int32_t nTimeout)
    {
        return VORTA_StartBroadcast(nPDLLHandle, pnSeq, szJson, fnData, pUser, nTimeout);
    }
    virtual int32_t CloseBroadcastStream(int32_t nPDLLHandle, void* pParam, int32_t nSeq, int32_t nTimeout)
    {
        return VORTA_CloseBroadcastStream(nPDLLHandle, pParam, nSeq, nTimeout);
    }
    virtual int32_t StartCall(int32_t nPDLLHandle, const char* szCameraId, int32_t nCallType, int32_t* pnSeq,
                              VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
    {
        return VORTA_StartCall(nPDLLHandle, szCameraId, nCallType, pnSeq, fnData, pUser, nTimeout);
    }
    virtual int32_t StopCall(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout)
    {
        return VORTA_StopCall(nPDLLHandle, nSeq, pParam, nTimeout);
    }
    virtual int32_t InviteCall(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId, VORTA_MEDIA_DATA_CB fnData,
                               void* pUser, int32_t nTimeout)
    {
        return VORTA_InviteCall(nPDLLHandle, pnSeq, szCameraId, fnData, pUser, nTimeout);
    }
    virtual int32_t ByeCall(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nReason, int32_t nTimeout)
    {
        return VORTA_ByeCall(nPDLLHandle, nSeq, pParam, nReason, nTimeout);
    }
};

// Makes the players of the families. A fake may hand out players on a scripted backend.
class CExtPlayerFactory {
public:
    virtual ~CExtPlayerFactory() = default;
    // A new player on the port, for streams of the provider type; the caller owns it.
    virtual CLumoPlayer* Create(int32_t nPort, int32_t nProviderType) { return new CLumoPlayer(nPort, nProviderType); }
};

// Handed to every service at its construction; the three outlive the services.
struct ExtPlatform {
    CExtCoreSdk& core;
    CExtPlayerFactory& players;
    // The families' clock: every timed step of a service is a timer of this service (the root's,
    // or in a test one on a manual clock).
    CTimerService& timers;
};
