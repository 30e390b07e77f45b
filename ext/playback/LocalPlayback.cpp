// Local file playback: a recording file on disk played by a player of its own, addressed like any
// other stream by (handle, seq) with a seq the core SDK makes.
#include <cstdint>

#include "core/ExtLog.h"
#include "core/PlayerResult.h"
#include "core/ExtVocabulary.h"
#include "LumoPlayer.h"
#include "core/PDLLVortaExt.h"
#include "stream/PlayerCallbacks.h"
#include "playback/PlaybackService.h"
#include "Vorta_Core.h"
#include "VortaVendorType.h"

namespace {

// A plain program stream: the player takes it as the own format.
constexpr uint32_t kFormatOwnAlike = 770;

// The provider type a player of the file is created with; false when the type cannot be told.
bool ProviderTypeOfFile(const char* szFile, int32_t& nProviderType)
{
    // Both start as none, so a lookup that sets neither ends in the refusal below.
    uint32_t nVendor = VVT_NONE, nFormat = VVT_NONE;
    VVT_GetFileVendorType(szFile, &nVendor, &nFormat);
    if (nVendor == VVT_NONE && nFormat == VVT_NONE) return false;
    // A known vendor is the provider type itself. Without one the format decides: 770 gives 1, any
    // other format gives 0.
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
    // Without a key there is nobody to address, so the frame is dropped before both callbacks.
    if (pExt == nullptr || !pExt->KeyOfPort(static_cast<uint32_t>(nPort), key)) return;
    {
        // Held while the callback runs, so StartPlayFile on another thread cannot change the map
        // under the iterator. The block ends before OnPlayerDemux, which keeps the two callback
        // mutexes from nesting.
        nxo::DMutexGuard guard(pExt->m_mtxFileDataCB);
        auto it = pExt->m_mapFileDataCB.find(key);
        // A playback started without a callback still has an entry here, with a null fn.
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
    // The -1 values are what the log shows when the port has no key.
    SeqKey key{-1, -1};
    if (pExt != nullptr) pExt->KeyOfPort(static_cast<uint32_t>(nPort), key);
    OBJ_LOG("OnLocalFileEnd", kLogProgress, "[VORTA_EXT]local file end nPort = %d, nSeq = %d", nPort, key.nSeq);
}

void OnLocalFileTime(int32_t /*nPort*/, int64_t nBegin, int64_t nEnd, void* pUser)
{
    static_cast<CPlaybackService*>(pUser)->OnLocalFileTime(nBegin, nEnd);
}

// The player of a local playback that is registered, or null (under the registry lock).
CLumoPlayer* LocalPlayer(CPDLLVortaExt& ext, int32_t nPDLLHandle, int32_t nSeq, bool& bFound)
{
    // The caller must hold m_mtxSeqToPlayer and keep it for as long as it uses the returned
    // pointer, or a stop could delete the player. bFound tells an unknown stream from a known one
    // without a player; both return null.
    auto it = ext.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    bFound = it != ext.m_mapSeqToPlayer.end();
    if (!bFound || it->second.nPort == kNoPort) return nullptr;
    return it->second.pPlayer;
}

}  // namespace

ExtStatus CPlaybackService::StartPlayFile(int32_t nPDLLHandle, int32_t* pnSeq, const char* szFile, HWND hWnd,
                                          VORTA_FileDataCallback fnData, void* pUser)
{
    const int32_t nMade = m_platform.core.MakeSequence(nPDLLHandle, pnSeq);
    if (nMade != 0) return ExtStatus::Forward(nMade);
    const int32_t nSeq = *pnSeq;
    if (hWnd == nullptr || szFile == nullptr) return {ExtResult::kNoTarget};
    const uint32_t nPort = m_streams.AllocPort();
    if (nPort == kNoPort) return {ExtResult::kNoFreePort};
    int32_t nProviderType = 0;
    // Refused before any player exists; the port goes back so that failures cannot drain the pool.
    if (!ProviderTypeOfFile(szFile, nProviderType)) {
        m_streams.FreePort(nPort);
        return {ExtResult::kUnsupported};
    }
    CLumoPlayer* pPlayer = m_platform.players.Create(static_cast<int32_t>(nPort), nProviderType);
    bool bOk = PlayerSucceeded(pPlayer->openFile(szFile));
    if (!bOk) {
        OBJ_LOG("StartPlayFile", kLogFailure, "[VORTA_EXT]pLumoPlayer->openFile failed filename[%s]", szFile);
    } else {
        pPlayer->SetDemuxCallBack(OnLocalDemux, &m_streams);
        pPlayer->setFileEndCallBack(OnLocalFileEnd, &m_streams);
        OBJ_LOG("StartPlayFile", kLogProgress, "StartPlayFile registerDrawFun ret = %d",
                pPlayer->registerDrawFun(OnPlayerDraw, &m_streams));
        OBJ_LOG("StartPlayFile", kLogProgress, "StartPlayFile SetVisibleDecCallBack ret = %d",
                pPlayer->SetDecCallBackEx(OnPlayerDecode, &m_streams));
        bOk = PlayerSucceeded(pPlayer->play(hWnd));
        if (!bOk) OBJ_LOG("StartPlayFile", kLogFailure, "[VORTA_EXT]pLumoPlayer->play failed hWnd[%p]", (void*)hWnd);
    }
    if (!bOk) {
        delete pPlayer;
        m_streams.FreePort(nPort);
        return {ExtResult::kRefused};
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
        nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
        m_streams.m_mapSeqToPlayer[key] = std::move(info);
    }
    {
        nxo::DMutexGuard guard(m_streams.m_mtxFileDataCB);
        m_streams.m_mapFileDataCB[key] = {fnData, pUser};
    }
    nxo::DMutexGuard guard(m_streams.m_mtxPortMap);
    m_streams.m_mapPortToSeq[nPort] = key;
    return {};
}

void CPlaybackService::OnLocalFileTime(int64_t nBegin, int64_t nEnd)
{
    m_nLocalBeginTime.store(nBegin);
    m_nLocalEndTime.store(nEnd);
    m_evLocalTime.Set();
}

ExtStatus CPlaybackService::GetPlaybackTimeByLocal(const char* szFile, uint64_t* pTimes, int32_t nTimeout)
{
    nxo::DMutexGuard guard(m_mtxLocalTimeQuery);
    int32_t nProviderType = 0;
    if (!ProviderTypeOfFile(szFile, nProviderType)) return {ExtResult::kUnsupported};
    const uint32_t nPort = m_streams.AllocPort();
    if (nPort == kNoPort) return {ExtResult::kNoFreePort};
    m_evLocalTime.Reset();
    CLumoPlayer* pPlayer = m_platform.players.Create(static_cast<int32_t>(nPort), nProviderType);
    pPlayer->SetFileTimeDoneCallBack(::OnLocalFileTime, this);
    ExtStatus result{ExtResult::kRefused};
    if (PlayerSucceeded(pPlayer->openFile(szFile))) {
        result = {ExtResult::kTimedOut};
        if (m_evLocalTime.Wait(nTimeout > 0 ? static_cast<uint32_t>(nTimeout) : 0)) {
            pTimes[0] = static_cast<uint64_t>(m_nLocalBeginTime.load());
            pTimes[1] = static_cast<uint64_t>(m_nLocalEndTime.load());
            result = {};
        }
        pPlayer->closeFile();
    }
    delete pPlayer;
    m_streams.FreePort(nPort);
    return result;
}

ExtStatus CPlaybackService::SeekLocal(int32_t nPDLLHandle, int32_t nSeq, int32_t nPercent)
{
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    bool bFound = false;
    CLumoPlayer* pPlayer = LocalPlayer(m_streams, nPDLLHandle, nSeq, bFound);
    if (pPlayer == nullptr) return {ExtResult::kNoStream};
    if (nPercent < 0 || nPercent > 100) return {ExtResult::kBadArgument};
    return {PlayerSucceeded(pPlayer->setPlayPos(nPercent / 100.0)) ? ExtResult::kOk : ExtResult::kRefused};
}

ExtStatus CPlaybackService::GetFileTotalTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds)
{
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    bool bFound = false;
    CLumoPlayer* pPlayer = LocalPlayer(m_streams, nPDLLHandle, nSeq, bFound);
    if (pPlayer == nullptr) {
        API_LOG("VORTA_GetFileTotalTime", kLogFailure, "[VORTA_EXT]GetFileTotalTime pLumoPlayer = NULL");
        return {ExtResult::kNoStream};
    }
    *pnSeconds = pPlayer->GetFileTime();
    return {*pnSeconds < 1 ? ExtResult::kNoValue : ExtResult::kOk};
}

