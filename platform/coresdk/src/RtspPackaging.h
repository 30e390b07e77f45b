// The RTSP interleaved packaging a site stream is delivered in: one description record (0x24, 0xFF,
// 16-bit big-endian length, the session's SDP without credentials), then every RTP packet as
// interleaved framing (0x24, channel 2*i for the i-th m= line, 16-bit big-endian length, packet).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcore {

constexpr uint8_t kInterleavedMagic = 0x24;
constexpr uint8_t kDescriptionChannel = 0xFF;

// The description record of an SDP text (credentials removed); empty when the text does not fit
// the 16-bit length.
std::vector<uint8_t> DescriptionRecord(const std::string& sdp);

// Appends one packet in interleaved framing; false (nothing appended) when it is longer than 65535.
bool AppendInterleaved(std::vector<uint8_t>& out, uint8_t channel, const uint8_t* packet, size_t len);

// One m= line of a session description, as far as the site streams need it.
struct SdpMedia {
    std::string strMedia;      // "video", "audio", ...
    std::string strDirection;  // "sendonly", "recvonly", "sendrecv" or "inactive" (as the server wrote it)
    std::vector<int> payloadTypes;
    struct Format {
        int nPayloadType = 0;
        std::string strEncoding;  // upper case, e.g. "PCMA"
        int nClockRate = 0;
        int nChannels = 1;      // the rtpmap's third field; 1 when absent
        std::string strConfig;  // a=fmtp "config" (hex), e.g. an AAC AudioSpecificConfig
    };
    std::vector<Format> formats;  // from a=rtpmap, and the static types 0 (PCMU) and 8 (PCMA) without one
};

std::vector<SdpMedia> ParseSdpMedia(const std::string& sdp);

}  // namespace vcore
