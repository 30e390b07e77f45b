// Player controls: each export finds the stream's record and calls its player under the play
// registry mutex (the player calls made here never wait for the player's threads). The picture
// size and the picture capture, which may decode and encode a picture, work on a leased player
// outside that mutex instead, so that they do not stall the media path of every stream.
#include <cstdio>
#include <ctime>
#include <new>
#include <optional>
#include <vector>

#include "core/ExtLog.h"
#include "core/PlayerResult.h"
#include "LumoPlayer.h"
#include "core/PDLLVortaExt.h"
#include "live/PlayerCallbacks.h"

namespace {

// The record of a stream; the caller holds the play registry mutex. With bNeedPort a record
// without a player port counts as missing.
PlayInfo* FindRecord(CPDLLVortaExt& ext, int32_t nPDLLHandle, int32_t nSeq, bool bNeedPort = false)
{
    auto it = ext.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == ext.m_mapSeqToPlayer.end()) return nullptr;
    if (bNeedPort && it->second.nPort == kNoPort) return nullptr;
    return &it->second;
}

// The player of a stream that must have a port, or null (1017 for the caller).
CLumoPlayer* FindPlayerWithPort(CPDLLVortaExt& ext, int32_t nPDLLHandle, int32_t nSeq)
{
    PlayInfo* pInfo = FindRecord(ext, nPDLLHandle, nSeq, true);
    return pInfo != nullptr ? pInfo->pPlayer : nullptr;
}

// The player of a stream for the controls that answer -1 when the stream or its player is
// missing; a stream without a player logs szNoPlayer under szFunc. The caller holds the registry mutex.
CLumoPlayer* FindPlayerOrLog(CPDLLVortaExt& ext, int32_t nPDLLHandle, int32_t nSeq, const char* szFunc,
                             const char* szNoPlayer)
{
    PlayInfo* pInfo = FindRecord(ext, nPDLLHandle, nSeq);
    if (pInfo == nullptr) return nullptr;
    if (pInfo->pPlayer == nullptr) VORTA_LOG("PDLLVortaExt", szFunc, kLogFailure, "%s", szNoPlayer);
    return pInfo->pPlayer;
}

}  // namespace

int CPDLLVortaExt::OpenAudio(int32_t nPDLLHandle, int32_t nSeq, bool bOpen, bool bShare)
{
    const char* szFunc = bShare ? "CPDLLVortaExt::OpenAudioShare" : "CPDLLVortaExt::OpenAudio";
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    const char* szNoPlayer =
        bShare
            ? (bOpen ? "[VORTA_EXT]openSoundShare pLumoPlayer = NULL" : "[VORTA_EXT]closeSoundShare pLumoPlayer = NULL")
            : (bOpen ? "[VORTA_EXT]openSound pLumoPlayer = NULL" : "[VORTA_EXT]closeSound pLumoPlayer = NULL");
    CLumoPlayer* p = FindPlayerOrLog(*this, nPDLLHandle, nSeq, szFunc, szNoPlayer);
    if (p == nullptr) return -1;
    const int32_t nRet =
        bShare ? (bOpen ? p->openSoundShare() : p->closeSoundShare()) : (bOpen ? p->openSound() : p->closeSound());
    return ResultOfPlayer(nRet, -1);
}

int CPDLLVortaExt::GetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnVolume)
{
    if (pnVolume == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerOrLog(*this, nPDLLHandle, nSeq, "CPDLLVortaExt::GetVolume",
                                           "[VORTA_EXT]getVolume pLumoPlayer = NULL");
    if (pPlayer == nullptr) return -1;
    *pnVolume = pPlayer->getVolume();
    return 0;
}

int CPDLLVortaExt::SetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t nVolume)
{
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerOrLog(*this, nPDLLHandle, nSeq, "CPDLLVortaExt::SetVolume",
                                           "[VORTA_EXT]setVolume() pLumoPlayer = NULL");
    if (pPlayer == nullptr) return -1;
    const int32_t nRet = pPlayer->setVolume(static_cast<uint16_t>(nVolume & 0xFFFF));
    if (!PlayerSucceeded(nRet)) {
        OBJ_LOG("SetVolume", kLogFailure, "[VORTA_EXT]setVolume() failed nRet = %d", nRet);
        return -1;
    }
    return 0;
}

