// Local file playback: a recording file on disk played by a player of its own, addressed like any
// other stream by (handle, seq) with a seq the core SDK makes.
#include <cstdint>

#include "core/ExtLog.h"
#include "core/PlayerResult.h"
#include "core/ExtVocabulary.h"
#include "LumoPlayer.h"
#include "core/PDLLVortaExt.h"
#include "live/PlayerCallbacks.h"
#include "Vorta_Core.h"
#include "VortaVendorType.h"

namespace {

constexpr int32_t kNoWindowOrPath = 34;
constexpr int32_t kUnknownFileType = 32;
constexpr int32_t kNoPlayer = 1025;
// A plain program stream: the player takes it as the own format.
constexpr uint32_t kFormatOwnAlike = 770;

// The provider type a player of the file is created with; false when the type cannot be told.
bool ProviderTypeOfFile(const char* szFile, int32_t& nProviderType)
{
    uint32_t nVendor = VVT_NONE, nFormat = VVT_NONE;
    VVT_GetFileVendorType(szFile, &nVendor, &nFormat);
    if (nVendor == VVT_NONE && nFormat == VVT_NONE) return false;
    if (nVendor == VVT_NONE) {
        nProviderType = nFormat == kFormatOwnAlike ? 1 : 0;
    } else {
        nProviderType = static_cast<int32_t>(nVendor);
    }
    return true;
}

// Demultiplexed frames of a local file go to the stream's data callback, then to the process-wide
// demux callback; one callback mutex at a time.
void OnLocalDemux(int32_t nPort, const char* pBuf, int32_t nSize, int32_t nValue1, int32_t nValue2, void* pUser)
{
    // A stop from inside the data callback then deletes the player after this callback returned.
    CPlayerCallbackScope scope(static_cast<uint32_t>(nPort));
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    SeqKey key;
    if (pExt == nullptr || !pExt->KeyOfPort(static_cast<uint32_t>(nPort), key)) return;
    {
        nxo::DMutexGuard guard(pExt->m_mtxFileDataCB);
        auto it = pExt->m_mapFileDataCB.find(key);
        if (it != pExt->m_mapFileDataCB.end() && it->second.fn != nullptr) {
            it->second.fn(key.nPDLLHandle, key.nSeq, reinterpret_cast<const uint8_t*>(pBuf), nSize, nValue1, nValue2,
                          it->second.pUser);
        }
    }
    OnPlayerDemux(nPort, pBuf, nSize, nValue1, nValue2, pUser);
}

// The end of the file shows in the position reports (the played time reaches the file's length).
void OnLocalFileEnd(int32_t nPort, void* pUser)
{
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    SeqKey key{-1, -1};
    if (pExt != nullptr) pExt->KeyOfPort(static_cast<uint32_t>(nPort), key);
    OBJ_LOG("OnLocalFileEnd", kLogProgress, "[VORTA_EXT]local file end nPort = %d, nSeq = %d", nPort, key.nSeq);
}

void OnLocalFileTime(int32_t /*nPort*/, int64_t nBegin, int64_t nEnd, void* pUser)
{
    static_cast<CPDLLVortaExt*>(pUser)->OnLocalFileTime(nBegin, nEnd);
}

// The player of a local playback that is registered, or null (under the registry lock).
CLumoPlayer* LocalPlayer(CPDLLVortaExt& ext, int32_t nPDLLHandle, int32_t nSeq, bool& bFound)
{
    auto it = ext.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    bFound = it != ext.m_mapSeqToPlayer.end();
    if (!bFound || it->second.nPort == kNoPort) return nullptr;
    return it->second.pPlayer;
}

}  // namespace

