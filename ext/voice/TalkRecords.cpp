// The voice records: the talk play record, the records with a player of their own (audio record,
// broadcast, answered calls), their close, capture opening, the starts and stops of talks,
// broadcasts and calls, and the shared talk audio state.
#include <opencore-amrnb/interf_enc.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/ExtLog.h"
#include "core/ExtVocabulary.h"
#include "core/PDLLVortaExt.h"
#include "core/PlayerResult.h"
#include "LumoPlayer.h"
#include "stream/MediaDataPath.h"
#include "voice/BroadcastRequest.h"
#include "voice/TalkCapture.h"
#include "voice/TalkDataHandler.h"
#include "voice/TalkFrameEncoder.h"
#include "voice/VoiceService.h"
#include "Vorta_Core.h"

static_assert(sizeof(VORTA_TALK_REQUEST) == sizeof(VORTA_TALK_REQ), "the talk request is the core's record");
static_assert(offsetof(VORTA_TALK_REQUEST, nSampleRate) == offsetof(VORTA_TALK_REQ, nSampleRate),
              "the talk request is the core's record");

namespace {

constexpr int32_t kDeviceIdLen = 64;
constexpr int32_t kTeardownCloseTimeoutMs = 10000;

// One use of the talk data handler's worker, which a record holds while its capture may send;
// given back when the record releases its parts.
class CTalkHandlerUse : public IRecordPart {
public:
    ~CTalkHandlerUse() override { CTalkDataHandler::Instance().RemoveUser(); }
};

// The IVS callback carries the record's address: a record leaving the registry takes it off its
// player before the registry lock is released.
void DetachRecordCallbacks(PlayInfo& info)
{
    if (info.ivs.Shown() && info.pPlayer != nullptr) info.pPlayer->setIVSCallBack(nullptr, nullptr);
}

// The port the record's player runs on, to be freed once that player is gone: a broadcast's pool
// port (taken from the record, so releasing the record does not free it early), else the record's.
uint32_t TakePlayerPort(PlayInfo& info)
{
    if (info.poolPort.Port() == kNoPort) return info.nPort;
    return info.poolPort.Take();
}

bool StripsTalkHeader(int32_t nDeviceType)
{
    return nDeviceType == static_cast<int32_t>(DeviceType::kTalkWithoutHeader21) ||
           nDeviceType == static_cast<int32_t>(DeviceType::kTalkWithoutHeader25);
}

}  // namespace

// A record with a player of its own on nPlayerPort, as the audio record, broadcast and call starts
// build it.
static PlayInfo OwnPlayerRecord(CExtPlayerFactory& players, int32_t nSeq, uint32_t nRecordPort, uint32_t nPlayerPort)
{
    PlayInfo info;
    info.nPort = nRecordPort;
    info.pPlayer = players.Create(static_cast<int32_t>(nPlayerPort), ToInt(ProviderType::kOwn));
    info.pPlayer->setStreamOpenMode(STREAME_FILE);
    info.nSpeed = 8;
    info.bWaitHeader = 1;
    info.bLocal = 0;
    info.nSeq = static_cast<uint32_t>(nSeq);
    return info;
}

void CVoiceService::StoreTalkPlayInfo(const SeqKey& key, PlayInfo info, const std::function<void(PlayInfo&)>& onStored)
{
    PlayInfo old;
    bool bReplaced = false;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto& registry = VortaDllExt.m_mapSeqToPlayer;
        auto it = registry.find(key);
        if (it != registry.end()) {
            old = std::move(it->second);
            DetachRecordCallbacks(old);
            it->second = std::move(info);
            bReplaced = true;
        } else {
            it = registry.emplace(key, std::move(info)).first;
        }
        if (onStored) onStored(it->second);
    }
    if (!bReplaced) return;
    OBJ_LOG("StoreTalkPlayInfo", kLogFailure, "[VORTA_EXT]talk record replaces the record of nSeq = %d", key.nSeq);
    const uint32_t nPlayerPort = TakePlayerPort(old);
    VortaDllExt.RetireRecord(key, old, nPlayerPort);
}

