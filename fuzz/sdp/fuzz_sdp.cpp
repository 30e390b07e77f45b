// Fuzzes the session description reader and the media line mapping: any text is read within its
// bounds, a refusal names a line, and every media line maps to a setup whose parameters stay
// within their fields.
#include <cstdio>
#include <cstdlib>

#include "formats/RtspMediaMap.h"
#include "formats/SdpDescription.h"

using namespace Zentro::StreamParser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SSdpDescription sdp;
    std::string error;
    if (!ParseSdp(data, size, sdp, error)) {
        if (error.rfind("line ", 0) != 0) {
            std::fprintf(stderr, "a refusal that names no line: %s\n", error.c_str());
            std::abort();
        }
        return 0;
    }
    if (sdp.media.size() > kSdpMaxMedia) std::abort();
    for (const SSdpMedia& m : sdp.media) {
        const SRtpChannelSetup s = MapSdpMedia(m);
        if (s.nPayloadType > 127) std::abort();
        if (s.eKind == ERtpPayloadKind::kAac &&
            (s.aac.nSizeLength == 0 || s.aac.nSizeLength > 16 || s.aac.nObjectType < 1 || s.aac.nObjectType > 4 ||
             s.aac.nFrequencyIndex > 12 || s.aac.nChannelConfig > 7))
            std::abort();
    }
    return 0;
}