int CPDLLVortaExt::StartPlayFile(int32_t nPDLLHandle, int32_t nSeq, const char* szFile, HWND hWnd,
                                 VORTA_FileDataCallback fnData, void* pUser)
{
    if (hWnd == nullptr || szFile == nullptr) return kNoWindowOrPath;
    const uint32_t nPort = AllocPort();
    if (nPort == kNoPort) return VORTA_EXT_E_NO_PORT;
    int32_t nProviderType = 0;
    // Refused before any player exists; the port goes back so that failures cannot drain the pool.
    if (!ProviderTypeOfFile(szFile, nProviderType)) {
        FreePort(nPort);
        return kUnknownFileType;
    }
    auto* pPlayer = new CLumoPlayer(static_cast<int32_t>(nPort), nProviderType);
    bool bOk = PlayerSucceeded(pPlayer->openFile(szFile));
    if (!bOk) {
        OBJ_LOG("StartPlayFile", kLogFailure, "[VORTA_EXT]pLumoPlayer->openFile failed filename[%s]", szFile);
    } else {
        pPlayer->SetDemuxCallBack(OnLocalDemux, this);
        pPlayer->setFileEndCallBack(OnLocalFileEnd, this);
        OBJ_LOG("StartPlayFile", kLogProgress, "StartPlayFile registerDrawFun ret = %d",
                pPlayer->registerDrawFun(OnPlayerDraw, this));
        OBJ_LOG("StartPlayFile", kLogProgress, "StartPlayFile SetVisibleDecCallBack ret = %d",
                pPlayer->SetDecCallBackEx(OnPlayerDecode, this));
        bOk = PlayerSucceeded(pPlayer->play(hWnd));
        if (!bOk) OBJ_LOG("StartPlayFile", kLogFailure, "[VORTA_EXT]pLumoPlayer->play failed hWnd[%p]", (void*)hWnd);
    }
    if (!bOk) {
        delete pPlayer;
        FreePort(nPort);
        return VORTA_EXT_E_PLAYER_PARAM;
    }
    const SeqKey key{nPDLLHandle, nSeq};
    {
        PlayInfo info;
        info.nPort = nPort;
        info.hWnd = hWnd;
        info.nSpeed = 8;
        info.bLocal = 1;
        info.pPlayer = pPlayer;
        info.bWaitHeader = 0;
        info.bPlayback = 1;
        info.nSeq = static_cast<uint32_t>(nSeq);
        info.nPlayMode = ToInt(PlayMode::kPlayback);
        nxo::DMutexGuard guard(m_mtxSeqToPlayer);
        m_mapSeqToPlayer[key] = std::move(info);
    }
    {
        nxo::DMutexGuard guard(m_mtxFileDataCB);
        m_mapFileDataCB[key] = {fnData, pUser};
    }
    nxo::DMutexGuard guard(m_mtxPortMap);
    m_mapPortToSeq[nPort] = key;
    return 0;
}

void CPDLLVortaExt::OnLocalFileTime(int64_t nBegin, int64_t nEnd)
{
    m_nLocalBeginTime.store(nBegin);
    m_nLocalEndTime.store(nEnd);
    m_evLocalTime.Set();
}

