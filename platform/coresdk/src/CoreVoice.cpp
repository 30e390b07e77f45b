// Talk, broadcast and calls; the audio send callbacks.
#include <map>

#include <nlohmann/json.hpp>

#include "ClipEncoder.h"
#include "CoreCall.h"
#include "SiteStreams.h"
#include "Vorta_Core.h"

using namespace vcore;

namespace {

// Calls get their own user value, so their audio is told apart from talk and broadcast.
constexpr int32_t kCallUserBit = 0x100000;

int32_t SendAudio(const uint8_t* pData, int32_t nDataLen, int32_t nUser)
{
    Platform& pf = Platform::Instance();
    const int32_t handle = nUser & (kCallUserBit - 1);
    if (!pf.HasSession(handle)) return VORTA_ERR_INVALID_HANDLE;
    const int32_t r = pf.CaptureAudio(nUser, pData, nDataLen);
    // The voice also goes to the back channels of the login's talks with site cameras.
    if (r == VORTA_OK) SiteStreams::Instance().SendTalk(handle, pData, nDataLen);
    return r;
}

// One second of the device's voice, looped by talk and call streams.
std::shared_ptr<const std::vector<std::vector<uint8_t>>> Voice(AudioCodec codec, int fps)
{
    // The lock is held while a voice is being built, so two streams that need the same one at the
    // same time do not both encode it.
    static std::mutex mutex;
    // Keyed by codec and frame rate. Entries stay for the life of the process, and the streams
    // share them as read-only data.
    static std::map<std::pair<int, int>, std::shared_ptr<const std::vector<std::vector<uint8_t>>>> voices;
    std::lock_guard<std::mutex> lock(mutex);
    // A new key starts as a null pointer, which is what triggers the build below.
    auto& v = voices[{static_cast<int>(codec), fps}];
    if (!v) {
        Clip clip;
        clip.nFps = fps;
        // The video frames are empty and serve only to give the clip its length: at 25 frames per
        // second, 25 frames make one second. They are dropped with the clip, as only the audio is
        // kept.
        clip.video.resize(static_cast<size_t>(fps));
        AddClipAudio(clip, codec);
        v = std::make_shared<const std::vector<std::vector<uint8_t>>>(std::move(clip.audio));
    }
    return v;
}

// Adds the talk check to UsableCamera, so a camera that is offline is reported as such even if it
// does not support talk at all.
int32_t TalkCamera(const std::string& id, std::shared_ptr<CameraMedia>& cam)
{
    if (const int32_t r = UsableCamera(id, cam)) return r;
    return cam->Cfg().bTalk ? VORTA_OK : VORTA_ERR_UNSUPPORTED;
}

int32_t OpenVoice(StreamKind kind, int32_t handle, const std::string& camera, VORTA_MEDIA_DATA_CB fnData, void* pUser,
                  int32_t* pnSeq, int32_t audioType, int32_t sampleRate, int32_t timeout)
{
    std::shared_ptr<CameraMedia> cam;
    if (const int32_t r = TalkCamera(camera, cam)) return r;
    if (cam->Cfg().site)
        return SiteStreams::Instance().OpenTalk(handle, kind, cam->Cfg(), audioType, sampleRate, fnData, pUser, timeout,
                                                pnSeq);
    std::string err;
    StreamParams p;
    p.media = cam->Media(false, err);
    if (!p.media) {
        Platform::Instance().SetLastError(err);
        return VORTA_ERR_UNSUPPORTED;
    }
    p.nHandle = handle;
    p.eKind = kind;
    p.camera = cam;
    p.nMediaType = VORTA_MEDIA_TALK;
    p.fnData = fnData;
    p.pUser = pUser;
    p.eTalkAudio = cam->Cfg().main.eAudio == AudioCodec::None ? AudioCodec::ALaw : cam->Cfg().main.eAudio;
    p.talkVoice = Voice(p.eTalkAudio, p.media->info.nFps);
    return Platform::Instance().OpenStream(std::move(p), pnSeq);
}

// Both public calls hand out the same function. The user value is all that separates them, and the
// caller must pass it back unchanged with the audio.
int32_t AudioCallback(const char* op, int32_t handle, VORTA_AUDIO_SEND_CB* pfnSend, int64_t* pnUser, int32_t user)
{
    return CoreCall(op, handle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!pfnSend || !pnUser) return VORTA_ERR_PARAM;
        *pfnSend = &SendAudio;
        *pnUser = user;
        rec.args = {{"user", user}};
        return VORTA_OK;
    });
}

}  // namespace

extern "C" {

int32_t VORTA_GetTalkStream(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_TALK_REQ* pReq, VORTA_MEDIA_DATA_CB fnData,
                            void* pUser, int32_t nTimeout)
{
    return CoreCall("GetTalkStream", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!pnSeq || !pReq || !fnData) return VORTA_ERR_PARAM;
        const std::string camera = FieldText(pReq->szCameraId, sizeof pReq->szCameraId);
        rec.args = {{"camera", camera},
                    {"audioType", pReq->nAudioType},
                    {"talkMode", pReq->nTalkMode},
                    {"audioBit", pReq->nAudioBit},
                    {"sampleRate", pReq->nSampleRate},
                    {"timeout", nTimeout}};
        const int32_t r = OpenVoice(StreamKind::Talk, nPDLLHandle, camera, fnData, pUser, pnSeq, pReq->nAudioType,
                                    pReq->nSampleRate, nTimeout);
        if (r == VORTA_OK) rec.nSeq = *pnSeq;
        return r;
    });
}

