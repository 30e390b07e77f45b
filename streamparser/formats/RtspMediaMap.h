// What one media line of an RTSP session description carries, in this library's terms: the
// encode type, the RTP container that reassembles its frames, and the stream parameters the
// description gives out of band (parameter sets, AAC configuration).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/SdpDescription.h"

namespace Zentro::StreamParser {

enum class ERtpPayloadKind { kH264, kH265, kMpeg4, kJpeg, kAac, kAudio, kData };

// RFC 3640 (mpeg4-generic) AU header layout and the AudioSpecificConfig fields an ADTS header
// repeats.
struct SAacConfig {
    uint32_t nSizeLength = 0;  // bits of each AU header's size
    uint32_t nIndexLength = 0;
    uint32_t nIndexDeltaLength = 0;
    uint32_t nObjectType = 0;  // 1..4: Main, LC, SSR, LTP
    uint32_t nFrequencyIndex = 0;
    uint32_t nChannelConfig = 0;
    // MP4A-LATM (RFC 6416, configuration out of band): each packet run up to the marker bit is
    // one audioMuxElement of subframes, each a length (bytes of 255 and a last one) and a unit.
    bool bLatm = false;
};

struct SRtpChannelSetup {
    ERtpPayloadKind eKind = ERtpPayloadKind::kData;
    uint32_t nPayloadType = 0;
    uint32_t nEncodeType = 0;  // ZSP_ENC_*; 0 for data
    uint32_t nClockRate = 0;
    uint32_t nChannels = 0;
    // Annex B parameter sets (start code + unit each) from sprop-parameter-sets or
    // sprop-vps/sps/pps, for key pictures that come without them.
    std::vector<uint8_t> paramSets;
    SAacConfig aac;
    // Why a media line the library would otherwise reassemble is handed out as opaque data
    // ("a=fmtp config: ..."), empty when it is not.
    std::string strNote;
};

// Maps one media line. Never fails: a line that cannot be reassembled becomes opaque data (video
// and audio lines of an unknown encoding are data frames too, audio "other audio"), with a note
// naming the field when a known encoding's parameters are unusable.
SRtpChannelSetup MapSdpMedia(const SSdpMedia& media);

// Base64 (RFC 4648, padding optional) into out. False on a character outside the alphabet.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out);

}  // namespace Zentro::StreamParser