int CPDLLVortaExt::GetPlaybackTimeByLocal(const char* szFile, uint64_t* pTimes, int32_t nTimeout)
{
    if (szFile == nullptr || pTimes == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(m_mtxLocalTimeQuery);
    int32_t nProviderType = 0;
    if (!ProviderTypeOfFile(szFile, nProviderType)) return kUnknownFileType;
    const uint32_t nPort = AllocPort();
    if (nPort == kNoPort) return VORTA_EXT_E_NO_PORT;
    m_evLocalTime.Reset();
    auto* pPlayer = new CLumoPlayer(static_cast<int32_t>(nPort), nProviderType);
    pPlayer->SetFileTimeDoneCallBack(::OnLocalFileTime, this);
    int nRet = VORTA_EXT_E_PLAYER_PARAM;
    if (PlayerSucceeded(pPlayer->openFile(szFile))) {
        nRet = -1;
        if (m_evLocalTime.Wait(nTimeout > 0 ? static_cast<uint32_t>(nTimeout) : 0)) {
            pTimes[0] = static_cast<uint64_t>(m_nLocalBeginTime.load());
            pTimes[1] = static_cast<uint64_t>(m_nLocalEndTime.load());
            nRet = 0;
        }
        pPlayer->closeFile();
    }
    delete pPlayer;
    FreePort(nPort);
    return nRet;
}

extern "C" {

int32_t VORTA_StartPlaybackByLocal(int32_t nPDLLHandle, int32_t* pnSeq, const char* szFile, HWND hWnd)
{
    return VORTA_StartPlaybackByLocalWithCallback(nPDLLHandle, pnSeq, szFile, hWnd, nullptr, nullptr);
}

int32_t VORTA_StartPlaybackByLocalWithCallback(int32_t nPDLLHandle, int32_t* pnSeq, const char* szFile, HWND hWnd,
                                               VORTA_FileDataCallback fnData, void* pUser)
{
    if (pnSeq == nullptr) return VORTA_EXT_E_NULL_ARG;
    const int32_t nRet = VORTA_MakeSequence(nPDLLHandle, pnSeq);
    if (nRet != 0) return nRet;
    return VortaDllExt.StartPlayFile(nPDLLHandle, *pnSeq, szFile, hWnd, fnData, pUser);
}

int32_t VORTA_SeekLocalPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nPercent)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    bool bFound = false;
    CLumoPlayer* pPlayer = LocalPlayer(VortaDllExt, nPDLLHandle, nSeq, bFound);
    if (pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
    if (nPercent < 0 || nPercent > 100) return VORTA_EXT_E_PLAYER_PARAM;
    return ResultOfPlayer(pPlayer->setPlayPos(nPercent / 100.0), VORTA_EXT_E_PLAYER_PARAM);
}

int32_t VORTA_GetFileTotalTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds)
{
    if (pnSeconds == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    bool bFound = false;
    CLumoPlayer* pPlayer = LocalPlayer(VortaDllExt, nPDLLHandle, nSeq, bFound);
    if (pPlayer == nullptr) {
        API_LOG("VORTA_GetFileTotalTime", kLogFailure, "[VORTA_EXT]GetFileTotalTime pLumoPlayer = NULL");
        return VORTA_EXT_E_NO_STREAM;
    }
    *pnSeconds = pPlayer->GetFileTime();
    return *pnSeconds < 1 ? -1 : 0;
}

int32_t VORTA_GetFilePlayedTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds)
{
    if (pnSeconds == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    bool bFound = false;
    CLumoPlayer* pPlayer = LocalPlayer(VortaDllExt, nPDLLHandle, nSeq, bFound);
    // An unknown stream is a failure, whatever the caller's out value holds.
    if (!bFound) return VORTA_EXT_E_NO_STREAM;
    if (pPlayer == nullptr) {
        API_LOG("VORTA_GetFilePlayedTime", kLogFailure, "[VORTA_EXT]GetFilePlayedTime pLumoPlayer = NULL");
        return kNoPlayer;
    }
    *pnSeconds = pPlayer->GetPlayedTimeEx() / 1000;
    return *pnSeconds < 1 ? -1 : 0;
}

int32_t VORTA_SetFilePlayedTime(int32_t nPDLLHandle, int32_t nSeq, int32_t nSeconds)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    bool bFound = false;
    CLumoPlayer* pPlayer = LocalPlayer(VortaDllExt, nPDLLHandle, nSeq, bFound);
    if (pPlayer == nullptr) {
        API_LOG("VORTA_SetFilePlayedTime", kLogFailure, "[VORTA_EXT]SetFilePlayedTime pLumoPlayer = NULL");
        return -1;
    }
    // Milliseconds must fit the player's 32-bit played time.
    if (nSeconds < 0 || static_cast<uint32_t>(nSeconds) > UINT32_MAX / 1000) return VORTA_EXT_E_PLAYER_PARAM;
    return ResultOfPlayer(pPlayer->SetPlayedTimeEx(static_cast<uint32_t>(nSeconds) * 1000), VORTA_EXT_E_PLAYER_PARAM);
}

int32_t VORTA_GetPlaybackTimeByLocal(int32_t /*nPDLLHandle*/, const char* szFile, uint64_t /*nReserved1*/,
                                     uint64_t /*nReserved2*/, uint64_t* pTimes, int32_t nTimeout)
{
    return VortaDllExt.GetPlaybackTimeByLocal(szFile, pTimes, nTimeout);
}

int32_t VORTA_IsLocalPlay(int32_t nPDLLHandle, int32_t nSeq, uint8_t* pbLocal)
{
    if (pbLocal == nullptr) return VORTA_EXT_E_NULL_ARG;
    *pbLocal = VortaDllExt.IsLocal(nPDLLHandle, nSeq) ? 1 : 0;
    return 0;
}

}  // extern "C"