void CVoiceService::AddTalkPlayInfo(int32_t nPDLLHandle, int32_t nSeq, const VORTA_TALK_REQUEST& req,
                                    const char* szCameraId)
{
    // The shared audio state first: the stream's first frame opens capture with it as soon as the
    // record is stored.
    SetTalkAudioParams(req.nAudioType, req.nAudioBit, req.nSampleRate);
    SetTalkStripHeader(false);
    char szDeviceId[kDeviceIdLen] = {0};
    int32_t nDeviceType = 0;
    if (m_platform.core.GetDevIdByChnId(nPDLLHandle, szCameraId, szDeviceId) == 0) {
        szDeviceId[kDeviceIdLen - 1] = '\0';
        if (m_platform.core.GetDeviceTypeByDevId(nPDLLHandle, szDeviceId, &nDeviceType) == 0 &&
            StripsTalkHeader(nDeviceType))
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
    info.timer = CTimerLease(VortaDllExt.m_timers, VortaDllExt.CreateMediaDataTimer());
    const uint32_t nTimerId = info.timer.Id();
    StoreTalkPlayInfo(SeqKey{nPDLLHandle, nSeq}, std::move(info));
    if (nTimerId != kNoTimer) VortaDllExt.StartTimer(nTimerId, VortaDllExt.m_IntervalTime.load());
}

ExtResult CVoiceService::CloseTalkPlayInfo(int32_t nPDLLHandle, int32_t nSeq)
{
    const SeqKey key{nPDLLHandle, nSeq};
    PlayInfo info;
    bool bFound = false;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto& registry = VortaDllExt.m_mapSeqToPlayer;
        auto it = registry.find(key);
        if (it != registry.end()) {
            info = std::move(it->second);
            registry.erase(it);
            DetachRecordCallbacks(info);
            bFound = true;
        }
    }
    if (!bFound) return ExtResult::kNoStream;
    const bool bHadPlayer = info.pPlayer != nullptr;
    if (bHadPlayer) {
        info.pPlayer->closeSound();
        info.pPlayer->CloseAudioRecord();
    }
    // Parser, timer, IVS state and handler use go with the record; then the player, and after it
    // the port: a record of another kind closed here must not leave its port naming this stream,
    // and the audio record and answered call records hold their pool port as their own port (the
    // talk port is no pool port, so freeing it changes nothing).
    const uint32_t nPlayerPort = TakePlayerPort(info);
    VortaDllExt.RetireRecord(key, info, nPlayerPort);
    return bHadPlayer ? ExtResult::kOk : ExtResult::kNoStream;
}

ExtResult CVoiceService::OpenAudioRecord(int32_t nPDLLHandle, int32_t nSeq, bool bOpen)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == VortaDllExt.m_mapSeqToPlayer.end()) return ExtResult::kNoStream;
    PlayInfo& info = it->second;
    if (info.pPlayer == nullptr) {
        if (bOpen) {
            OBJ_LOG("OpenAudioRecord", kLogFailure, "[VORTA_EXT]OpenAudioRecord pLumoPlayer = NULL");
        } else {
            OBJ_LOG("OpenAudioRecord", kLogFailure, "[VORTA_EXT]CloseAudioRecord pLumoPlayer = NULL");
        }
        return ExtResult::kNoStream;
    }
    const int32_t nRet = bOpen ? OpenCapture(info) : info.pPlayer->CloseAudioRecord();
    return PlayerSucceeded(nRet) ? ExtResult::kOk : ExtResult::kRefused;
}

int32_t CVoiceService::OpenCapture(PlayInfo& info)
{
    const TalkAudioParams p = TalkAudio().params;
    const int32_t nRet =
        info.pPlayer->OpenAudioRecord(OnTalkCapture, p.nAudioBit, p.nSampleRate, p.nFrameLen, p.nFrameLen, this);
    // One handler use per record, however often its capture is opened.
    if (nRet == 1 && !info.pTalkHold && CTalkDataHandler::Instance().AddUser() == 0)
        info.pTalkHold = std::make_unique<CTalkHandlerUse>();
    return nRet;
}

void CVoiceService::OpenTalkCapture(PlayInfo& info)
{
    if (info.bAudioRecordOpen || info.pPlayer == nullptr) return;
    OpenCapture(info);
    info.bAudioRecordOpen = 1;
}

