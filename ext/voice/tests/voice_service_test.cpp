// The voice service built on a fake core SDK: the talk's device, its send callback and the closes
// scripted here; its records go into the stream registry as the real starts put them there.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/PDLLVortaExt.h"
#include "voice/VoiceService.h"
#include "Vorta_Core.h"

namespace {

int32_t SendVoice(const uint8_t*, int32_t, int32_t)
{
    return 0;
}

// Opens talks with seqs 70, 71, ...; the talk's device has the scripted type; records every close.
class FakeCore : public CExtCoreSdk {
public:
    int32_t nDeviceType = 21;
    int32_t nNextSeq = 70;
    int32_t nOpenResult = 0;
    std::vector<std::string> closes;

    int32_t GetDevIdByChnId(int32_t, const char*, char* szDeviceId) override
    {
        std::snprintf(szDeviceId, 64, "dev-1");
        return 0;
    }
    int32_t GetDeviceTypeByDevId(int32_t, const char* szDeviceId, int32_t* pnType) override
    {
        *pnType = std::strcmp(szDeviceId, "dev-1") == 0 ? nDeviceType : 0;
        return 0;
    }
    int32_t GetTalkStream(int32_t, int32_t* pnSeq, const VORTA_TALK_REQ*, VORTA_MEDIA_DATA_CB, void*, int32_t) override
    {
        if (nOpenResult != 0) return nOpenResult;
        *pnSeq = nNextSeq++;
        return 0;
    }
    int32_t GetSdkAudioCallbackInfo(int32_t nPDLLHandle, VORTA_AUDIO_SEND_CB* pfnSend, int64_t* pnUser) override
    {
        *pfnSend = SendVoice;
        *pnUser = (int64_t{1} << 40) | nPDLLHandle;  // only the low 32 bits travel with the voice
        return 0;
    }
    int32_t CloseTalkStreamBySeq(int32_t h, int32_t nSeq, int32_t) override
    {
        closes.push_back("talk h" + std::to_string(h) + " seq" + std::to_string(nSeq));
        return 0;
    }
};

VORTA_TALK_REQUEST TalkRequest(const char* szCameraId, int32_t nAudioType)
{
    VORTA_TALK_REQUEST req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nAudioType = nAudioType;
    req.nAudioBit = 16;
    req.nSampleRate = 8000;
    return req;
}

bool HasRecord(int32_t h, int32_t nSeq)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    return VortaDllExt.m_mapSeqToPlayer.count(SeqKey{h, nSeq}) != 0;
}

class VoiceServiceTest : public ::testing::Test {
protected:
    FakeCore m_core;
    CExtPlayerFactory m_players;
    CTimerService m_timers;
    CVoiceService m_service{ExtPlatform{m_core, m_players, m_timers}};
};

// A talk through the service: its record in the registry on the talk port, its camera kept, the
// audio state of its request, the header left out for a device of type 21, the send callback with
// the low 32 bits of its value; the stop closes it in the core and here, and forgets the camera.
TEST_F(VoiceServiceTest, ATalkSetsTheSharedAudioStateAndItsStopLeavesNothing)
{
    int32_t nSeq = -1;
    const VORTA_TALK_REQUEST req = TalkRequest("cam-1", kTalkAudioALaw);
    ASSERT_TRUE(m_service.StartTalk(5, &nSeq, req, 1000).Ok());
    EXPECT_EQ(nSeq, 70);
    EXPECT_TRUE(HasRecord(5, 70));
    EXPECT_EQ(m_service.TalkCamerasForTest().at(SeqKey{5, 70}), "cam-1");
    TalkAudioState state = m_service.TalkAudio();
    EXPECT_EQ(state.params.nAudioType, kTalkAudioALaw);
    EXPECT_EQ(state.params.nFrameLen, 1280);
    EXPECT_TRUE(state.bStripHeader);
    EXPECT_EQ(state.pfnSend, &SendVoice);
    EXPECT_EQ(state.nSendUser, 5);

    // A device of another type keeps the header; the last start wins for every talk.
    m_core.nDeviceType = 1;
    int32_t nSeq2 = -1;
    ASSERT_TRUE(m_service.StartTalk(5, &nSeq2, TalkRequest("cam-2", kTalkAudioULaw), 1000).Ok());
    state = m_service.TalkAudio();
    EXPECT_FALSE(state.bStripHeader);
    EXPECT_EQ(state.params.nFrameLen, 320);

    // The talk record has no player (its first frame makes none here): the stop tells it.
    const ExtStatus st = m_service.StopTalk(5, 70, 1000, false);
    EXPECT_EQ(st.result, ExtResult::kNoStream);
    EXPECT_EQ(m_core.closes, (std::vector<std::string>{"talk h5 seq70"}));
    EXPECT_FALSE(HasRecord(5, 70));
    EXPECT_EQ(m_service.TalkCamerasForTest().count(SeqKey{5, 70}), 0u);

    // The handle's close takes the other talk, in the core and in the registry.
    m_service.CloseHandle(5);
    EXPECT_EQ(m_core.closes, (std::vector<std::string>{"talk h5 seq70", "talk h5 seq71"}));
    EXPECT_FALSE(HasRecord(5, 71));
    RecordCounts counts;
    m_service.AddRecordCounts(counts);
    for (const auto& [name, n] : counts) EXPECT_EQ(n, 0u) << name;
}

// A refused open: the core's code forwarded, nothing stored, no send callback fetched. The
// shutdown clears the send callback, and the encoder state comes back for the next talk.
TEST_F(VoiceServiceTest, ARefusedTalkStoresNothingAndTheShutdownClearsTheSendCallback)
{
    m_core.nOpenResult = VORTA_ERR_CHANNEL_OFFLINE;
    int32_t nSeq = -1;
    const ExtStatus st = m_service.StartTalk(6, &nSeq, TalkRequest("cam-1", kTalkAudioAmr), 1000);
    EXPECT_EQ(st.result, ExtResult::kForwarded);
    EXPECT_EQ(st.nForwarded, VORTA_ERR_CHANNEL_OFFLINE);
    EXPECT_TRUE(m_service.TalkCamerasForTest().empty());
    EXPECT_EQ(m_service.TalkAudio().pfnSend, nullptr);

    m_core.nOpenResult = 0;
    ASSERT_TRUE(m_service.StartTalk(6, &nSeq, TalkRequest("cam-1", kTalkAudioAmr), 1000).Ok());
    m_service.Uninitialize();
    EXPECT_EQ(m_core.closes, (std::vector<std::string>{"talk h6 seq70"}));
    EXPECT_EQ(m_service.TalkAudio().pfnSend, nullptr);
    // Uninitialize leaves the record to the registry's own teardown: the root's. Here by hand.
    m_service.CloseHandle(6);
    const std::vector<int16_t> silence(160, 0);
    uint8_t out[64];
    EXPECT_EQ(m_service.EncodeAmrFrame(silence.data(), out), 27);  // MR102 in storage format
}

}  // namespace
