// The voice family: talks, broadcasts and calls. Its state is private here: the talk camera map, the
// talk audio state every talk, broadcast and call shares (the last start wins), and the AMR-NB
// encoder state. Its records live in the stream registry (play mode 3, port 99, or a player of their
// own on a pool port); the exports (TalkExports.cpp, BroadcastCallExports.cpp) reach the family
// through VoiceService().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nxo/DMutex.h>

#include "core/ExtPlatform.h"
#include "core/ExtResult.h"
#include "core/ExtService.h"
#include "core/PlayInfo.h"
#include "core/TalkStreams.h"
#include "voice/AacTalkEncoder.h"
#include "voice/TalkAudioState.h"
#include "voice/TalkFrameEncoder.h"
#include "Vorta_Ext.h"

class CVoiceService : public CExtService, public ITalkStreams {
public:
    // The blocks of talks and calls go to the media pipeline, which plays the device's voice.
    explicit CVoiceService(const ExtPlatform& platform);
    // Unload: the talk camera map is forgotten (the talks are not closed: the core SDK may be gone),
    // the send callback cleared and the encoder state freed.
    ~CVoiceService() override;
    // Every talk of the talk camera map is closed in the core SDK, the send callback cleared and the
    // encoder state freed (a talk after the next start gets a fresh one).
    void Uninitialize() override;
    // The talk records of the handle are closed as their stops close them, its talks closed in the
    // core SDK.
    void CloseHandle(int32_t nPDLLHandle) override;
    void AddRecordCounts(RecordCounts& counts) override;

    // ---- talks (TalkRecords.cpp)
    // Opens the talk in the core SDK, stores its record (port 99, media data timer) and camera, and
    // fetches the send callback. kBadArgument, or the core's result forwarded.
    ExtStatus StartTalk(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_TALK_REQUEST& req, int32_t nTimeout);
    // Closes the talk in the core SDK and here. bCoreResult: the core's result is returned (as
    // ExtStatus::Forward), else the record's (kNoStream when it had no player).
    ExtStatus StopTalk(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout, bool bCoreResult);
    // Every talk of the camera: the handle's closed by the core SDK at once, other handles' one by
    // one. The core's result.
    ExtStatus StopTalksOfCamera(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout);
    // Opens (or closes) audio capture on the record's player. kNoStream (no record or no player),
    // kRefused.
    ExtResult OpenAudioRecord(int32_t nPDLLHandle, int32_t nSeq, bool bOpen);
    // Stores a record with a player of its own on a pool port and the talk audio parameters, then
    // opens or closes its capture. kNoFreePort (nothing changes), else as OpenAudioRecord.
    ExtResult OpenAudioRecordExt(int32_t nPDLLHandle, int32_t nSeq, bool bOpen, int32_t nAudioType, int32_t nAudioBit,
                                 int32_t nSampleRate);

    // ---- broadcasts and calls (TalkRecords.cpp)
    // Starts the broadcast in the core SDK, fetches the send callback and stores the broadcast record
    // (port 99, its player on a pool port, capture opened). kBadArgument for a request that is not
    // JSON, kNoFreePort; a failed fetch is forwarded.
    ExtStatus StartBroadcast(int32_t nPDLLHandle, int32_t* pnSeq, const char* szJson, int32_t nTimeout);
    // Starts a call in the core SDK, or answers one (an answered call gets a record with a player of
    // its own, pAudio: type, bits, rate), and fetches the call send callback. The core's results
    // forwarded; kNoFreePort for an answered call without a port.
    ExtStatus StartCall(int32_t nPDLLHandle, const char* szCameraId, int32_t nCallType, int32_t* pnSeq,
                        int32_t nTimeout);
    ExtStatus InviteCall(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId, const int32_t* pAudio,
                         int32_t nTimeout);
    // The stop in the core SDK (its result forwarded), then the record is closed; a hang-up the
    // core refused leaves the record.
    ExtStatus StopBroadcast(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout);
    ExtStatus StopCall(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout);
    ExtStatus ByeCall(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nReason, int32_t nTimeout);

