/*
 * Turns one parsed media line into the set-up its RTP channel is opened with. MapSdpMedia settles
 * the encoding name first, from the rtpmap or the table of static payload types, then picks the
 * container kind and encode type by that name. The helpers check the fmtp parameters the kind
 * depends on and report a problem as text in the note instead of failing the call. Parameter sets
 * gather as start code plus unit, and AAC settings gather in the aac member. Names are compared in
 * upper case, as the description reader stores them.
 */
#include "RtspMediaMap.h"

#include <strings.h>

#include "ZStreamParser.h"
#include "es/BitReader.h"

namespace Zentro::StreamParser {
namespace {

// An nChannels of 0 means the table states no count; MapSdpMedia turns it into 1 when the line is
// audio.
struct SStaticType {
    uint32_t nPayloadType;
    const char* szEncoding;
    uint32_t nClockRate;
    uint32_t nChannels;
};

// Payload types with a fixed meaning that descriptions often state without an rtpmap line.
constexpr SStaticType kStaticTypes[] = {
    {0, "PCMU", 8000, 1},  {3, "GSM", 8000, 1},    {4, "G723", 8000, 1},  {8, "PCMA", 8000, 1},
    {9, "G722", 8000, 1},  {10, "L16", 44100, 2},  {11, "L16", 44100, 1}, {14, "MPA", 90000, 0},
    {18, "G729", 8000, 1}, {26, "JPEG", 90000, 0}, {32, "MPV", 90000, 0}, {34, "H263", 90000, 0},
};

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// Gives -1 for any other character, so a caller tests for a negative value before combining
// digits.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make one byte: "1210" becomes 0x12, 0x10. Empty text succeeds with no bytes, so
// callers that need a minimum check the size themselves. After a failure out may still hold the
// pairs before the bad one.
bool DecodeHex(const std::string& text, std::vector<uint8_t>& out)
{
    out.clear();
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]), lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

// Parameter values keep the case they were written in, so "aac-HBR" has to match as well.
bool EqualsNoCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Appends each base64 unit of a comma-separated list behind a start code. False (and a note
// naming the parameter) when one does not decode.
bool AddParamSets(const SSdpMedia& media, const char* name, SRtpChannelSetup& setup)
{
    const std::string* list = media.Fmtp(name);
    // A parameter that is absent is no error: the sets may still come in the stream.
    if (!list) return true;
    std::vector<uint8_t> unit;
    size_t pos = 0;
    // The <= gives the last unit its pass: with no comma left, comma becomes the list's size and
    // pos then ends one beyond it. An empty list makes one pass and adds nothing.
    while (pos <= list->size()) {
        size_t comma = list->find(',', pos);
        if (comma == std::string::npos) comma = list->size();
        if (comma > pos) {
            // A lone character such as "A" decodes without error but yields no whole byte, so an
            // empty unit is refused too.
            if (!DecodeBase64(list->substr(pos, comma - pos), unit) || unit.empty()) {
                setup.strNote = std::string("a=fmtp ") + name + ": not base64";
                // Drops the sets of earlier calls as well: a bad sprop-sps also removes the VPS
                // added before it, so no partial group remains.
                setup.paramSets.clear();
                return false;
            }
            setup.paramSets.insert(setup.paramSets.end(), kStartCode, kStartCode + 4);
            setup.paramSets.insert(setup.paramSets.end(), unit.begin(), unit.end());
        }
        pos = comma + 1;
    }
    return true;
}

// An fmtp number (0 when absent). False when present and not a number up to max.
bool FmtpNumber(const SSdpMedia& media, const char* name, uint32_t max, uint32_t& out)
{
    out = 0;
    const std::string* v = media.Fmtp(name);
    if (!v) return true;
    // Nine digits reach 999999999 at most, which keeps n within 32 bits.
    if (v->empty() || v->size() > 9) return false;
    uint32_t n = 0;
    for (char c : *v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + uint32_t(c - '0');
    }
    if (n > max) return false;
    out = n;
    return true;
}

// RFC 3640 AAC: the AU header layout and the configuration an ADTS header needs. An empty note
// when usable.
std::string AacSetup(const SSdpMedia& media, SAacConfig& aac)
{
    const std::string* mode = media.Fmtp("mode");
    if (!mode || !(EqualsNoCase(*mode, "AAC-hbr") || EqualsNoCase(*mode, "AAC-lbr")))
        return "a=fmtp mode: not AAC-hbr or AAC-lbr";
    // An absent sizelength reads as 0, and without a size the access units of a packet could not
    // be separated, so 0 is refused here.
    if (!FmtpNumber(media, "sizelength", 16, aac.nSizeLength) || aac.nSizeLength == 0)
        return "a=fmtp sizelength: not 1..16";
    if (!FmtpNumber(media, "indexlength", 8, aac.nIndexLength)) return "a=fmtp indexlength: not 0..8";
    if (!FmtpNumber(media, "indexdeltalength", 8, aac.nIndexDeltaLength)) return "a=fmtp indexdeltalength: not 0..8";
    // With a maximum of 0 these pass only when absent or zero. Any other width would put bits into
    // each AU header that SAacConfig has no field for.
    for (const char* name : {"ctsdeltalength", "dtsdeltalength", "auxiliarydatasizelength", "randomaccessindication",
                             "streamstateindication"}) {
        uint32_t v;
        if (!FmtpNumber(media, name, 0, v)) return std::string("a=fmtp ") + name + ": not supported";
    }
    const std::string* config = media.Fmtp("config");
    std::vector<uint8_t> asc;
    // Both of the first two bytes are read below, hence the minimum of 2.
    if (!config || !DecodeHex(*config, asc) || asc.size() < 2) return "a=fmtp config: no AudioSpecificConfig";
    // audioObjectType (5 bits), samplingFrequencyIndex (4), channelConfiguration (4)
    aac.nObjectType = asc[0] >> 3;
    // The index straddles the two bytes. For config "1210", 0x12 >> 3 gives object type 2, (0x12 &
    // 7) << 1 with the top bit of 0x10 gives index 4, and (0x10 >> 3) & 15 gives channel
    // configuration 2.
    aac.nFrequencyIndex = ((asc[0] & 7u) << 1) | (asc[1] >> 7);
    aac.nChannelConfig = (asc[1] >> 3) & 0x0F;
    // ADTS has two bits for the profile, holding the object type less one, so only 1 to 4 fit.
    if (aac.nObjectType < 1 || aac.nObjectType > 4) return "a=fmtp config: object type an ADTS header cannot state";
    // Index 15 would announce an explicit frequency, which an ADTS header has no room for; 13 and
    // 14 are reserved.
    if (aac.nFrequencyIndex > 12) return "a=fmtp config: sampling frequency an ADTS header cannot state";
    if (aac.nChannelConfig > 7) return "a=fmtp config: channel configuration";
    return {};
}

// RFC 6416 MP4A-LATM with the StreamMuxConfig in the fmtp config (cpresent=0): one program, one
// layer. The rest of the AudioSpecificConfig (extension signalling) and the frame length type are
// not read: senders use type 0 (a length before every unit), as the container reads them.
std::string LatmSetup(const SSdpMedia& media, SAacConfig& aac)
{
    const std::string* cpresent = media.Fmtp("cpresent");
    // An absent cpresent is refused like a 1, since RFC 6416 takes the configuration to be in band
    // by default.
    if (!cpresent || *cpresent != "0") return "a=fmtp cpresent: the configuration in band is not supported";
    const std::string* config = media.Fmtp("config");
    std::vector<uint8_t> smc;
    if (!config || !DecodeHex(*config, smc)) return "a=fmtp config: no StreamMuxConfig";
    CBitReader br(smc.data(), smc.size());
    // The starting values are ones the check below refuses, so a field left unset by a short
    // config cannot pass as valid.
    uint32_t version = 1, sameFraming = 0, subFrames, programs = 1, layers = 1;
    br.ReadBits(1, version);
    br.ReadBits(1, sameFraming);
    // Read only to move past its 6 bits. The fields up to the layer count take 15 bits, so in
    // "40002410" the object type starts at the last bit of the second byte: 2, then frequency
    // index 4 and channel configuration 1.
    br.ReadBits(6, subFrames);
    br.ReadBits(4, programs);
    br.ReadBits(3, layers);
    if (version != 0 || sameFraming != 1 || programs != 0 || layers != 0)
        return "a=fmtp config: StreamMuxConfig of another version or with several programs or layers";
    if (!br.ReadBits(5, aac.nObjectType) || !br.ReadBits(4, aac.nFrequencyIndex) || !br.ReadBits(4, aac.nChannelConfig))
        return "a=fmtp config: no AudioSpecificConfig";
    if (aac.nObjectType < 1 || aac.nObjectType > 4) return "a=fmtp config: object type an ADTS header cannot state";
    if (aac.nFrequencyIndex > 12) return "a=fmtp config: sampling frequency an ADTS header cannot state";
    if (aac.nChannelConfig > 7) return "a=fmtp config: channel configuration";
    // Set last, once every check has passed. After an error the other fields may be partly filled,
    // so the caller goes by the note alone.
    aac.bLatm = true;
    return {};
}

// The prefixes take in every bit rate of G726, such as "G726-32"; a name not listed gets the
// general RTP audio type.
uint32_t AudioEncodeType(const std::string& enc)
{
    if (enc == "PCMA") return ZSP_ENC_AUDIO_144;
    if (enc == "PCMU") return ZSP_ENC_AUDIO_145;
    if (enc == "L16") return ZSP_ENC_L16;
    if (enc.starts_with("G726-") || enc.starts_with("AAL2-G726-")) return ZSP_ENC_G726;
    return ZSP_ENC_AUDIO_RTP;
}

}  // namespace

// Each character adds 6 bits, and a byte leaves as soon as 8 are waiting. "QUI=" brings 18 bits:
// 0x41, 0x42, and two left-over bits that are dropped.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out)
{
    out.clear();
    uint32_t acc = 0;
    int bits = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] != '='; ++i) {
        const char c = text[i];
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            return false;
        // Bits already handed out are shifted up and fall off in the cast to uint8_t, so acc needs
        // no masking.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(uint8_t(acc >> bits));
        }
    }
    // Once padding starts only more of it may follow; its length is not checked, since padding is
    // optional.
    for (; i < text.size(); ++i)
        if (text[i] != '=') return false;
    return true;
}

