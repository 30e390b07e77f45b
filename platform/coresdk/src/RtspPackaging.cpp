/*
 * Turns a session description and RTP packets into the byte records a session delivers, and reads
 * a description's media lines back into structures. The two writers share one four-byte header
 * layout and keep no state, so the caller decides the order of records. The parser makes a single
 * pass over the lines: an m= line opens an entry, and the attribute lines it knows then change the
 * newest entry.
 */
#include "RtspPackaging.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "SiteConfig.h"

namespace vcore {

std::vector<uint8_t> DescriptionRecord(const std::string& sdp)
{
    const std::string text = WithoutCredentials(sdp);
    // Measured after the credentials are gone, since that is the text sent. RtspSession::OnSdp
    // takes the empty result as a failed open.
    if (text.size() > 0xFFFF) return {};
    std::vector<uint8_t> out;
    out.reserve(4 + text.size());
    out.push_back(kInterleavedMagic);
    out.push_back(kDescriptionChannel);
    // High byte first: a text of 300 bytes gives 0x01, 0x2C.
    out.push_back(static_cast<uint8_t>(text.size() >> 8));
    out.push_back(static_cast<uint8_t>(text.size() & 0xFF));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

bool AppendInterleaved(std::vector<uint8_t>& out, uint8_t channel, const uint8_t* packet, size_t len)
{
    // Checked before the first push: Deliver may already have the description record in this
    // buffer and still sends it when the packet is refused.
    if (len > 0xFFFF) return false;
    out.push_back(kInterleavedMagic);
    out.push_back(channel);
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len & 0xFF));
    out.insert(out.end(), packet, packet + len);
    return true;
}

std::vector<SdpMedia> ParseSdpMedia(const std::string& sdp)
{
    std::vector<SdpMedia> media;
    std::istringstream in(sdp);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("m=", 0) == 0) {
            SdpMedia m;
            std::istringstream f(line.substr(2));
            std::string port, proto, pt;
            f >> m.strMedia >> port >> proto;
            // Tokens that are not one to three digits are skipped, which also keeps std::stoi
            // within range.
            while (f >> pt)
                if (!pt.empty() && std::all_of(pt.begin(), pt.end(), ::isdigit) && pt.size() <= 3)
                    m.payloadTypes.push_back(std::stoi(pt));
            m.strDirection = "sendrecv";
            for (int t : m.payloadTypes)
                if (t == 0 || t == 8) m.formats.push_back({t, t == 0 ? "PCMU" : "PCMA", 8000, 1, ""});
            // Entered even without usable formats, because OnSdp uses the position in this list as
            // the stream number.
            media.push_back(std::move(m));
        } else if (!media.empty() &&
                   (line == "a=sendonly" || line == "a=recvonly" || line == "a=sendrecv" || line == "a=inactive")) {
            media.back().strDirection = line.substr(2);
        } else if (!media.empty() && line.rfind("a=rtpmap:", 0) == 0) {
            // a=rtpmap:<pt> <encoding>/<clock>[/<channels>]
            std::istringstream f(line.substr(9));
            int pt = -1;
            std::string enc;
            if (!(f >> pt >> enc) || pt < 0 || pt > 127) continue;
            SdpMedia::Format fmt{pt, enc.substr(0, enc.find('/')), 0, 1, ""};
            std::transform(fmt.strEncoding.begin(), fmt.strEncoding.end(), fmt.strEncoding.begin(), ::toupper);
            const size_t slash = enc.find('/');
            if (slash != std::string::npos) {
                // atoi stops at the next slash: "MPEG4-GENERIC/16000/2" gives clock 16000, then 2
                // channels. Without a slash the clock stays 0.
                fmt.nClockRate = std::atoi(enc.c_str() + slash + 1);
                const size_t second = enc.find('/', slash + 1);
                if (second != std::string::npos) fmt.nChannels = std::max(1, std::atoi(enc.c_str() + second + 1));
            }
            auto& fs = media.back().formats;
            // One entry per payload type: an rtpmap for 0 or 8 replaces the static default made at
            // the m= line.
            fs.erase(std::remove_if(fs.begin(), fs.end(), [pt](const auto& x) { return x.nPayloadType == pt; }),
                     fs.end());
            fs.push_back(fmt);
        } else if (!media.empty() && line.rfind("a=fmtp:", 0) == 0) {
            // a=fmtp:<pt> name=value;name=value ...: only "config" is kept
            std::istringstream f(line.substr(7));
            int pt = -1;
            std::string params;
            if (!(f >> pt) || !std::getline(f >> std::ws, params)) continue;
            // Parameters reach only formats already listed, so the rtpmap has to come before its
            // fmtp.
            for (auto& fmt : media.back().formats) {
                if (fmt.nPayloadType != pt) continue;
                std::istringstream ps(params);
                std::string kv;
                while (std::getline(ps, kv, ';')) {
                    kv.erase(0, kv.find_first_not_of(' '));
                    const size_t eq = kv.find('=');
                    if (eq == std::string::npos) continue;
                    std::string key = kv.substr(0, eq);
                    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
                    // Only the name is lowered; the value keeps its case.
                    if (key == "config") fmt.strConfig = kv.substr(eq + 1);
                }
            }
        }
    }
    return media;
}

}  // namespace vcore
