#include "voice/TalkCapture.h"

#include <cstring>

#include "core/ExtLog.h"
#include "voice/VoiceService.h"
#include "voice/TalkDataHandler.h"
#include "voice/TalkFrameEncoder.h"

void OnTalkCapture(const char* pData, int32_t nLen, void* pUser)
{
    auto* pVoice = static_cast<CVoiceService*>(pUser);
    if (pVoice == nullptr || pData == nullptr || nLen <= 0) return;
    // One copy per block: a start on another thread changes the next block, never half of this one.
    const TalkAudioState state = pVoice->TalkAudio();
    const AmrEncodeFn amr = [pVoice](const int16_t* pSamples, uint8_t* pOut) {
        return pVoice->EncodeAmrFrame(pSamples, pOut);
    };
    const TalkFrameSink queue = [&state](const uint8_t* pFrame, size_t nFrameLen, bool bHeader) {
        if (state.pfnSend == nullptr) return;
        // Only a header that was written is stripped: raw voice goes out whole.
        const size_t nSkip = bHeader && state.bStripHeader ? kTalkFrameHeaderLen : 0;
        nxo::DRefPtr<TalkDataMsg> msg(new TalkDataMsg());
        msg->m_pfnSend = state.pfnSend;
        std::memcpy(msg->m_szData, pFrame + nSkip, nFrameLen - nSkip);
        msg->m_nDataLen = static_cast<int32_t>(nFrameLen - nSkip);
        msg->m_nUser = state.nSendUser;
        // A full or stopped queue drops the frame: the capture thread never waits.
        CTalkDataHandler::Instance().PushMsg(msg.get());
    };
    const auto* pBlock = reinterpret_cast<const uint8_t*>(pData);
    if (state.params.nAudioType == kTalkAudioAac)
        pVoice->EncodeAacBlock(state.params, pBlock, static_cast<size_t>(nLen), queue);
    else
        EncodeTalkBlock(state.params, pBlock, static_cast<size_t>(nLen), amr, queue);
}
