// The extension object's talk records: the talk play record, the records with a player of their own
// (audio record, broadcast, answered calls), their close, capture opening and the shared talk audio
// state.
#include <opencore-amrnb/interf_enc.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "core/ExtLog.h"
#include "core/PlayerResult.h"
#include "core/ExtVocabulary.h"
#include "LumoPlayer.h"
#include "core/PDLLVortaExt.h"
#include "voice/TalkCapture.h"
#include "voice/TalkDataHandler.h"
#include "voice/TalkFrameEncoder.h"
#include "Vorta_Core.h"

namespace {

// Talk and broadcast records name their stream with this port; it is not a pool port.
constexpr int32_t kDeviceIdLen = 64;
constexpr int32_t kTeardownCloseTimeoutMs = 10000;

// The IVS callback carries the record's address: a record leaving the registry takes it off its
// player before the registry lock is released.
void DetachRecordCallbacks(PlayInfo& info)
{
    if (info.bIvsShow && info.pPlayer != nullptr) info.pPlayer->setIVSCallBack(nullptr, nullptr);
}

// The port the record's player runs on, to be freed once that player is gone: a broadcast's pool
// port (taken from the record, so releasing the record does not free it early), else the record's.
uint32_t TakePlayerPort(PlayInfo& info)
{
    if (info.nPoolPort == kNoPort) return info.nPort;
    return std::exchange(info.nPoolPort, kNoPort);
}

bool StripsTalkHeader(int32_t nDeviceType)
{
    return nDeviceType == static_cast<int32_t>(DeviceType::kTalkWithoutHeader21) ||
           nDeviceType == static_cast<int32_t>(DeviceType::kTalkWithoutHeader25);
}

// A record with a player of its own on nPlayerPort, as the audio record, broadcast and call starts
// build it.
PlayInfo OwnPlayerRecord(int32_t nSeq, uint32_t nRecordPort, uint32_t nPlayerPort)
{
    PlayInfo info;
    info.nPort = nRecordPort;
    info.pPlayer = new CLumoPlayer(static_cast<int32_t>(nPlayerPort), 1);
    info.pPlayer->setStreamOpenMode(STREAME_FILE);
    info.nSpeed = 8;
    info.bWaitHeader = 1;
    info.bLocal = 0;
    info.nSeq = static_cast<uint32_t>(nSeq);
    return info;
}

}  // namespace

void CPDLLVortaExt::StoreTalkPlayInfo(const SeqKey& key, PlayInfo info, const std::function<void(PlayInfo&)>& onStored)
{
    PlayInfo old;
    bool bReplaced = false;
    {
        nxo::DMutexGuard guard(m_mtxSeqToPlayer);
        auto it = m_mapSeqToPlayer.find(key);
        if (it != m_mapSeqToPlayer.end()) {
            old = std::move(it->second);
            DetachRecordCallbacks(old);
            it->second = std::move(info);
            bReplaced = true;
        } else {
            it = m_mapSeqToPlayer.emplace(key, std::move(info)).first;
        }
        if (onStored) onStored(it->second);
    }
    if (bReplaced) ReleaseReplacedRecord(key, old);
}

void CPDLLVortaExt::ReleaseReplacedRecord(const SeqKey& key, PlayInfo& old)
{
    OBJ_LOG("StoreTalkPlayInfo", kLogFailure, "[VORTA_EXT]talk record replaces the record of nSeq = %d", key.nSeq);
    CLumoPlayer* pPlayer = std::exchange(old.pPlayer, nullptr);
    const uint32_t nPlayerPort = TakePlayerPort(old);
    ReleasePlayInfo(old);
    // The port (and its map entry, if it still names this stream) go once the player is gone.
    m_playerLifetime.Retire(pPlayer, nPlayerPort, key);
}