    // ---- the shared talk audio state (each setter one step under its lock; the starts set them)
    TalkAudioState TalkAudio();
    void SetTalkAudioParams(int32_t nAudioType, int32_t nAudioBit, int32_t nSampleRate);
    void SetTalkStripHeader(bool bStrip);
    // AMR-NB encoding of one 160-sample frame with the process's encoder state (created again when
    // an uninitialise freed it). Returns the storage-format byte count, or 0 or less on failure.
    int EncodeAmrFrame(const int16_t* pSamples, uint8_t* pOut);
    // AAC talk (type 22): the block's 16-bit samples into the process's AAC encoder (opened again at
    // a new sample rate); each finished frame to the sink with its talk frame header (code 22).
    // Blocks of 8-bit samples or a rate the encoder refuses give nothing. Returns the frames.
    size_t EncodeAacBlock(const TalkAudioParams& params, const uint8_t* pBlock, size_t nLen, const TalkFrameSink& sink);

    // ---- ITalkStreams (the media pipeline, at a talk's first frame, play registry locked)
    void OpenTalkCapture(PlayInfo& info) override;

    // ---- tests
    // Stores a voice record under key as the starts do (a record there is released as replaced).
    void StoreTalkPlayInfo(const SeqKey& key, PlayInfo info, const std::function<void(PlayInfo&)>& onStored = nullptr);
    // The send callback as a fetch stores it.
    void SetTalkSendCallbackForTest(VORTA_AUDIO_SEND_CB pfnSend, int32_t nUser);
    void RememberTalkCameraForTest(const SeqKey& key, const std::string& strCameraId);
    std::map<SeqKey, std::string> TalkCamerasForTest();
    const ExtPlatform& Platform() const { return m_platform; }

private:
    void AddTalkPlayInfo(int32_t nPDLLHandle, int32_t nSeq, const VORTA_TALK_REQUEST& req, const char* szCameraId);
    // Removes a talk, broadcast or call record and releases what it owned (capture, handler use,
    // player, parser, timer, pool port). kNoStream when it had no player.
    ExtResult CloseTalkPlayInfo(int32_t nPDLLHandle, int32_t nSeq);
    ExtResult PrepareAudioRecordPlayInfo(int32_t nPDLLHandle, int32_t nSeq, int32_t nAudioType, int32_t nAudioBit,
                                         int32_t nSampleRate);
    // Opens capture on the record's player with the talk audio parameters; when the player opened it
    // (1) the record holds one use of the talk data handler. The player's result.
    int32_t OpenCapture(PlayInfo& info);
    // Asks the core SDK for the send callback of talks and broadcasts (bCall: of calls) and stores it
    // on success. The core SDK's result.
    int32_t FetchTalkSendCallback(int32_t nPDLLHandle, bool bCall);
    void ForgetTalkCamera(const SeqKey& key);
    // Closes every talk of the talk camera map (or those of one handle) in the core SDK and takes
    // them out.
    void CloseAllTalkStreams(std::optional<int32_t> onlyHandle = std::nullopt);
    // Clears the send callback and frees the encoder state.
    void ClearSendCallbackAndEncoder();

    ExtPlatform m_platform;

    nxo::DMutex m_mtxTalkCamera;
    std::map<SeqKey, std::string> m_mapTalkCamera;
    // The talk audio state and the encoder state; the capture thread takes it only to copy the
    // state, or for one frame's encoding.
    nxo::DMutex m_mtxTalkAudio;
    TalkAudioState m_talkAudio;
    void* m_pAmrEncoder = nullptr;
    AacTalkEncoder m_aacEncoder;
};

// The process's voice service (composed in VortaExtComposition.cpp).
CVoiceService& VoiceService();