ExtStatus CPlaybackService::GetFilePlayedTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds)
{
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    bool bFound = false;
    CLumoPlayer* pPlayer = LocalPlayer(m_streams, nPDLLHandle, nSeq, bFound);
    // An unknown stream is a failure, whatever the caller's out value holds.
    if (!bFound) return {ExtResult::kNoStream};
    if (pPlayer == nullptr) {
        API_LOG("VORTA_GetFilePlayedTime", kLogFailure, "[VORTA_EXT]GetFilePlayedTime pLumoPlayer = NULL");
        return {ExtResult::kNoPlayer};
    }
    *pnSeconds = pPlayer->GetPlayedTimeEx() / 1000;
    return {*pnSeconds < 1 ? ExtResult::kNoValue : ExtResult::kOk};
}

ExtStatus CPlaybackService::SetFilePlayedTime(int32_t nPDLLHandle, int32_t nSeq, int32_t nSeconds)
{
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    bool bFound = false;
    CLumoPlayer* pPlayer = LocalPlayer(m_streams, nPDLLHandle, nSeq, bFound);
    if (pPlayer == nullptr) {
        API_LOG("VORTA_SetFilePlayedTime", kLogFailure, "[VORTA_EXT]SetFilePlayedTime pLumoPlayer = NULL");
        return {ExtResult::kNoPlayer};
    }
    // Milliseconds must fit the player's 32-bit played time.
    if (nSeconds < 0 || static_cast<uint32_t>(nSeconds) > UINT32_MAX / 1000) return {ExtResult::kBadArgument};
    return {PlayerSucceeded(pPlayer->SetPlayedTimeEx(static_cast<uint32_t>(nSeconds) * 1000)) ? ExtResult::kOk
                                                                                              : ExtResult::kRefused};
}