int CPDLLVortaExt::AddTalkPlayInfo(int32_t nPDLLHandle, int32_t nSeq, const VORTA_TALK_REQUEST& req,
                                   const char* szCameraId)
{
    // The shared audio state first: the stream's first frame opens capture with it as soon as the
    // record is stored.
    SetTalkAudioParams(req.nAudioType, req.nAudioBit, req.nSampleRate);
    SetTalkStripHeader(false);
    char szDeviceId[kDeviceIdLen] = {0};
    int32_t nDeviceType = 0;
    if (VORTA_GetDevIdByChnId(nPDLLHandle, szCameraId, szDeviceId) == 0) {
        szDeviceId[kDeviceIdLen - 1] = '\0';
        if (VORTA_GetDeviceTypeByDevId(nPDLLHandle, szDeviceId, &nDeviceType) == 0 && StripsTalkHeader(nDeviceType))
            SetTalkStripHeader(true);
    }

    PlayInfo info;
    info.nPort = kTalkPort;
    info.nSpeed = 8;
    info.bWaitHeader = 1;
    info.bLocal = 0;
    info.nSeq = static_cast<uint32_t>(nSeq);
    info.strCameraId = szCameraId != nullptr ? szCameraId : "";
    info.nPlayMode = ToInt(PlayMode::kTalk);
    info.nTimerId = CreateMediaDataTimer();
    const uint32_t nTimerId = info.nTimerId;
    StoreTalkPlayInfo(SeqKey{nPDLLHandle, nSeq}, std::move(info));
    if (nTimerId != kNoTimer) StartTimer(nTimerId, m_IntervalTime.load());
    return 0;
}

int CPDLLVortaExt::CloseTalkPlayInfo(int32_t nPDLLHandle, int32_t nSeq)
{
    const SeqKey key{nPDLLHandle, nSeq};
    PlayInfo info;
    bool bFound = false;
    {
        nxo::DMutexGuard guard(m_mtxSeqToPlayer);
        auto it = m_mapSeqToPlayer.find(key);
        if (it != m_mapSeqToPlayer.end()) {
            info = std::move(it->second);
            m_mapSeqToPlayer.erase(it);
            DetachRecordCallbacks(info);
            bFound = true;
        }
    }
    if (!bFound) return VORTA_EXT_E_NO_STREAM;
    CLumoPlayer* pPlayer = std::exchange(info.pPlayer, nullptr);
    if (pPlayer != nullptr) {
        pPlayer->closeSound();
        pPlayer->CloseAudioRecord();
    }
    const uint32_t nPlayerPort = TakePlayerPort(info);
    // Parser, timer, IVS state and handler use go with the record.
    ReleasePlayInfo(info);
    // Then the player, and after it the port: a record of another kind closed here must not leave
    // its port naming this stream, and the audio record and answered call records hold their pool
    // port as their own port (the talk port is no pool port, so freeing it changes nothing).
    m_playerLifetime.Retire(pPlayer, nPlayerPort, key);
    return pPlayer != nullptr ? 0 : VORTA_EXT_E_NO_STREAM;
}

int CPDLLVortaExt::OpenAudioRecord(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen)
{
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    auto it = m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == m_mapSeqToPlayer.end()) return -1;
    PlayInfo& info = it->second;
    if (bOpen) {
        if (info.pPlayer == nullptr) {
            OBJ_LOG("OpenAudioRecord", kLogFailure, "[VORTA_EXT]OpenAudioRecord pLumoPlayer = NULL");
            return -1;
        }
        return ResultOfPlayer(OpenCapture(info), -1);
    }
    if (info.pPlayer == nullptr) {
        OBJ_LOG("OpenAudioRecord", kLogFailure, "[VORTA_EXT]CloseAudioRecord pLumoPlayer = NULL");
        return -1;
    }
    return ResultOfPlayer(info.pPlayer->CloseAudioRecord(), -1);
}

int32_t CPDLLVortaExt::OpenCapture(PlayInfo& info)
{
    const TalkAudioParams p = TalkAudio().params;
    const int32_t nRet =
        info.pPlayer->OpenAudioRecord(OnTalkCapture, p.nAudioBit, p.nSampleRate, p.nFrameLen, p.nFrameLen, this);
    // One handler use per record, however often its capture is opened.
    if (nRet == 1 && !info.bTalkHandlerUser && CTalkDataHandler::Instance().AddUser() == 0) info.bTalkHandlerUser = 1;
    return nRet;
}

void CPDLLVortaExt::OpenTalkCapture(PlayInfo& info)
{
    if (info.bAudioRecordOpen || info.pPlayer == nullptr) return;
    OpenCapture(info);
    info.bAudioRecordOpen = 1;
}

