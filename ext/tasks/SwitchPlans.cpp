// Switch plans are kept by the platform: each export passes its arguments to the core SDK unchanged.
#include "Vorta_Core.h"
#include "Vorta_Ext.h"

extern "C" {

// The list arrives as void*, and the static_cast checks nothing: the caller must really pass a
// VORTA_SWITCH_LIST. A null stays null, and the core refuses it with VORTA_ERR_PARAM.
int32_t VORTA_QuerySwitchList(int32_t nPDLLHandle, void* pList, int32_t nTimeout)
{
    return QuerySwitchList(nPDLLHandle, static_cast<VORTA_SWITCH_LIST*>(pList), nTimeout);
}

// Unlike the other exports here, this one has no timeout to pass on.
int32_t VORTA_QuerySwitchInfo(int32_t nPDLLHandle, int32_t nSwitchId, void* pInfo)
{
    return QuerySwitchInfo(nPDLLHandle, nSwitchId, static_cast<VORTA_SWITCH_INFO*>(pInfo));
}

int32_t VORTA_ModifySwitch(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName, const char* szCameraIds,
                           const char* szMonitorId, int32_t nTimeout)
{
    return ModifySwitch(nPDLLHandle, nSwitchId, szName, szCameraIds, szMonitorId, nTimeout);
}

// The compiler would not notice swapped neighbours of one type, such as szCameraIds and
// szMonitorId, so keep the order when editing.
int32_t VORTA_ModifySwitchEx(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName, int32_t nInterval,
                             const char* szCameraIds, const char* szMonitorId, int32_t nTimeout)
{
    return ModifySwitchEx(nPDLLHandle, nSwitchId, szName, nInterval, szCameraIds, szMonitorId, nTimeout);
}

// pnSwitchId goes on unchecked; the core answers a null one with VORTA_ERR_PARAM.
int32_t VORTA_AddSwitch(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName, const char* szCameraIds,
                        const char* szMonitorId, int32_t nTimeout)
{
    return AddSwitch(nPDLLHandle, pnSwitchId, szName, szCameraIds, szMonitorId, nTimeout);
}

int32_t VORTA_AddSwitchEx(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName, int32_t nInterval,
                          const char* szCameraIds, const char* szMonitorId, int32_t nTimeout)
{
    return AddSwitchEx(nPDLLHandle, pnSwitchId, szName, nInterval, szCameraIds, szMonitorId, nTimeout);
}

// Deleting the same id twice gives VORTA_ERR_NO_SWITCH from the core the second time.
int32_t VORTA_DelSwitch(int32_t nPDLLHandle, int32_t nSwitchId, int32_t nTimeout)
{
    return DelSwitch(nPDLLHandle, nSwitchId, nTimeout);
}

}  // extern "C"
