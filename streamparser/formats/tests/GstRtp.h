// RTP streams that GStreamer's payloaders write, with the session description GStreamer's own SDP
// library derives from the payloader's caps, and the RTSP interleaved packaging made of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zentro::StreamParser::Fixture {

using Bytes = std::vector<uint8_t>;

struct GstRtpStream {
    std::vector<Bytes> packets;  // in the order the payloader sent them
    std::string strMedia;        // the SDP media section ("m=...", rtpmap, fmtp) for its caps
    uint32_t nClockRate = 0;
};

// Runs `gst-launch-1.0 -v <pipeline> ! rtpstreampay ! filesink` once per name; the pipeline ends
// with the payloader. Other files the pipeline writes go into the fixture folder (StreamPath).
// The media section must hold `require` (the caps that carry the parameter sets come last).
GstRtpStream MakeGstRtp(const std::string& name, const std::string& pipeline, const std::string& require);

// A description of the media sections, in this order.
std::string SessionDescription(const std::vector<std::string>& media);

// The packaging: the description record, then the packets of streams[i] on channel 2*i, merged in
// the order of their time (RTP time over the clock rate, from each stream's first packet).
Bytes Interleave(const std::string& sdp, const std::vector<const GstRtpStream*>& streams);

}  // namespace Zentro::StreamParser::Fixture