int CPDLLVortaExt::SetAudioChannel(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t bEnable)
{
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    PlayInfo* pInfo = FindRecord(*this, nPDLLHandle, nSeq);
    if (pInfo == nullptr || pInfo->pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
    return ResultOfPlayer(pInfo->pPlayer->ChooseAudio(nChannel, bEnable), VORTA_EXT_E_PLAYER_PARAM);
}

int CPDLLVortaExt::GetAudioChannelState(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t* pbEnabled)
{
    if (pbEnabled == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    PlayInfo* pInfo = FindRecord(*this, nPDLLHandle, nSeq);
    if (pInfo == nullptr || pInfo->pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
    int32_t nState = 0;
    if (!PlayerSucceeded(pInfo->pPlayer->GetAudioChooseState(nChannel, &nState))) return VORTA_EXT_E_PLAYER_PARAM;
    *pbEnabled = nState != 0 ? 1 : 0;
    return 0;
}

int CPDLLVortaExt::GetAudioChannels(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnChannels)
{
    if (pnChannels == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    PlayInfo* pInfo = FindRecord(*this, nPDLLHandle, nSeq);
    if (pInfo == nullptr || pInfo->pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
    return ResultOfPlayer(pInfo->pPlayer->GetAudioChannels(pnChannels), VORTA_EXT_E_PLAYER_PARAM);
}

int CPDLLVortaExt::PicCapture(int32_t nPDLLHandle, int32_t nSeq, int32_t nFormat, const char* szPath)
{
    if (szPath == nullptr) return VORTA_EXT_E_NULL_ARG;
    std::vector<uint8_t> buffer;
    uint32_t nPicLen = 0;
    try {
        CLumoPlayer* pPlayer;
        std::optional<CPlayerLease> lease;  // a stop meanwhile deletes the player only once it is back
        {
            nxo::DMutexGuard guard(m_mtxSeqToPlayer);
            pPlayer = FindPlayerWithPort(*this, nPDLLHandle, nSeq);
            if (pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
            lease.emplace(m_playerLifetime, pPlayer);
        }
        int32_t nWidth = 0;
        int32_t nHeight = 0;
        if (!PlayerSucceeded(pPlayer->getPictureSize(&nWidth, &nHeight)) || nWidth <= 0 || nHeight <= 0)
            return VORTA_EXT_E_PICTURE;
        const uint64_t nPixels = static_cast<uint64_t>(nWidth) * static_cast<uint64_t>(nHeight);
        const uint64_t nSize = nFormat != 0 ? nPixels * 3 / 2 : nPixels * 4 + 54;
        if (nSize > UINT32_MAX) return VORTA_EXT_E_PICTURE;
        buffer.resize(nSize);
        if (!PlayerSucceeded(pPlayer->getPic(buffer.data(), static_cast<uint32_t>(nSize), &nPicLen, nFormat))) {
            return VORTA_EXT_E_PICTURE;
        }
        if (nPicLen > nSize) nPicLen = static_cast<uint32_t>(nSize);
    } catch (const std::bad_alloc&) {
        // A picture size taken from stream data may ask for more memory than there is.
        return VORTA_EXT_E_PICTURE;
    }
    FILE* f = std::fopen(szPath, "wb");
    if (f == nullptr) return VORTA_EXT_E_FILE_CREATE;
    const size_t nWritten = std::fwrite(buffer.data(), 1, nPicLen, f);
    const bool bClosed = std::fclose(f) == 0;
    return nWritten == nPicLen && bClosed ? 0 : VORTA_EXT_E_FILE_CREATE;
}

int CPDLLVortaExt::GetFrameTime(int32_t nPDLLHandle, int32_t nSeq, int64_t* pnTime)
{
    if (pnTime == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerWithPort(*this, nPDLLHandle, nSeq);
    if (pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
    int32_t v[6] = {0, 0, 0, 0, 0, 0};
    int32_t nOutLen = 0;
    if (!PlayerSucceeded(pPlayer->queryPlayInfo(1, v, sizeof v, &nOutLen))) {
        OBJ_LOG("GetFrameTime", kLogFailure, "VORTA_GetFrameTime  pLumoPlayer->queryPlayInfo failed!");
        return -1;
    }
    std::tm t{};
    t.tm_year = v[0] - 1900;
    t.tm_mon = v[1] - 1;
    t.tm_mday = v[2];
    t.tm_hour = v[3];
    t.tm_min = v[4];
    t.tm_sec = v[5];
    t.tm_isdst = 0;
    *pnTime = static_cast<int64_t>(std::mktime(&t));
    return 0;
}

int CPDLLVortaExt::GetPlayPos(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnPos)
{
    if (pnPos == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerWithPort(*this, nPDLLHandle, nSeq);
    if (pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
    *pnPos = static_cast<int32_t>(pPlayer->getPlayPos() * 100);
    return 0;
}

int CPDLLVortaExt::GetColor(int32_t nPDLLHandle, int32_t nSeq, int32_t* pColor)
{
    if (pColor == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerWithPort(*this, nPDLLHandle, nSeq);
    if (pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
    return ResultOfPlayer(pPlayer->getColor(0, &pColor[0], &pColor[1], &pColor[2], &pColor[3]),
                          VORTA_EXT_E_COLOR_RECORD);
}

int CPDLLVortaExt::AdjustColor(int32_t nPDLLHandle, int32_t nSeq, const int32_t* pColor)
{
    if (pColor == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerWithPort(*this, nPDLLHandle, nSeq);
    if (pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
    return ResultOfPlayer(pPlayer->setColor(0, pColor[0], pColor[1], pColor[2], pColor[3]), VORTA_EXT_E_COLOR_RECORD);
}

int CPDLLVortaExt::PlayOneByOne(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerWithPort(*this, nPDLLHandle, nSeq);
    if (pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
    return ResultOfPlayer(pPlayer->playOneByOne(), VORTA_EXT_E_STEP_PLAY);
}

int CPDLLVortaExt::PlayOneByOneBack(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    PlayInfo* pInfo = FindRecord(*this, nPDLLHandle, nSeq, true);
    if (pInfo == nullptr || pInfo->pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
    if (PlayerSucceeded(pInfo->pPlayer->playOneByOneBack())) return 0;
    // Remote data that already arrive in backward order: the next picture back is the next one fed.
    if (!pInfo->bLocal && pInfo->nDirection == 1 && PlayerSucceeded(pInfo->pPlayer->playOneByOne())) return 0;
    return VORTA_EXT_E_STEP_PLAY;
}

int CPDLLVortaExt::Play(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    PlayInfo* pInfo = FindRecord(*this, nPDLLHandle, nSeq, true);
    if (pInfo == nullptr || pInfo->pPlayer == nullptr || pInfo->hWnd == nullptr) return VORTA_EXT_E_NO_STREAM;
    return ResultOfPlayer(pInfo->pPlayer->play(pInfo->hWnd), VORTA_EXT_E_STEP_PLAY);
}

int CPDLLVortaExt::GetPictureSize(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnWidth, int32_t* pnHeight)
{
    if (pnWidth == nullptr || pnHeight == nullptr) return VORTA_EXT_E_NULL_ARG;
    CLumoPlayer* pPlayer;
    std::optional<CPlayerLease> lease;
    try {
        nxo::DMutexGuard guard(m_mtxSeqToPlayer);
        pPlayer = FindPlayerOrLog(*this, nPDLLHandle, nSeq, "CPDLLVortaExt::GetPictureSize",
                                  "[VORTA_EXT]GetPictureSize pLumoPlayer = NULL");
        if (pPlayer == nullptr) return -1;
        lease.emplace(m_playerLifetime, pPlayer);
    } catch (const std::bad_alloc&) {
        return VORTA_EXT_E_PLAYER_PARAM;
    }
    if (!PlayerSucceeded(pPlayer->getPictureSize(pnWidth, pnHeight))) {
        OBJ_LOG("GetPictureSize", kLogFailure, "[VORTA_EXT]pLumoPlayer->getPictureSizefailed");
        return VORTA_EXT_E_PLAYER_PARAM;
    }
    return 0;
}

int CPDLLVortaExt::GetRealFrameBitRate(int32_t nPDLLHandle, int32_t nSeq, double* pdBitRate)
{
    if (pdBitRate == nullptr) return VORTA_EXT_E_NULL_ARG;
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerOrLog(*this, nPDLLHandle, nSeq, "CPDLLVortaExt::GetRealFrameBitRate",
                                           "[VORTA_EXT]GetRealFrameBitRate pLumoPlayer = NULL");
    if (pPlayer == nullptr) return -1;
    if (!PlayerSucceeded(pPlayer->GetRealFrameBitRate(pdBitRate))) {
        OBJ_LOG("GetRealFrameBitRate", kLogFailure, "[VORTA_EXT]pLumoPlayer->GetRealFrameBitRate failed");
        return VORTA_EXT_E_PLAYER_PARAM;
    }
    return 0;
}

int CPDLLVortaExt::SetDisplayRegion(int32_t nPDLLHandle, int32_t nSeq, int32_t nRegion, int32_t nLeft, int32_t nTop,
                                    int32_t nRight, int32_t nBottom, HWND hWnd, uint8_t bEnable)
{
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerOrLog(*this, nPDLLHandle, nSeq, "CPDLLVortaExt::SetDisplayRegion",
                                           "[VORTA_EXT]setDisplayRegion pLumoPlayer = NULL");
    if (pPlayer == nullptr) return -1;
    const LUMORECT rect{nLeft, nTop, nRight, nBottom};
    if (!PlayerSucceeded(pPlayer->setDisplayRegion(nRegion, &rect, hWnd, bEnable))) {
        OBJ_LOG("SetDisplayRegion", kLogFailure, "[VORTA_EXT]setDisplayRegion failed");
        return VORTA_EXT_E_PLAYER_PARAM;
    }
    return 0;
}

extern "C" {

int32_t VORTA_OpenAudio(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen)
{
    return VortaDllExt.OpenAudio(nPDLLHandle, nSeq, bOpen != 0, false);
}
int32_t VORTA_OpenAudioShare(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen)
{
    return VortaDllExt.OpenAudio(nPDLLHandle, nSeq, bOpen != 0, true);
}
int32_t VORTA_GetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnVolume)
{
    return VortaDllExt.GetVolume(nPDLLHandle, nSeq, pnVolume);
}
int32_t VORTA_SetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t nVolume)
{
    return VortaDllExt.SetVolume(nPDLLHandle, nSeq, nVolume);
}
int32_t VORTA_SetAudioChannel(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t bEnable)
{
    return VortaDllExt.SetAudioChannel(nPDLLHandle, nSeq, nChannel, bEnable);
}
int32_t VORTA_GetAudioChannelState(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t* pbEnabled)
{
    return VortaDllExt.GetAudioChannelState(nPDLLHandle, nSeq, nChannel, pbEnabled);
}
int32_t VORTA_GetAudioChannels(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnChannels)
{
    return VortaDllExt.GetAudioChannels(nPDLLHandle, nSeq, pnChannels);
}
int32_t VORTA_PicCapture(int32_t nPDLLHandle, int32_t nSeq, int32_t nFormat, const char* szPath)
{
    return VortaDllExt.PicCapture(nPDLLHandle, nSeq, nFormat, szPath);
}
int32_t VORTA_GetFrameTime(int32_t nPDLLHandle, int32_t nSeq, int64_t* pnTime)
{
    return VortaDllExt.GetFrameTime(nPDLLHandle, nSeq, pnTime);
}
int32_t VORTA_GetPlayPos(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnPos)
{
    return VortaDllExt.GetPlayPos(nPDLLHandle, nSeq, pnPos);
}
int32_t VORTA_GetColor(int32_t nPDLLHandle, int32_t nSeq, int32_t* pColor)
{
    return VortaDllExt.GetColor(nPDLLHandle, nSeq, pColor);
}
int32_t VORTA_AdjustColor(int32_t nPDLLHandle, int32_t nSeq, const int32_t* pColor)
{
    return VortaDllExt.AdjustColor(nPDLLHandle, nSeq, pColor);
}
int32_t VORTA_PlayOneByOne(int32_t nPDLLHandle, int32_t nSeq)
{
    return VortaDllExt.PlayOneByOne(nPDLLHandle, nSeq);
}
int32_t VORTA_PlayOneByOneBack(int32_t nPDLLHandle, int32_t nSeq)
{
    return VortaDllExt.PlayOneByOneBack(nPDLLHandle, nSeq);
}
int32_t VORTA_Play(int32_t nPDLLHandle, int32_t nSeq)
{
    return VortaDllExt.Play(nPDLLHandle, nSeq);
}
int32_t VORTA_GetPictureSize(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnWidth, int32_t* pnHeight)
{
    return VortaDllExt.GetPictureSize(nPDLLHandle, nSeq, pnWidth, pnHeight);
}
int32_t VORTA_GetRealFrameBitRate(int32_t nPDLLHandle, int32_t nSeq, double* pdBitRate)
{
    return VortaDllExt.GetRealFrameBitRate(nPDLLHandle, nSeq, pdBitRate);
}
int32_t VORTA_SetDisplayRegion(int32_t nPDLLHandle, int32_t nSeq, int32_t nRegion, int32_t nLeft, int32_t nTop,
                               int32_t nRight, int32_t nBottom, HWND hWnd, uint8_t bEnable)
{
    return VortaDllExt.SetDisplayRegion(nPDLLHandle, nSeq, nRegion, nLeft, nTop, nRight, nBottom, hWnd, bEnable);
}

int32_t VORTA_RegisterDrawFun(int32_t nPDLLHandle, int32_t nSeq, VORTA_DrawCallback fnDraw, void* pUser)
{
    return SetStreamCallback(VortaDllExt.m_mtxDrawCB, VortaDllExt.m_mapDrawCB, SeqKey{nPDLLHandle, nSeq}, fnDraw,
                             pUser);
}

int32_t VORTA_SetDecCallback(int32_t nPDLLHandle, int32_t nSeq, VORTA_DecodeCallback fnDecode, void* pUser)
{
    return SetStreamCallback(VortaDllExt.m_mtxDecodeCB, VortaDllExt.m_mapDecodeCB, SeqKey{nPDLLHandle, nSeq}, fnDecode,
                             pUser);
}

int32_t VORTA_SetVORTADemuxDecCallback(int32_t /*nPDLLHandle*/, VORTA_DemuxCallback fnDemux, void* pUser)
{
    VortaDllExt.m_cbDemux.Set(fnDemux, pUser);
    return 0;
}

}  // extern "C"
