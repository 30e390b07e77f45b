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
#include "core/PDLLVortaExt.h"
#include "core/PlayerResult.h"
#include "live/LiveService.h"
#include "LumoPlayer.h"

namespace {

// The record of a stream; the caller holds the play registry mutex. With bNeedPort a record
// without a player port counts as missing.
PlayInfo* FindRecord(CPDLLVortaExt& ext, int32_t nPDLLHandle, int32_t nSeq, bool bNeedPort = false)
{
    auto it = ext.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == ext.m_mapSeqToPlayer.end()) return nullptr;
    if (bNeedPort && it->second.nPort == kNoPort) return nullptr;
    // Points into the map, so it must not be used once the caller has released the mutex.
    return &it->second;
}

// The player of a stream that must have a port, or null (kNoStream for the caller).
CLumoPlayer* FindPlayerWithPort(CPDLLVortaExt& ext, int32_t nPDLLHandle, int32_t nSeq)
{
    PlayInfo* pInfo = FindRecord(ext, nPDLLHandle, nSeq, true);
    // A record can have a port and still no player, since OpenPlayer creates it only on the first
    // frame. The caller sees the same null for no stream, no port and no player yet.
    return pInfo != nullptr ? pInfo->pPlayer : nullptr;
}

// The player of a stream, or null; a stream without a player logs szNoPlayer under szFunc. The caller holds the
// registry mutex.
CLumoPlayer* FindPlayerOrLog(CPDLLVortaExt& ext, int32_t nPDLLHandle, int32_t nSeq, const char* szFunc,
                             const char* szNoPlayer)
{
    PlayInfo* pInfo = FindRecord(ext, nPDLLHandle, nSeq);
    // An unknown stream returns without a log line, so the log tells the two cases behind the
    // callers' -1 apart.
    if (pInfo == nullptr) return nullptr;
    if (pInfo->pPlayer == nullptr) VORTA_LOG("PDLLVortaExt", szFunc, kLogFailure, "%s", szNoPlayer);
    return pInfo->pPlayer;
}

}  // namespace

ExtResult CLiveService::OpenAudio(int32_t nPDLLHandle, int32_t nSeq, bool bOpen, bool bShare)
{
    const char* szFunc = bShare ? "CPDLLVortaExt::OpenAudioShare" : "CPDLLVortaExt::OpenAudio";
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    const char* szNoPlayer =
        bShare
            ? (bOpen ? "[VORTA_EXT]openSoundShare pLumoPlayer = NULL" : "[VORTA_EXT]closeSoundShare pLumoPlayer = NULL")
            : (bOpen ? "[VORTA_EXT]openSound pLumoPlayer = NULL" : "[VORTA_EXT]closeSound pLumoPlayer = NULL");
    CLumoPlayer* p = FindPlayerOrLog(VortaDllExt, nPDLLHandle, nSeq, szFunc, szNoPlayer);
    if (p == nullptr) return ExtResult::kNoStream;
    const int32_t nRet =
        bShare ? (bOpen ? p->openSoundShare() : p->closeSoundShare()) : (bOpen ? p->openSound() : p->closeSound());
    return PlayerSucceeded(nRet) ? ExtResult::kOk : ExtResult::kRefused;
}

ExtResult CLiveService::GetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnVolume)
{
    if (pnVolume == nullptr) return ExtResult::kBadArgument;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerOrLog(VortaDllExt, nPDLLHandle, nSeq, "CPDLLVortaExt::GetVolume",
                                           "[VORTA_EXT]getVolume pLumoPlayer = NULL");
    if (pPlayer == nullptr) return ExtResult::kNoStream;
    *pnVolume = pPlayer->getVolume();
    return ExtResult::kOk;
}

ExtResult CLiveService::SetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t nVolume)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerOrLog(VortaDllExt, nPDLLHandle, nSeq, "CPDLLVortaExt::SetVolume",
                                           "[VORTA_EXT]setVolume() pLumoPlayer = NULL");
    if (pPlayer == nullptr) return ExtResult::kNoStream;
    const int32_t nRet = pPlayer->setVolume(static_cast<uint16_t>(nVolume & 0xFFFF));
    if (!PlayerSucceeded(nRet)) {
        OBJ_LOG("SetVolume", kLogFailure, "[VORTA_EXT]setVolume() failed nRet = %d", nRet);
        return ExtResult::kRefused;
    }
    return ExtResult::kOk;
}

ExtResult CLiveService::SetAudioChannel(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t bEnable)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    PlayInfo* pInfo = FindRecord(VortaDllExt, nPDLLHandle, nSeq);
    if (pInfo == nullptr || pInfo->pPlayer == nullptr) return ExtResult::kNoStream;
    return PlayerSucceeded(pInfo->pPlayer->ChooseAudio(nChannel, bEnable)) ? ExtResult::kOk : ExtResult::kRefused;
}

