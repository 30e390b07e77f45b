// The session description (SDP text) of an RTSP stream, read by a bounded parser of its own: only
// what mapping the media to encode types needs (each m= line with the rtpmap and fmtp attributes
// of its first payload type). Every rejection names the line and field it failed on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Zentro::StreamParser {

// Limits of the text taken: the description record's 16-bit length less its own 4 bytes, and
// one RTP and one RTCP channel per media line within the channel numbers 0..254.
constexpr size_t kSdpMaxBytes = 65531;
constexpr size_t kSdpMaxMedia = 127;
constexpr size_t kSdpMaxFmtpParams = 64;

struct SSdpMedia {
    std::string strMedia;  // "video", "audio", "application", ... as the m= line gives it
    uint32_t nPayloadType = 0;
    bool bHaveRtpmap = false;
    std::string strEncoding;  // rtpmap encoding name, upper-cased
    uint32_t nClockRate = 0;
    uint32_t nChannels = 0;  // 0: rtpmap states none
    // fmtp parameters of the payload type, names lower-cased, values as written.
    std::vector<std::pair<std::string, std::string>> fmtp;

    // The value of an fmtp parameter (name in lower case), or null.
    const std::string* Fmtp(std::string_view name) const;
};

struct SSdpDescription {
    std::vector<SSdpMedia> media;
};

// Parses text[0..n). False on rejection; error then names the field ("line 4 (m=): port").
bool ParseSdp(const uint8_t* text, size_t n, SSdpDescription& out, std::string& error);

}  // namespace Zentro::StreamParser
