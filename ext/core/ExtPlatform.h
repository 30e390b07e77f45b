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
    virtual int32_t GetRealStream(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALSTREAM_REQ* pReq,
                                  VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
    {
        return VORTA_GetRealStream(nPDLLHandle, pnSeq, pReq, fnData, pUser, nTimeout);
    }
    virtual int32_t CloseRealStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
    {
        return VORTA_CloseRealStreamBySeq(nPDLLHandle, nSeq, nTimeout);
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
