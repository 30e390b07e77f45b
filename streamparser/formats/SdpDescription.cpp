/*
 * Reads session description text in one pass and keeps only the media lines with the format
 * details that mapping needs. ParseSdp checks the bytes, cuts the text into lines and hands each
 * non-empty one to CSdpReader, which dispatches on the type letter. A media line appends an entry,
 * and the attributes after it fill that last entry, so lines must be fed in order. The first
 * failure writes the error text and ends the parse.
 */
#include "SdpDescription.h"

#include <cctype>

namespace Zentro::StreamParser {
namespace {

// The result points into the same characters as s, so it lives only as long as they do.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The next space-separated word of s (s moves past it).
std::string_view Word(std::string_view& s)
{
    // At the end of the text the word is empty, which is how Media notices a missing field.
    s = Trim(s);
    size_t end = s.find_first_of(" \t");
    std::string_view w = s.substr(0, end);
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
    return w;
}

// A decimal number of at most 10 digits and at most max.
bool Number(std::string_view s, uint64_t max, uint32_t& out)
{
    // Ten digits stay far below the 64-bit limit, so v cannot overflow before it is compared with
    // max. Every max passed here fits 32 bits, which makes the narrowing below lossless. On
    // failure out is left as it was.
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > max) return false;
    out = uint32_t(v);
    return true;
}

std::string Lower(std::string_view s)
{
    std::string r(s);
    // The cast matters for UTF-8 bytes: std::tolower is undefined for negative values other than
    // EOF.
    for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Encoding names are stored this way so that the mapping can compare them exactly.
std::string Upper(std::string_view s)
{
    std::string r(s);
    for (char& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Holds references to the caller's description and error text, so it must not outlive them. Once a
// call has returned false the parse is over.
class CSdpReader {
public:
    CSdpReader(SSdpDescription& out, std::string& error) : m_out(out), m_error(error) {}

    bool Line(size_t nLine, std::string_view line)
    {
        m_nLine = nLine;
        // The length is tested first because line[1] is read next.
        if (line.size() < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z')
            return Fail("?", "not a type=value line");
        const char type = line[0];
        std::string_view value = line.substr(2);
        if (!m_bVersion) {
            // The first non-empty line has to be the version; nothing is stored before it has been
            // seen.
            if (type != 'v' || Trim(value) != "0") return Fail("v=", "the description must begin with version 0");
            m_bVersion = true;
            return true;
        }
        if (type == 'm') return Media(value);
        // Attributes before the first media line belong to the session and are passed over; this
        // test also guarantees Attribute an entry to fill.
        if (type == 'a' && !m_out.media.empty()) return Attribute(value);
        return true;
    }

    bool End()
    {
        if (!m_bVersion) return Fail("v=", "no version line");
        return true;
    }

    // Returns false in every case, so that a caller can report and leave in one statement.
    bool Fail(std::string_view field, std::string_view why)
    {
        m_error = "line " + std::to_string(m_nLine) + " (" + std::string(field) + "): " + std::string(why);
        return false;
    }

private:
    bool Media(std::string_view v)
    {
        if (m_out.media.size() >= kSdpMaxMedia) return Fail("m=", "more than 127 media lines");
        // Built apart and appended only when all fields have passed, so a refused line leaves no
        // entry.
        SSdpMedia m;
        m.strMedia = Word(v);
        std::string_view port = Word(v);
        std::string_view proto = Word(v);
        // Only the first format is read: "RTP/AVP 96 97" keeps 96, and attributes for 97 are
        // ignored later.
        std::string_view fmt = Word(v);
        if (m.strMedia.empty()) return Fail("m=", "media");
        // The port may carry a count of ports ("5000/2").
        uint32_t n;
        // The port is checked but not kept.
        if (!Number(port.substr(0, port.find('/')), 65535, n)) return Fail("m=", "port");
        if (proto.empty()) return Fail("m=", "proto");
        if (fmt.empty()) return Fail("m=", "fmt");
        // Only RTP profiles number their formats; another line still takes its channel pair.
        m_bRtp = proto.starts_with("RTP/");
        if (m_bRtp && !Number(fmt, 127, m.nPayloadType)) return Fail("m=", "fmt (payload type 0..127)");
        m_out.media.push_back(std::move(m));
        return true;
    }

    bool Attribute(std::string_view v)
    {
        SSdpMedia& m = m_out.media.back();
        const bool rtpmap = v.starts_with("rtpmap:"), fmtp = v.starts_with("fmtp:");
        // Without an RTP profile there is no payload type to match, so the attributes of such a
        // line are skipped, like those of other names.
        if (!m_bRtp || (!rtpmap && !fmtp)) return true;
        const char* field = rtpmap ? "a=rtpmap" : "a=fmtp";
        // The lengths of "rtpmap:" and "fmtp:".
        v.remove_prefix(rtpmap ? 7 : 5);
        uint32_t pt;
        if (!Number(Word(v), 127, pt)) return Fail(field, "payload type");
        if (pt != m.nPayloadType) return true;  // another format of the line: not the one used
        return rtpmap ? Rtpmap(m, Trim(v)) : Fmtp(m, Trim(v));
    }

    bool Rtpmap(SSdpMedia& m, std::string_view v)
    {
        // encoding name / clock rate [/ channels]
        size_t a = v.find('/');
        // "MPEG4-GENERIC/16000/2" splits into the name, clock rate 16000 and 2 channels; the slash
        // after the name is required, the second one is not.
        if (a == 0 || a == std::string_view::npos) return Fail("a=rtpmap", "encoding name");
        m.strEncoding = Upper(v.substr(0, a));
        std::string_view rest = v.substr(a + 1);
        size_t b = rest.find('/');
        if (!Number(rest.substr(0, b), 1000000000, m.nClockRate) || m.nClockRate == 0)
            return Fail("a=rtpmap", "clock rate");
        // Cleared so that a repeated rtpmap without a count does not keep the earlier one.
        m.nChannels = 0;
        // A stated 0 is refused because 0 is stored to mean that no count was given.
        if (b != std::string_view::npos && (!Number(rest.substr(b + 1), 255, m.nChannels) || m.nChannels == 0))
            return Fail("a=rtpmap", "channels");
        m.bHaveRtpmap = true;
        return true;
    }

    bool Fmtp(SSdpMedia& m, std::string_view v)
    {
        // A second fmtp line for the same payload type replaces the first instead of adding to it.
        m.fmtp.clear();
        while (!v.empty()) {
            size_t semi = v.find(';');
            std::string_view item = Trim(v.substr(0, semi));
            // Moves on before the empty-item test, so that ";;" or a trailing semicolon cannot
            // stall the loop.
            v.remove_prefix(semi == std::string_view::npos ? v.size() : semi + 1);
            if (item.empty()) continue;
            if (m.fmtp.size() >= kSdpMaxFmtpParams) return Fail("a=fmtp", "more than 64 parameters");
            // Values may hold '=' themselves (base64 padding): the name ends at the first one.
            size_t eq = item.find('=');
            std::string_view name = Trim(item.substr(0, eq));
            if (name.empty()) return Fail("a=fmtp", "parameter name");
            // A name without '=' is kept with an empty value, so a lookup can tell it from an
            // absent one.
            std::string_view value = eq == std::string_view::npos ? std::string_view{} : Trim(item.substr(eq + 1));
            m.fmtp.emplace_back(Lower(name), std::string(value));
        }
        return true;
    }

    SSdpDescription& m_out;
    std::string& m_error;
    size_t m_nLine = 0;
    bool m_bVersion = false;
    bool m_bRtp = false;  // the current media line has an RTP profile
};

}  // namespace

const std::string* SSdpMedia::Fmtp(std::string_view name) const
{
    // With a repeated name the first one wins. The pointer refers into the list and is valid only
    // while that is unchanged.
    for (const auto& [k, v] : fmtp)
        if (k == name) return &v;
    return nullptr;
}

bool ParseSdp(const uint8_t* text, size_t n, SSdpDescription& out, std::string& error)
{
    // Clears what an earlier parse left. After a rejection out may hold the media lines read
    // before the failure.
    out = SSdpDescription{};
    CSdpReader reader(out, error);
    if (n > kSdpMaxBytes) return reader.Fail("description", "longer than 65531 bytes");
    size_t nLine = 0, start = 0;
    // Running to n inclusive treats the end of the text as a line end, so a last line without a
    // newline is still read; text[n] itself is not touched.
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && text[i] != '\n') {
            // Text only: tabs and bytes from space on (UTF-8 names included), no other control bytes.
            const uint8_t c = text[i];
            if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F) {
                error = "line " + std::to_string(nLine + 1) + ": byte " + std::to_string(i) + " is no text";
                return false;
            }
            continue;
        }
        // Counted before empty lines are skipped, so the numbers in messages match the text.
        ++nLine;
        std::string_view line(reinterpret_cast<const char*>(text) + start, i - start);
        start = i + 1;
        // Accepts both CRLF and bare LF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (!reader.Line(nLine, line)) return false;
    }
    return reader.End();
}

}  // namespace Zentro::StreamParser