ExtResult CLiveService::GetAudioChannelState(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t* pbEnabled)
{
    if (pbEnabled == nullptr) return ExtResult::kBadArgument;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    PlayInfo* pInfo = FindRecord(VortaDllExt, nPDLLHandle, nSeq);
    if (pInfo == nullptr || pInfo->pPlayer == nullptr) return ExtResult::kNoStream;
    int32_t nState = 0;
    if (!PlayerSucceeded(pInfo->pPlayer->GetAudioChooseState(nChannel, &nState))) return ExtResult::kRefused;
    *pbEnabled = nState != 0 ? 1 : 0;
    return ExtResult::kOk;
}

ExtResult CLiveService::GetAudioChannels(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnChannels)
{
    if (pnChannels == nullptr) return ExtResult::kBadArgument;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    PlayInfo* pInfo = FindRecord(VortaDllExt, nPDLLHandle, nSeq);
    if (pInfo == nullptr || pInfo->pPlayer == nullptr) return ExtResult::kNoStream;
    return PlayerSucceeded(pInfo->pPlayer->GetAudioChannels(pnChannels)) ? ExtResult::kOk : ExtResult::kRefused;
}

ExtResult CLiveService::PicCapture(int32_t nPDLLHandle, int32_t nSeq, int32_t nFormat, const char* szPath)
{
    if (szPath == nullptr) return ExtResult::kBadArgument;
    std::vector<uint8_t> buffer;
    uint32_t nPicLen = 0;
    try {
        CLumoPlayer* pPlayer;
        std::optional<CPlayerLease> lease;  // a stop meanwhile deletes the player only once it is back
        {
            nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
            pPlayer = FindPlayerWithPort(VortaDllExt, nPDLLHandle, nSeq);
            if (pPlayer == nullptr) return ExtResult::kNoStream;
            lease.emplace(VortaDllExt.m_playerLifetime, pPlayer);
        }
        int32_t nWidth = 0;
        int32_t nHeight = 0;
        if (!PlayerSucceeded(pPlayer->getPictureSize(&nWidth, &nHeight)) || nWidth <= 0 || nHeight <= 0)
            return ExtResult::kRefused;
        const uint64_t nPixels = static_cast<uint64_t>(nWidth) * static_cast<uint64_t>(nHeight);
        const uint64_t nSize = nFormat != 0 ? nPixels * 3 / 2 : nPixels * 4 + 54;
        if (nSize > UINT32_MAX) return ExtResult::kRefused;
        buffer.resize(nSize);
        if (!PlayerSucceeded(pPlayer->getPic(buffer.data(), static_cast<uint32_t>(nSize), &nPicLen, nFormat))) {
            return ExtResult::kRefused;
        }
        if (nPicLen > nSize) nPicLen = static_cast<uint32_t>(nSize);
    } catch (const std::bad_alloc&) {
        // A picture size taken from stream data may ask for more memory than there is.
        return ExtResult::kRefused;
    }
    FILE* f = std::fopen(szPath, "wb");
    if (f == nullptr) return ExtResult::kFileNotCreated;
    const size_t nWritten = std::fwrite(buffer.data(), 1, nPicLen, f);
    const bool bClosed = std::fclose(f) == 0;
    return nWritten == nPicLen && bClosed ? ExtResult::kOk : ExtResult::kFileNotCreated;
}

