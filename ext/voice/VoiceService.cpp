// The voice service's shutdowns and counts.
#include "voice/VoiceService.h"

#include <opencore-amrnb/interf_enc.h>

#include <vector>

#include "core/ExtLog.h"
#include "core/ExtVocabulary.h"
#include "core/PDLLVortaExt.h"
#include "voice/TalkDataHandler.h"

CVoiceService::CVoiceService(const ExtPlatform& platform) : m_platform(platform)
{
    // Created now, so the talk path has its queue from library load on.
    CTalkDataHandler::Instance();
    nxo::DMutexGuard guard(m_mtxTalkAudio);
    m_pAmrEncoder = Encoder_Interface_init(0);  // no DTX
}

CVoiceService::~CVoiceService()
{
    {
        // The talks themselves are closed by Uninitialize; unloading only forgets them.
        nxo::DMutexGuard guard(m_mtxTalkCamera);
        m_mapTalkCamera.clear();
    }
    ClearSendCallbackAndEncoder();
    OBJ_LOG("~CPDLLVortaExt", kLogProgress, "Clear Encoder_Interface_exit end");
}

void CVoiceService::Uninitialize()
{
    ClearSendCallbackAndEncoder();
    CloseAllTalkStreams();
}

void CVoiceService::CloseHandle(int32_t nPDLLHandle)
{
    // The talk records of the handle, each as its stop closes it; then its talks in the core SDK.
    std::vector<int32_t> seqs;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        for (const auto& [key, info] : VortaDllExt.m_mapSeqToPlayer)
            if (key.nPDLLHandle == nPDLLHandle && info.nPlayMode == ToInt(PlayMode::kTalk)) seqs.push_back(key.nSeq);
    }
    for (int32_t nSeq : seqs) CloseTalkPlayInfo(nPDLLHandle, nSeq);
    CloseAllTalkStreams(nPDLLHandle);
}

void CVoiceService::AddRecordCounts(RecordCounts& counts)
{
    nxo::DMutexGuard guard(m_mtxTalkCamera);
    counts.emplace_back("m_mapTalkCamera", m_mapTalkCamera.size());
}

void CVoiceService::SetTalkSendCallbackForTest(VORTA_AUDIO_SEND_CB pfnSend, int32_t nUser)
{
    nxo::DMutexGuard guard(m_mtxTalkAudio);
    m_talkAudio.pfnSend = pfnSend;
    m_talkAudio.nSendUser = nUser;
}

void CVoiceService::RememberTalkCameraForTest(const SeqKey& key, const std::string& strCameraId)
{
    nxo::DMutexGuard guard(m_mtxTalkCamera);
    m_mapTalkCamera[key] = strCameraId;
}

std::map<SeqKey, std::string> CVoiceService::TalkCamerasForTest()
{
    nxo::DMutexGuard guard(m_mtxTalkCamera);
    return m_mapTalkCamera;
}
