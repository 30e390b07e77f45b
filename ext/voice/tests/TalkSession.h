// Talks on the embedded platform: the request a test opens one with, and the operator's voice as
// the platform received it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "Vorta_Ext.h"
#include "Vorta_Sim.h"

inline VORTA_TALK_REQUEST TalkRequest(const char* szCamera, int32_t nType, int32_t nBits = 16, int32_t nRate = 8000)
{
    VORTA_TALK_REQUEST req{};
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCamera);
    req.nAudioType = nType;
    req.nAudioBit = nBits;
    req.nSampleRate = nRate;
    return req;
}

// Every byte the platform received from the user's talks; their number of blocks in *pnBlocks.
inline std::vector<uint8_t> Sent(int32_t nUser, int32_t* pnBlocks = nullptr)
{
    int32_t nTotal = 0;
    VSIM_GetAudioSent(nUser, nullptr, 0, &nTotal, pnBlocks);
    std::vector<uint8_t> out(static_cast<size_t>(nTotal));
    VSIM_GetAudioSent(nUser, out.data(), nTotal, &nTotal, pnBlocks);
    return out;
}

// The number of blocks the platform received from the user's talks.
inline int32_t SentBlocks(int32_t nUser)
{
    int32_t nBlocks = 0;
    VSIM_GetAudioSent(nUser, nullptr, 0, nullptr, &nBlocks);
    return nBlocks;
}