ExtResult CVoiceService::PrepareAudioRecordPlayInfo(int32_t nPDLLHandle, int32_t nSeq, int32_t nAudioType,
                                                    int32_t nAudioBit, int32_t nSampleRate)
{
    const uint32_t nPort = VortaDllExt.AllocPort();
    if (nPort == kNoPort) {
        OBJ_LOG("OpenAudioRecordExt", kLogFailure, "[VORTA_EXT]OpenAudioRecordExt no free port, nSeq = %d", nSeq);
        return ExtResult::kNoFreePort;
    }
    PlayInfo info = OwnPlayerRecord(m_platform.players, nSeq, nPort, nPort);
    info.nProviderType = ToInt(ProviderType::kOwn);
    StoreTalkPlayInfo(SeqKey{nPDLLHandle, nSeq}, std::move(info));
    SetTalkAudioParams(nAudioType, nAudioBit, nSampleRate);
    return ExtResult::kOk;
}

ExtResult CVoiceService::OpenAudioRecordExt(int32_t nPDLLHandle, int32_t nSeq, bool bOpen, int32_t nAudioType,
                                            int32_t nAudioBit, int32_t nSampleRate)
{
    const ExtResult r = PrepareAudioRecordPlayInfo(nPDLLHandle, nSeq, nAudioType, nAudioBit, nSampleRate);
    return r != ExtResult::kOk ? r : OpenAudioRecord(nPDLLHandle, nSeq, bOpen);
}

void CVoiceService::SetTalkAudioParams(int32_t nAudioType, int32_t nAudioBit, int32_t nSampleRate)
{
    nxo::DMutexGuard guard(m_mtxTalkAudio);
    m_talkAudio.params = MakeTalkAudioParams(nAudioType, nAudioBit, nSampleRate);
}

void CVoiceService::SetTalkStripHeader(bool bStrip)
{
    nxo::DMutexGuard guard(m_mtxTalkAudio);
    m_talkAudio.bStripHeader = bStrip;
}

int32_t CVoiceService::FetchTalkSendCallback(int32_t nPDLLHandle, bool bCall)
{
    VORTA_AUDIO_SEND_CB pfnSend = nullptr;
    int64_t nUser = 0;
    const int32_t nRet = bCall ? m_platform.core.GetAudioSendFunCallBack(nPDLLHandle, &pfnSend, &nUser)
                               : m_platform.core.GetSdkAudioCallbackInfo(nPDLLHandle, &pfnSend, &nUser);
    if (nRet != 0) return nRet;
    nxo::DMutexGuard guard(m_mtxTalkAudio);
    m_talkAudio.pfnSend = pfnSend;
    // Only the low 32 bits travel with the voice.
    m_talkAudio.nSendUser = static_cast<int32_t>(nUser);
    return nRet;
}

TalkAudioState CVoiceService::TalkAudio()
{
    nxo::DMutexGuard guard(m_mtxTalkAudio);
    return m_talkAudio;
}

int CVoiceService::EncodeAmrFrame(const int16_t* pSamples, uint8_t* pOut)
{
    // One encoder state for every stream: its history must not be touched by two threads at once.
    nxo::DMutexGuard guard(m_mtxTalkAudio);
    // VORTA_UnitExt frees the state; talks after a new VORTA_InitExt get a fresh one.
    if (m_pAmrEncoder == nullptr) m_pAmrEncoder = Encoder_Interface_init(0);
    if (m_pAmrEncoder == nullptr) return 0;
    return Encoder_Interface_Encode(m_pAmrEncoder, static_cast<Mode>(kAmrModeMR102), pSamples, pOut, 0);
}

size_t CVoiceService::EncodeAacBlock(const TalkAudioParams& params, const uint8_t* pBlock, size_t nLen,
                                     const TalkFrameSink& sink)
{
    if (pBlock == nullptr || params.nAudioBit == 8) return 0;
    std::vector<int16_t> samples(nLen / 2);
    std::memcpy(samples.data(), pBlock, samples.size() * 2);
    std::vector<std::vector<uint8_t>> frames;
    {
        // One encoder for every stream, as AMR-NB: its look-ahead must not be fed by two threads.
        nxo::DMutexGuard guard(m_mtxTalkAudio);
        if (!m_aacEncoder.Open(params.nSampleRate)) return 0;
        m_aacEncoder.Encode(samples.data(), samples.size(), [&frames](const uint8_t* p, size_t n) {
            if (n == 0 || n > kTalkPayloadMax) return;
            std::vector<uint8_t> f(kTalkFrameHeaderLen + n);
            WriteTalkFrameHeader(f.data(), kTalkCodeAac, n);
            std::memcpy(f.data() + kTalkFrameHeaderLen, p, n);
            frames.push_back(std::move(f));
        });
    }
    // The sink queues the frames outside the encoder's lock.
    for (const auto& f : frames) sink(f.data(), f.size(), true);
    return frames.size();
}