// The set-up starts as kData with encode type 0, so a return before a branch sets a kind hands the
// line out as opaque data.
SRtpChannelSetup MapSdpMedia(const SSdpMedia& media)
{
    SRtpChannelSetup s;
    s.nPayloadType = media.nPayloadType;
    std::string enc = media.strEncoding;
    s.nClockRate = media.nClockRate;
    s.nChannels = media.nChannels;
    // The table fills in only for a missing rtpmap: payload type 8 alone gives PCMA, 8000 Hz, one
    // channel. An rtpmap takes precedence even for a static number.
    if (!media.bHaveRtpmap) {
        for (const SStaticType& t : kStaticTypes) {
            if (t.nPayloadType == media.nPayloadType) {
                enc = t.szEncoding;
                s.nClockRate = t.nClockRate;
                s.nChannels = t.nChannels;
            }
        }
        if (enc.empty()) {
            s.strNote = "a=rtpmap: none for this payload type";
            return s;
        }
    }
    const bool audio = media.strMedia == "audio";
    if (enc == "H264") {
        s.eKind = ERtpPayloadKind::kH264;
        s.nEncodeType = ZSP_ENC_H264;
        // The result is not needed: a list that does not decode leaves a note and no sets, while
        // the line stays H.264.
        AddParamSets(media, "sprop-parameter-sets", s);
    } else if (enc == "H265") {
        uint32_t don;
        // Absent or 0 passes. A larger value means the payloads carry decoding order fields, and
        // the line then stays opaque data.
        if (!FmtpNumber(media, "sprop-max-don-diff", 0, don)) {
            s.strNote = "a=fmtp sprop-max-don-diff: decoding order numbers are not supported";
            return s;
        }
        s.eKind = ERtpPayloadKind::kH265;
        s.nEncodeType = ZSP_ENC_H265;
        // Stops at the first bad list, because a later one would refill the sets just cleared with
        // an incomplete group.
        for (const char* name : {"sprop-vps", "sprop-sps", "sprop-pps"})
            if (!AddParamSets(media, name, s)) break;
    } else if (enc == "MP4V-ES") {
        s.eKind = ERtpPayloadKind::kMpeg4;
        s.nEncodeType = ZSP_ENC_MPEG4;
    } else if (enc == "JPEG") {
        // The payloads carry RFC 2435 headers, not the JPEG markers a decoder needs: they go out
        // as data frames (one per marker bit) under the JPEG encode type.
        s.nEncodeType = ZSP_ENC_JPEG;
        s.strNote = "JPEG: RFC 2435 payloads are handed out as data";
    } else if ((enc == "MPEG4-GENERIC" || enc == "MP4A-LATM") && audio) {
        // AAC in AU headers or in LATM: a set-up the AAC container cannot take leaves the stream
        // as audio packets, with the reason in the note.
        std::string note = enc == "MPEG4-GENERIC" ? AacSetup(media, s.aac) : LatmSetup(media, s.aac);
        if (note.empty()) {
            s.eKind = ERtpPayloadKind::kAac;
            s.nEncodeType = ZSP_ENC_AAC;
        } else {
            s.eKind = ERtpPayloadKind::kAudio;
            s.nEncodeType = ZSP_ENC_AUDIO_RTP;
            s.strNote = std::move(note);
        }
    } else if (audio) {
        s.eKind = ERtpPayloadKind::kAudio;
        s.nEncodeType = AudioEncodeType(enc);
        // An rtpmap that gives no channel count means one channel for audio.
        if (s.nChannels == 0) s.nChannels = 1;
    }
    // A video line with an encoding no branch names, such as H263, arrives here still as kData,
    // without a note.
    return s;
}

}  // namespace Zentro::StreamParser