ExtResult CLiveService::GetFrameTime(int32_t nPDLLHandle, int32_t nSeq, int64_t* pnTime)
{
    if (pnTime == nullptr) return ExtResult::kBadArgument;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerWithPort(VortaDllExt, nPDLLHandle, nSeq);
    if (pPlayer == nullptr) return ExtResult::kNoStream;
    int32_t v[6] = {0, 0, 0, 0, 0, 0};
    int32_t nOutLen = 0;
    if (!PlayerSucceeded(pPlayer->queryPlayInfo(1, v, sizeof v, &nOutLen))) {
        OBJ_LOG("GetFrameTime", kLogFailure, "VORTA_GetFrameTime  pLumoPlayer->queryPlayInfo failed!");
        return ExtResult::kRefused;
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
    return ExtResult::kOk;
}

ExtResult CLiveService::GetPlayPos(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnPos)
{
    if (pnPos == nullptr) return ExtResult::kBadArgument;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerWithPort(VortaDllExt, nPDLLHandle, nSeq);
    if (pPlayer == nullptr) return ExtResult::kNoStream;
    *pnPos = static_cast<int32_t>(pPlayer->getPlayPos() * 100);
    return ExtResult::kOk;
}

ExtResult CLiveService::GetColor(int32_t nPDLLHandle, int32_t nSeq, int32_t* pColor)
{
    if (pColor == nullptr) return ExtResult::kBadArgument;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerWithPort(VortaDllExt, nPDLLHandle, nSeq);
    if (pPlayer == nullptr) return ExtResult::kNoStream;
    return PlayerSucceeded(pPlayer->getColor(0, &pColor[0], &pColor[1], &pColor[2], &pColor[3])) ? ExtResult::kOk
                                                                                                 : ExtResult::kRefused;
}

ExtResult CLiveService::AdjustColor(int32_t nPDLLHandle, int32_t nSeq, const int32_t* pColor)
{
    if (pColor == nullptr) return ExtResult::kBadArgument;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerWithPort(VortaDllExt, nPDLLHandle, nSeq);
    if (pPlayer == nullptr) return ExtResult::kNoStream;
    return PlayerSucceeded(pPlayer->setColor(0, pColor[0], pColor[1], pColor[2], pColor[3])) ? ExtResult::kOk
                                                                                             : ExtResult::kRefused;
}

ExtResult CLiveService::PlayOneByOne(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerWithPort(VortaDllExt, nPDLLHandle, nSeq);
    if (pPlayer == nullptr) return ExtResult::kNoStream;
    return PlayerSucceeded(pPlayer->playOneByOne()) ? ExtResult::kOk : ExtResult::kRefused;
}

ExtResult CLiveService::PlayOneByOneBack(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    PlayInfo* pInfo = FindRecord(VortaDllExt, nPDLLHandle, nSeq, true);
    if (pInfo == nullptr || pInfo->pPlayer == nullptr) return ExtResult::kNoStream;
    if (PlayerSucceeded(pInfo->pPlayer->playOneByOneBack())) return ExtResult::kOk;
    // Remote data that already arrive in backward order: the next picture back is the next one fed.
    if (!pInfo->bLocal && pInfo->nDirection == 1 && PlayerSucceeded(pInfo->pPlayer->playOneByOne()))
        return ExtResult::kOk;
    return ExtResult::kRefused;
}

ExtResult CLiveService::Play(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    PlayInfo* pInfo = FindRecord(VortaDllExt, nPDLLHandle, nSeq, true);
    if (pInfo == nullptr || pInfo->pPlayer == nullptr || pInfo->hWnd == nullptr) return ExtResult::kNoStream;
    return PlayerSucceeded(pInfo->pPlayer->play(pInfo->hWnd)) ? ExtResult::kOk : ExtResult::kRefused;
}

ExtResult CLiveService::GetPictureSize(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnWidth, int32_t* pnHeight)
{
    if (pnWidth == nullptr || pnHeight == nullptr) return ExtResult::kBadArgument;
    CLumoPlayer* pPlayer;
    std::optional<CPlayerLease> lease;
    try {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        pPlayer = FindPlayerOrLog(VortaDllExt, nPDLLHandle, nSeq, "CPDLLVortaExt::GetPictureSize",
                                  "[VORTA_EXT]GetPictureSize pLumoPlayer = NULL");
        if (pPlayer == nullptr) return ExtResult::kNoStream;
        lease.emplace(VortaDllExt.m_playerLifetime, pPlayer);
    } catch (const std::bad_alloc&) {
        return ExtResult::kNoMemory;
    }
    if (!PlayerSucceeded(pPlayer->getPictureSize(pnWidth, pnHeight))) {
        OBJ_LOG("GetPictureSize", kLogFailure, "[VORTA_EXT]pLumoPlayer->getPictureSizefailed");
        return ExtResult::kRefused;
    }
    return ExtResult::kOk;
}

ExtResult CLiveService::GetRealFrameBitRate(int32_t nPDLLHandle, int32_t nSeq, double* pdBitRate)
{
    if (pdBitRate == nullptr) return ExtResult::kBadArgument;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerOrLog(VortaDllExt, nPDLLHandle, nSeq, "CPDLLVortaExt::GetRealFrameBitRate",
                                           "[VORTA_EXT]GetRealFrameBitRate pLumoPlayer = NULL");
    if (pPlayer == nullptr) return ExtResult::kNoStream;
    if (!PlayerSucceeded(pPlayer->GetRealFrameBitRate(pdBitRate))) {
        OBJ_LOG("GetRealFrameBitRate", kLogFailure, "[VORTA_EXT]pLumoPlayer->GetRealFrameBitRate failed");
        return ExtResult::kRefused;
    }
    return ExtResult::kOk;
}

ExtResult CLiveService::SetDisplayRegion(int32_t nPDLLHandle, int32_t nSeq, int32_t nRegion, int32_t nLeft,
                                         int32_t nTop, int32_t nRight, int32_t nBottom, HWND hWnd, uint8_t bEnable)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    CLumoPlayer* pPlayer = FindPlayerOrLog(VortaDllExt, nPDLLHandle, nSeq, "CPDLLVortaExt::SetDisplayRegion",
                                           "[VORTA_EXT]setDisplayRegion pLumoPlayer = NULL");
    if (pPlayer == nullptr) return ExtResult::kNoStream;
    const LUMORECT rect{nLeft, nTop, nRight, nBottom};
    if (!PlayerSucceeded(pPlayer->setDisplayRegion(nRegion, &rect, hWnd, bEnable))) {
        OBJ_LOG("SetDisplayRegion", kLogFailure, "[VORTA_EXT]setDisplayRegion failed");
        return ExtResult::kRefused;
    }
    return ExtResult::kOk;
}
