/*
 * Turns the argument vector into a ProbeOptions in one pass from left to right, then checks what
 * can only be known at the end: that a file was named and that RTP came with both of its type
 * numbers. An option's value is the argument after it, so taking one moves the index a step
 * further. The first fault ends the pass with a message in *pError. A request for help ends it
 * with that string empty, which is how main tells the two apart.
 */
#include "ProbeOptions.h"

#include "ZStreamParser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const char* const kProbeUsage =
    "usage: vorta-probe [options] FILE\n"
    "Feeds FILE block by block to the stream parser and prints a summary of the frames found.\n"
    "  --type auto|vovu|ps|ts|h264|h265|rtp|rtsp   stream format (default auto)\n"
    "  --rtp-encode-type N --rtp-payload-type N   required with --type rtp\n"
    "  --rtp-audio-sample N, --rtp-discard        further RTP settings\n"
    "  --chunk N            bytes per input call (default 65536; RTP: one packet per call)\n"
    "  --json               one JSON object per frame record\n"
    "  --hash               add frame_crc and stream_crc (CRC-32) to the JSON\n"
    "  --extract-video OUT  write the frame data of every good video record to OUT\n"
    "  --help               print this text\n"
    "Exit status: 0 when FILE was read, 2 on bad arguments or a FILE that cannot be read.\n";

namespace {

// Takes s only when all of it is a decimal number from nMin to nMax, both included: "12x" stops at
// the x and is refused. *pOut is written on success alone.
bool ParseNumber(const char* s, int64_t nMin, int64_t nMax, int64_t* pOut)
{
    if (!s || !*s) return false;
    // strtoll reports overflow through errno but does not reset it on success, so a leftover value
    // would refuse a good number.
    errno = 0;
    char* pEnd = nullptr;
    const long long v = std::strtoll(s, &pEnd, 10);
    if (errno != 0 || *pEnd != '\0' || v < nMin || v > nMax) return false;
    *pOut = v;
    return true;
}

struct TypeName {
    const char* szName;
    uint32_t nType;
};
const TypeName kTypes[] = {
    {"auto", ZSP_STREAM_AUTO},   {"vovu", ZSP_STREAM_VOVU},    {"ps", ZSP_STREAM_MPEG2_PS},
    {"ts", ZSP_STREAM_MPEG2_TS}, {"h264", ZSP_STREAM_H264_ES}, {"h265", ZSP_STREAM_H265_ES},
    {"rtp", ZSP_STREAM_RTP},     {"rtsp", ZSP_STREAM_RTSP},
};

}  // namespace

std::optional<ProbeOptions> ParseProbeOptions(int argc, char** argv, std::string* pError)
{
    ProbeOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* szValue = i + 1 < argc ? argv[i + 1] : nullptr;
        int64_t v = 0;
        // Stepping i over the value keeps the loop from taking it for FILE. An option at the very
        // end has a null szValue, which ParseNumber refuses.
        auto needNumber = [&](int64_t nMin, int64_t nMax) {
            if (!ParseNumber(szValue, nMin, nMax, &v)) {
                *pError = arg + " needs a number from " + std::to_string(nMin) + " to " + std::to_string(nMax);
                return false;
            }
            ++i;
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            pError->clear();
            return std::nullopt;
        } else if (arg == "--type") {
            bool bFound = false;
            for (const TypeName& t : kTypes) {
                if (szValue && std::strcmp(szValue, t.szName) == 0) {
                    o.nStreamType = t.nType;
                    bFound = true;
                }
            }
            // A missing value ends here too, since a null szValue matches no name.
            if (!bFound) {
                *pError = "--type needs one of auto vovu ps ts h264 h265 rtp rtsp";
                return std::nullopt;
            }
            ++i;
        } else if (arg == "--rtp-encode-type") {
            if (!needNumber(0, 255)) return std::nullopt;
            o.nRtpEncodeType = v;
        } else if (arg == "--rtp-payload-type") {
            if (!needNumber(0, 127)) return std::nullopt;
            o.nRtpPayloadType = v;
        } else if (arg == "--rtp-audio-sample") {
            if (!needNumber(1, 1000000)) return std::nullopt;
            o.nRtpAudioSample = v;
        } else if (arg == "--rtp-discard") {
            o.bRtpDiscard = true;
        } else if (arg == "--chunk") {
            // The upper limit keeps the cast below lossless; a chunk of 0 would make FeedChunks
            // see the end of the input at once.
            if (!needNumber(1, 0x7FFFFFFF)) return std::nullopt;
            o.nChunk = uint32_t(v);
        } else if (arg == "--json") {
            o.bJson = true;
        } else if (arg == "--hash") {
            o.bHash = true;
        } else if (arg == "--extract-video") {
            if (!szValue) {
                *pError = "--extract-video needs a file name";
                return std::nullopt;
            }
            o.strExtractVideo = szValue;
            ++i;
        } else if (arg.size() > 1 && arg[0] == '-') {
            *pError = "unknown option " + arg;
            return std::nullopt;
        } else if (o.strFile.empty()) {
            // A lone "-" also lands here as a name.
            o.strFile = arg;
        } else {
            *pError = "only one FILE";
            return std::nullopt;
        }
    }
    if (o.strFile.empty()) {
        *pError = "no FILE";
        return std::nullopt;
    }
    // Both fields start at -1, outside their ranges, so negative means not given.
    if (o.IsRtp() && (o.nRtpEncodeType < 0 || o.nRtpPayloadType < 0)) {
        *pError = "--type rtp needs --rtp-encode-type and --rtp-payload-type";
        return std::nullopt;
    }
    return o;
}
