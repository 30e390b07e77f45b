#include "voice/TalkAudioState.h"

int32_t TalkFrameLenOfAudioType(int32_t nAudioType)
{
    switch (nAudioType) {
        case kTalkAudioALaw:
        case kTalkAudioAmr:
        case 101: return 1280;
        case kTalkAudioULaw:
        case 5:
        case 102: return 320;
        case kTalkAudioAac: return 2048;  // one AAC frame of 16-bit samples
        default: return 1024;
    }
}

TalkAudioParams MakeTalkAudioParams(int32_t nAudioType, int32_t nAudioBit, int32_t nSampleRate)
{
    TalkAudioParams p;
    p.nAudioType = nAudioType;
    p.nAudioBit = nAudioBit;
    p.nSampleRate = nSampleRate;
    p.nFrameLen = TalkFrameLenOfAudioType(nAudioType);
    return p;
}