int32_t VORTA_CloseTalkStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return CloseBySeq("CloseTalkStreamBySeq", nPDLLHandle, nSeq, StreamKind::Talk, {{"timeout", nTimeout}});
}

int32_t VORTA_CloseTalkStreamByCameralId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
{
    return CloseByCamera("CloseTalkStreamByCameralId", nPDLLHandle, szCameraId, StreamKind::Talk, nTimeout);
}

int32_t VORTA_GetSdkAudioCallbackInfo(int32_t nPDLLHandle, VORTA_AUDIO_SEND_CB* pfnSend, int64_t* pnUser)
{
    return AudioCallback("GetSdkAudioCallbackInfo", nPDLLHandle, pfnSend, pnUser, nPDLLHandle);
}

int32_t VORTA_GetAudioSendFunCallBack(int32_t nPDLLHandle, VORTA_AUDIO_SEND_CB* pfnSend, int64_t* pnUser)
{
    // For handle 5 the user value is 0x100005, which SendAudio takes apart again.
    return AudioCallback("GetAudioSendFunCallBack", nPDLLHandle, pfnSend, pnUser, nPDLLHandle | kCallUserBit);
}

int32_t VORTA_StartBroadcast(int32_t nPDLLHandle, int32_t* pnSeq, const char* szJson, VORTA_MEDIA_DATA_CB fnData,
                             void* pUser, int32_t nTimeout)
{
    return CoreCall("StartBroadcast", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!pnSeq || !szJson) return VORTA_ERR_PARAM;
        rec.args = {{"timeout", nTimeout}};
        const nlohmann::json doc = nlohmann::json::parse(szJson, nullptr, false, true);
        if (doc.is_discarded() || !doc.is_object() || !doc.contains("params") || !doc["params"].is_object() ||
            !doc["params"].contains("TalkDevList") || !doc["params"]["TalkDevList"].is_array() ||
            doc["params"]["TalkDevList"].empty())
            return VORTA_ERR_PARAM;
        nlohmann::json cameras = nlohmann::json::array();
        for (const auto& dev : doc["params"]["TalkDevList"]) {
            if (!dev.is_object() || !dev.contains("CameraId") || !dev["CameraId"].is_string()) return VORTA_ERR_PARAM;
            std::shared_ptr<CameraMedia> cam;
            if (const int32_t r = TalkCamera(dev["CameraId"].get<std::string>(), cam)) return r;
            // A broadcast is not carried to site cameras' back channels: refused rather than unheard.
            if (cam->Cfg().site) return VORTA_ERR_UNSUPPORTED;
            cameras.push_back(dev["CameraId"]);
        }
        rec.args["cameras"] = cameras;
        StreamParams p;
        p.nHandle = nPDLLHandle;
        p.eKind = StreamKind::Broadcast;
        p.nMediaType = VORTA_MEDIA_TALK;
        p.fnData = fnData;
        p.pUser = pUser;
        const int32_t r = Platform::Instance().OpenStream(std::move(p), pnSeq);
        if (r == VORTA_OK) rec.nSeq = *pnSeq;
        return r;
    });
}

int32_t VORTA_CloseBroadcastStream(int32_t nPDLLHandle, void* pParam, int32_t nSeq, int32_t nTimeout)
{
    return CloseBySeq("CloseBroadcastStream", nPDLLHandle, nSeq, StreamKind::Broadcast,
                      {{"param", pParam != nullptr}, {"timeout", nTimeout}});
}

int32_t VORTA_StartCall(int32_t nPDLLHandle, const char* szCameraId, int32_t nCallType, int32_t* pnSeq,
                        VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout)
{
    return CoreCall("StartCall", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!szCameraId || !pnSeq || !fnData) return VORTA_ERR_PARAM;
        rec.args = {{"camera", szCameraId}, {"callType", nCallType}, {"timeout", nTimeout}};
        const int32_t r = OpenVoice(StreamKind::Call, nPDLLHandle, szCameraId, fnData, pUser, pnSeq, 2, 8000, nTimeout);
        if (r == VORTA_OK) rec.nSeq = *pnSeq;
        return r;
    });
}

int32_t VORTA_StopCall(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout)
{
    return CloseBySeq("StopCall", nPDLLHandle, nSeq, StreamKind::Call,
                      {{"param", pParam != nullptr}, {"timeout", nTimeout}});
}

int32_t VORTA_InviteCall(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId, VORTA_MEDIA_DATA_CB fnData,
                         void* pUser, int32_t nTimeout)
{
    return CoreCall("InviteCall", nPDLLHandle, NeedHandle::Yes, [&](CallRec& rec) -> int32_t {
        if (!szCameraId || !pnSeq || !fnData) return VORTA_ERR_PARAM;
        rec.args = {{"camera", szCameraId}, {"timeout", nTimeout}};
        const int32_t r = OpenVoice(StreamKind::Call, nPDLLHandle, szCameraId, fnData, pUser, pnSeq, 2, 8000, nTimeout);
        if (r == VORTA_OK) rec.nSeq = *pnSeq;
        return r;
    });
}

int32_t VORTA_ByeCall(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nReason, int32_t nTimeout)
{
    // Closes the same kind of stream as VORTA_StopCall, so both calls serve streams from
    // VORTA_StartCall and VORTA_InviteCall alike. The reason is passed on only among the recorded
    // arguments.
    return CloseBySeq("ByeCall", nPDLLHandle, nSeq, StreamKind::Call,
                      {{"param", pParam != nullptr}, {"reason", nReason}, {"timeout", nTimeout}});
}

}  // extern "C"
