// The IVS overlay of a stream: analysis data from the player, alarm rules from the application,
// drawn by the IVS drawing library after each picture.
#include <algorithm>
#include <cstring>
#include <memory>

#include "overlay/AlarmConversion.h"
#include "core/ExtLog.h"
#include "core/PlayerResult.h"
#include "core/ExtVocabulary.h"
#include "LumoPlayer.h"
#include "core/PDLLVortaExt.h"
#include "overlay/OverlayService.h"
#include "VortaIvs.h"

namespace {

constexpr int32_t kIvsObjects = 5;
constexpr int32_t kIvsRules = 6;
constexpr int64_t kHoldFrames = 75;
constexpr int32_t kTrailPoints = 25;

// The frame time (ms) of the picture on screen; 0 when the player cannot tell or shows none yet.
uint32_t FrameTime(CLumoPlayer* pPlayer)
{
    uint32_t nTime = 0;
    int32_t nLen = 0;
    if (!PlayerSucceeded(pPlayer->queryPlayInfo(LUMO_QUERY_FRAME_TIME, &nTime, sizeof nTime, &nLen))) return 0;
    return nTime;
}

}  // namespace

// A callback under way while its stream is stopped finds no record.
PlayInfo* COverlayService::LiveRecord(void* pUser)
{
    for (auto& entry : m_streams.m_mapSeqToPlayer) {
        if (&entry.second == pUser) return &entry.second;
    }
    return nullptr;
}

void COverlayService::OnIvsData(const char* pBuf, int32_t nType, int32_t nLen, int32_t nCount, void* pUser)
{
    if (pBuf == nullptr || nLen <= 0 || nCount < 1) return;
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    PlayInfo* pInfo = LiveRecord(pUser);
    if (pInfo == nullptr || pInfo->pPlayer == nullptr) return;
    int32_t nShown = 0, nOut = 0;
    if (!PlayerSucceeded(pInfo->pPlayer->queryPlayInfo(LUMO_QUERY_PICTURE_SHOWN, &nShown, sizeof nShown, &nOut)) ||
        nShown == 0)
        return;
    const uint32_t nTime = FrameTime(pInfo->pPlayer);
    if (nTime == 0) return;
    VIVS_SetOption(pInfo->nPort, VIVS_OPT_CLOCK, int64_t{nTime} * 3);
    VIVS_SetOption(pInfo->nPort, VIVS_OPT_HOLD, kHoldFrames);
    if (nType == kIvsObjects) {
        VIVS_InputObjects(pInfo->nPort, pBuf, static_cast<uint32_t>(nLen), nTime);
    } else if (nType == kIvsRules) {
        VIVS_InputRules(pInfo->nPort, 0, pBuf, static_cast<uint32_t>(nLen), nTime);
        VIVS_Refresh(pInfo->nPort);
    }
}

void COverlayService::DrawIvsFigures(const SeqKey& key, HDC hDc)
{
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    auto it = m_streams.m_mapSeqToPlayer.find(key);
    if (it == m_streams.m_mapSeqToPlayer.end()) return;
    const PlayInfo& info = it->second;
    // Hikvision streams carry analysis of their own maker's kind: they get no overlay.
    if (info.pPlayer == nullptr || ProviderTypeOf(info.nProviderType) == ProviderType::kHikvision) return;
    const uint32_t nTime = FrameTime(info.pPlayer);
    if (nTime != 0) VIVS_Draw(info.nPort, hDc, info.hWnd, nTime);
}

ExtResult COverlayService::SetIvsShowFlag(int32_t nPDLLHandle, int32_t nSeq, int32_t nOverlayType, uint8_t bShow)
{
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    auto it = m_streams.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == m_streams.m_mapSeqToPlayer.end() || it->second.nPort == kNoPort) return ExtResult::kNoStream;
    const uint32_t nPort = it->second.nPort;
    switch (nOverlayType) {
        case 1: VIVS_ShowKind(nPort, VIVS_KIND_ALARM, bShow); break;
        case 2: VIVS_ShowKind(nPort, VIVS_KIND_RULE, bShow); break;
        case 3: {
            const int32_t nTrail = bShow ? kTrailPoints : 0;
            VIVS_SetParamBlock(nPort, VIVS_PARAM_TRAIL, &nTrail, sizeof nTrail);
            break;
        }
        default: break;
    }
    return ExtResult::kOk;
}

ExtStatus COverlayService::SetIvsAlarm(int32_t nPDLLHandle, int32_t nSeq, uint32_t nAlarmType, const void* pAlarmData,
                                       int32_t nDataLen)
{
    if (pAlarmData == nullptr || nDataLen < 0) return {ExtResult::kBadArgument};
    // Built before the registry is locked: the two areas together are half a megabyte.
    auto rec = std::make_unique<AlarmRecord>();
    rec->nAlarmType = nAlarmType;
    rec->nLen = std::min(static_cast<size_t>(nDataLen), kAlarmDataSize);
    std::memcpy(rec->data, pAlarmData, rec->nLen);
    auto rule = std::make_unique<VIVS_ALARM_RULE>();
    ConvertAlarm(*rec, *rule);
    nxo::DMutexGuard guard(m_streams.m_mtxSeqToPlayer);
    auto it = m_streams.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == m_streams.m_mapSeqToPlayer.end() || it->second.nPort == kNoPort) return {ExtResult::kNoStream};
    VIVS_SetOption(it->second.nPort, VIVS_OPT_HOLD, kHoldFrames);
    return ExtStatus::Forward(VIVS_InputAlarmRule(it->second.nPort, 0, rule.get(), sizeof *rule));
}
