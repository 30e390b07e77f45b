// What every talk, broadcast and call shares: the talk audio parameters, the strip-header flag and
// the core SDK's audio send callback. The last start overwrites them for all.
#pragma once

#include <cstdint>

#include "Vorta_Core.h"

// Talk audio types (the request's and the broadcast's "AudioType").
constexpr int32_t kTalkAudioPcm = 1;
constexpr int32_t kTalkAudioALaw = 2;
constexpr int32_t kTalkAudioAmr = 3;
constexpr int32_t kTalkAudioULaw = 4;
// Raw AAC-LC frames of 1024 samples, mono at the talk's sample rate (16-bit capture only).
constexpr int32_t kTalkAudioAac = 22;

struct TalkAudioParams {
    int32_t nAudioType = 0;
    int32_t nAudioBit = 0;
    int32_t nSampleRate = 0;
    int32_t nFrameLen = 0;  // bytes of captured PCM per block
};

struct TalkAudioState {
    TalkAudioParams params;
    // Devices of types 21 and 25 take the encoded voice without the 8-byte talk frame header.
    bool bStripHeader = false;
    VORTA_AUDIO_SEND_CB pfnSend = nullptr;
    int32_t nSendUser = 0;  // the low 32 bits of the value the core SDK handed out with pfnSend
};

// Bytes of captured PCM per block for an audio type: 1280 for A-law, AMR-NB and raw type 101; 320
// for u-law and raw types 5 and 102; 1024 for PCM and every other type.
int32_t TalkFrameLenOfAudioType(int32_t nAudioType);

// The parameter block for a start with these values.
TalkAudioParams MakeTalkAudioParams(int32_t nAudioType, int32_t nAudioBit, int32_t nSampleRate);