void CVoiceService::ClearSendCallbackAndEncoder()
{
    nxo::DMutexGuard guard(m_mtxTalkAudio);
    m_talkAudio.pfnSend = nullptr;
    m_talkAudio.nSendUser = 0;
    if (m_pAmrEncoder != nullptr) Encoder_Interface_exit(m_pAmrEncoder);
    m_pAmrEncoder = nullptr;
    m_aacEncoder.Close();
}

void CVoiceService::ForgetTalkCamera(const SeqKey& key)
{
    nxo::DMutexGuard guard(m_mtxTalkCamera);
    m_mapTalkCamera.erase(key);
}

ExtStatus CVoiceService::StartTalk(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_TALK_REQUEST& req, int32_t nTimeout)
{
    const int32_t nRet = m_platform.core.GetTalkStream(
        nPDLLHandle, pnSeq, reinterpret_cast<const VORTA_TALK_REQ*>(&req), MediaDataCallback, &VortaDllExt, nTimeout);
    // The camera id field may lack its terminator: never read past the 64 bytes.
    const std::string strCameraId(req.szCameraId, strnlen(req.szCameraId, sizeof req.szCameraId));
    API_LOG("VORTA_StartTalk", kLogProgress,
            "[VORTA_EXT]VORTA_StartTalk CameraID=%s, audioType=%d, audioBit=%d, sampleRate=%d, nRet=%d, nSeq=%d",
            strCameraId.c_str(), req.nAudioType, req.nAudioBit, req.nSampleRate, nRet, *pnSeq);
    if (nRet != 0) return ExtStatus::Forward(nRet);
    const int32_t nSeq = *pnSeq;
    AddTalkPlayInfo(nPDLLHandle, nSeq, req, strCameraId.c_str());
    {
        nxo::DMutexGuard guard(m_mtxTalkCamera);
        m_mapTalkCamera[SeqKey{nPDLLHandle, nSeq}] = strCameraId;
    }
    return ExtStatus::Forward(FetchTalkSendCallback(nPDLLHandle, false));
}

ExtStatus CVoiceService::StopTalk(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout, bool bCoreResult)
{
    const int32_t nCore = m_platform.core.CloseTalkStreamBySeq(nPDLLHandle, nSeq, nTimeout);
    const ExtResult closed = CloseTalkPlayInfo(nPDLLHandle, nSeq);
    // The talk is gone: its camera entry would otherwise be closed again by later stops.
    ForgetTalkCamera(SeqKey{nPDLLHandle, nSeq});
    return bCoreResult ? ExtStatus::Forward(nCore) : ExtStatus{closed};
}

