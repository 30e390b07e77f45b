#include "formats/tests/GstRtp.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gtest/gtest.h>

#include <map>

#include "es/tests/FfmpegTool.h"

namespace Zentro::StreamParser::Fixture {
namespace {

uint32_t Timestamp(const Bytes& p)
{
    return p.size() < 8 ? 0 : uint32_t{p[4]} << 24 | uint32_t{p[5]} << 16 | uint32_t{p[6]} << 8 | p[7];
}

// The caps GStreamer printed for the payloader's output (its source pad or the sink pad behind it:
// a change is not always printed for both), newest first: the first ones may come before the
// encoder's parameter sets, and a line the threads of a pipeline wrote into each other does not
// parse.
std::vector<std::string> PayloaderCaps(const std::string& log)
{
    const std::string key = ": caps = application/x-rtp,";
    std::vector<std::string> out;
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        const size_t begin = at + key.size() - std::string("application/x-rtp,").size();
        out.insert(out.begin(), log.substr(begin, log.find('\n', begin) - begin));
    }
    return out;
}

// The SDP media section GStreamer's SDP library writes for the caps; empty when they do not parse.
std::string MediaOfCaps(const std::string& capsText, uint32_t& clock)
{
    gst_init(nullptr, nullptr);
    GstCaps* caps = gst_caps_from_string(capsText.c_str());
    if (!caps) return {};
    gint rate = 0;
    gst_structure_get_int(gst_caps_get_structure(caps, 0), "clock-rate", &rate);
    clock = uint32_t(rate);
    GstSDPMedia* media = nullptr;
    gst_sdp_media_new(&media);
    gst_sdp_media_set_port_info(media, 0, 1);
    gst_sdp_media_set_proto(media, "RTP/AVP");
    std::string out;
    if (gst_sdp_media_set_media_from_caps(caps, media) == GST_SDP_OK) {
        gchar* text = gst_sdp_media_as_text(media);
        out = text ? text : "";
        g_free(text);
    }
    gst_sdp_media_free(media);
    gst_caps_unref(caps);
    return out;
}

}  // namespace

GstRtpStream MakeGstRtp(const std::string& name, const std::string& pipeline, const std::string& require)
{
    static std::map<std::string, GstRtpStream> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    GstRtpStream s;
    std::string log;
    // gst-launch prints caps changes as bus messages, which a short pipeline may end before: run
    // it again then.
    for (int attempt = 0; attempt < 5 && s.strMedia.find(require) == std::string::npos; ++attempt) {
        log = RunTool("gst-launch-1.0 -v " + pipeline + " ! rtpstreampay ! filesink location=" + StreamPath(name) +
                      " 2>&1");
        for (const std::string& caps : PayloaderCaps(log))
            if ((s.strMedia = MediaOfCaps(caps, s.nClockRate)).find(require) != std::string::npos) break;
    }
    EXPECT_NE(s.strMedia.find(require), std::string::npos) << log;
    // RFC 4571 framing: 16-bit length, packet.
    const Bytes file = ReadFile(StreamPath(name));
    for (size_t i = 0; i + 2 <= file.size();) {
        const size_t len = size_t{file[i]} << 8 | file[i + 1];
        if (i + 2 + len > file.size()) break;
        s.packets.emplace_back(file.begin() + long(i) + 2, file.begin() + long(i + 2 + len));
        i += 2 + len;
    }
    EXPECT_FALSE(s.packets.empty()) << pipeline;
    made[name] = s;
    return s;
}

std::string SessionDescription(const std::vector<std::string>& media)
{
    std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=test\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n";
    for (const auto& m : media) sdp += m;
    return sdp;
}

Bytes Interleave(const std::string& sdp, const std::vector<const GstRtpStream*>& streams)
{
    std::string record = "$\xFF";
    record += char(sdp.size() >> 8);
    record += char(sdp.size() & 0xFF);
    record += sdp;
    Bytes out(record.begin(), record.end());
    std::vector<size_t> next(streams.size(), 0);
    for (;;) {
        // The stream whose next packet is earliest.
        size_t best = streams.size();
        double bestTime = 0;
        for (size_t i = 0; i < streams.size(); ++i) {
            const auto& pk = streams[i]->packets;
            if (next[i] >= pk.size()) continue;
            const double t = double(uint32_t(Timestamp(pk[next[i]]) - Timestamp(pk[0]))) / streams[i]->nClockRate;
            if (best == streams.size() || t < bestTime) {
                best = i;
                bestTime = t;
            }
        }
        if (best == streams.size()) return out;
        const Bytes& p = streams[best]->packets[next[best]++];
        out.insert(out.end(), {'$', uint8_t(2 * best), uint8_t(p.size() >> 8), uint8_t(p.size())});
        out.insert(out.end(), p.begin(), p.end());
    }
}

}  // namespace Zentro::StreamParser::Fixture