int CPDLLVortaExt::PrepareAudioRecordPlayInfo(int32_t nPDLLHandle, int32_t nSeq, int32_t nAudioType, int32_t nAudioBit,
                                              int32_t nSampleRate)
{
    const uint32_t nPort = AllocPort();
    if (nPort == kNoPort) {
        OBJ_LOG("OpenAudioRecordExt", kLogFailure, "[VORTA_EXT]OpenAudioRecordExt no free port, nSeq = %d", nSeq);
        return VORTA_EXT_E_NO_PORT;
    }
    PlayInfo info = OwnPlayerRecord(nSeq, nPort, nPort);
    info.nProviderType = ToInt(ProviderType::kOwn);
    StoreTalkPlayInfo(SeqKey{nPDLLHandle, nSeq}, std::move(info));
    SetTalkAudioParams(nAudioType, nAudioBit, nSampleRate);
    return 0;
}

int CPDLLVortaExt::StartBroadcast(int32_t nPDLLHandle, int32_t nSeq, int32_t nAudioType, int32_t nAudioBit,
                                  int32_t nSampleRate)
{
    const uint32_t nPort = AllocPort();
    if (nPort == kNoPort) return VORTA_EXT_E_NO_PORT;
    PlayInfo info = OwnPlayerRecord(nSeq, kTalkPort, nPort);
    info.nPoolPort = nPort;
    // Capture opens under the registry lock, on the record as stored: no close can come between.
    StoreTalkPlayInfo(SeqKey{nPDLLHandle, nSeq}, std::move(info), [&](PlayInfo& rec) {
        SetTalkAudioParams(nAudioType, nAudioBit, nSampleRate);
        OpenCapture(rec);
    });
    return 0;
}

void CPDLLVortaExt::ReleaseTalkHolds(PlayInfo& info)
{
    if (info.nPoolPort != kNoPort) FreePort(info.nPoolPort);
    info.nPoolPort = kNoPort;
    if (info.bTalkHandlerUser) CTalkDataHandler::Instance().RemoveUser();
    info.bTalkHandlerUser = 0;
}

void CPDLLVortaExt::SetTalkAudioParams(int32_t nAudioType, int32_t nAudioBit, int32_t nSampleRate)
{
    nxo::DMutexGuard guard(m_mtxCallback);
    m_talkAudio.params = MakeTalkAudioParams(nAudioType, nAudioBit, nSampleRate);
}

void CPDLLVortaExt::SetTalkStripHeader(bool bStrip)
{
    nxo::DMutexGuard guard(m_mtxCallback);
    m_talkAudio.bStripHeader = bStrip;
}

void CPDLLVortaExt::SetTalkSendCallback(VORTA_AUDIO_SEND_CB pfnSend, int32_t nUser)
{
    nxo::DMutexGuard guard(m_mtxCallback);
    m_talkAudio.pfnSend = pfnSend;
    m_talkAudio.nSendUser = nUser;
}

int32_t CPDLLVortaExt::FetchTalkSendCallback(int32_t nPDLLHandle, bool bCall)
{
    VORTA_AUDIO_SEND_CB pfnSend = nullptr;
    int64_t nUser = 0;
    const int32_t nRet = bCall ? VORTA_GetAudioSendFunCallBack(nPDLLHandle, &pfnSend, &nUser)
                               : VORTA_GetSdkAudioCallbackInfo(nPDLLHandle, &pfnSend, &nUser);
    // Only the low 32 bits travel with the voice.
    if (nRet == 0) SetTalkSendCallback(pfnSend, static_cast<int32_t>(nUser));
    return nRet;
}

TalkAudioState CPDLLVortaExt::TalkAudio()
{
    nxo::DMutexGuard guard(m_mtxCallback);
    return m_talkAudio;
}

int CPDLLVortaExt::EncodeAmrFrame(const int16_t* pSamples, uint8_t* pOut)
{
    // One encoder state for every stream: its history must not be touched by two threads at once.
    nxo::DMutexGuard guard(m_mtxCallback);
    // VORTA_UnitExt frees the state; talks after a new VORTA_InitExt get a fresh one.
    if (m_pAmrEncoder == nullptr) m_pAmrEncoder = Encoder_Interface_init(0);
    if (m_pAmrEncoder == nullptr) return 0;
    return Encoder_Interface_Encode(m_pAmrEncoder, static_cast<Mode>(kAmrModeMR102), pSamples, pOut, 0);
}

void CPDLLVortaExt::CloseAllTalkStreams()
{
    std::map<SeqKey, std::string> talks;
    {
        nxo::DMutexGuard guard(m_mtxTalkCamera);
        talks.swap(m_mapTalkCamera);
    }
    for (const auto& entry : talks)
        VORTA_CloseTalkStreamBySeq(entry.first.nPDLLHandle, entry.first.nSeq, kTeardownCloseTimeoutMs);
}
