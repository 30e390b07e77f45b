// The part of a broadcast request this library reads: the audio of the first device listed.
#pragma once

#include <cstdint>

struct BroadcastAudio {
    int32_t nAudioType = 0;
    int32_t nAudioBit = 0;
    int32_t nSampleRate = 0;
};

// Reads "AudioType", "AudioBit" and "SampleRate" of the first element of "params" -> "TalkDevList"
// (comments allowed). A member that is missing or not an integer, an empty or absent list, read as
// 0. False when szJson is not JSON.
bool ReadBroadcastAudio(const char* szJson, BroadcastAudio& out);
