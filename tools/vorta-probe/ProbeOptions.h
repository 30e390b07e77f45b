// The command line of vorta-probe.
#pragma once

#include "ZStreamParser.h"

#include <cstdint>
#include <optional>
#include <string>

struct ProbeOptions {
    uint32_t nStreamType = 0;  // ZSP_STREAM_*; 0 = recognise
    int64_t nRtpEncodeType = -1;
    int64_t nRtpPayloadType = -1;
    int64_t nRtpAudioSample = -1;
    bool bRtpDiscard = false;
    uint32_t nChunk = 65536;
    bool bJson = false;
    bool bHash = false;
    std::string strExtractVideo;
    std::string strFile;

    bool IsRtp() const { return nStreamType == ZSP_STREAM_RTP; }
};

// The options, or nullopt with a message in *pError for a bad command line; nullopt with an
// empty *pError when usage was asked for (--help).
std::optional<ProbeOptions> ParseProbeOptions(int argc, char** argv, std::string* pError);

extern const char* const kProbeUsage;