ExtStatus CVoiceService::StopTalksOfCamera(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
{
    const int32_t nRet = m_platform.core.CloseTalkStreamByCameralId(nPDLLHandle, szCameraId, nTimeout);
    std::vector<SeqKey> keys;
    {
        nxo::DMutexGuard guard(m_mtxTalkCamera);
        for (auto it = m_mapTalkCamera.begin(); it != m_mapTalkCamera.end();) {
            if (it->second == szCameraId) {
                keys.push_back(it->first);
                it = m_mapTalkCamera.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Each entry's own key: an entry another handle made is that handle's record. The core call
    // above closed the given handle's talks only; those of other handles are closed one by one, or
    // the device would go on talking to a stream that no longer exists here.
    for (const SeqKey& key : keys) {
        if (key.nPDLLHandle != nPDLLHandle) m_platform.core.CloseTalkStreamBySeq(key.nPDLLHandle, key.nSeq, nTimeout);
        CloseTalkPlayInfo(key.nPDLLHandle, key.nSeq);
    }
    return ExtStatus::Forward(nRet);
}

ExtStatus CVoiceService::StartBroadcast(int32_t nPDLLHandle, int32_t* pnSeq, const char* szJson, int32_t nTimeout)
{
    const int32_t nOpen = m_platform.core.StartBroadcast(nPDLLHandle, pnSeq, szJson, nullptr, nullptr, nTimeout);
    if (nOpen != 0) return ExtStatus::Forward(nOpen);
    const int32_t nFetch = FetchTalkSendCallback(nPDLLHandle, false);
    BroadcastAudio audio;
    if (!ReadBroadcastAudio(szJson, audio)) {
        API_LOG("VORTA_StartBroadcastExt", kLogFailure, "[VORTA_EXT]StartBroadcast request is not JSON, nSeq = %d",
                *pnSeq);
        return {ExtResult::kBadArgument};
    }
    const uint32_t nPort = VortaDllExt.AllocPort();
    if (nPort == kNoPort) {
        API_LOG("VORTA_StartBroadcastExt", kLogFailure, "[VORTA_EXT]StartBroadcast nSeq = %d failed: %d", *pnSeq,
                VORTA_EXT_E_NO_PORT);
        // A broadcast that cannot capture sends no voice: the caller learns it, as an answered call
        // without a port tells it, and stops the broadcast it has the seq of.
        return nFetch != 0 ? ExtStatus::Forward(nFetch) : ExtStatus{ExtResult::kNoFreePort};
    }
    PlayInfo info = OwnPlayerRecord(m_platform.players, *pnSeq, kTalkPort, nPort);
    info.poolPort = CPortLease(VortaDllExt, nPort);
    // Capture opens under the registry lock, on the record as stored: no close can come between.
    StoreTalkPlayInfo(SeqKey{nPDLLHandle, *pnSeq}, std::move(info), [&](PlayInfo& rec) {
        SetTalkAudioParams(audio.nAudioType, audio.nAudioBit, audio.nSampleRate);
        OpenCapture(rec);
    });
    return ExtStatus::Forward(nFetch);
}

ExtStatus CVoiceService::StartCall(int32_t nPDLLHandle, const char* szCameraId, int32_t nCallType, int32_t* pnSeq,
                                   int32_t nTimeout)
{
    const int32_t nRet =
        m_platform.core.StartCall(nPDLLHandle, szCameraId, nCallType, pnSeq, MediaDataCallback, &VortaDllExt, nTimeout);
    if (nRet != 0) return ExtStatus::Forward(nRet);
    return ExtStatus::Forward(FetchTalkSendCallback(nPDLLHandle, true));
}

ExtStatus CVoiceService::InviteCall(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId, const int32_t* pAudio,
                                    int32_t nTimeout)
{
    const int32_t nRet =
        m_platform.core.InviteCall(nPDLLHandle, pnSeq, szCameraId, MediaDataCallback, &VortaDllExt, nTimeout);
    if (nRet != 0) return ExtStatus::Forward(nRet);
    const int32_t nFetch = FetchTalkSendCallback(nPDLLHandle, true);
    const ExtResult prepared = PrepareAudioRecordPlayInfo(nPDLLHandle, *pnSeq, pAudio[0], pAudio[1], pAudio[2]);
    return nFetch != 0 ? ExtStatus::Forward(nFetch) : ExtStatus{prepared};
}

ExtStatus CVoiceService::StopBroadcast(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout)
{
    const int32_t nRet = m_platform.core.CloseBroadcastStream(nPDLLHandle, pParam, nSeq, nTimeout);
    CloseTalkPlayInfo(nPDLLHandle, nSeq);
    return ExtStatus::Forward(nRet);
}

ExtStatus CVoiceService::StopCall(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout)
{
    const int32_t nRet = m_platform.core.StopCall(nPDLLHandle, nSeq, pParam, nTimeout);
    CloseTalkPlayInfo(nPDLLHandle, nSeq);
    return ExtStatus::Forward(nRet);
}

ExtStatus CVoiceService::ByeCall(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nReason, int32_t nTimeout)
{
    const int32_t nRet = m_platform.core.ByeCall(nPDLLHandle, nSeq, pParam, nReason, nTimeout);
    if (nRet == 0) CloseTalkPlayInfo(nPDLLHandle, nSeq);
    return ExtStatus::Forward(nRet);
}

void CVoiceService::CloseAllTalkStreams(std::optional<int32_t> onlyHandle)
{
    std::map<SeqKey, std::string> talks;
    {
        nxo::DMutexGuard guard(m_mtxTalkCamera);
        TakeEntriesOfHandle(m_mapTalkCamera, talks, onlyHandle);
    }
    for (const auto& entry : talks)
        m_platform.core.CloseTalkStreamBySeq(entry.first.nPDLLHandle, entry.first.nSeq, kTeardownCloseTimeoutMs);
}
