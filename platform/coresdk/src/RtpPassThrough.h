// The element a site camera's live stream over TCP has where the RTP session would put its jitter
// buffer. Over interleaved TCP the packets come in order, once each, and the stream's latency is 0,
// so a jitter buffer has nothing to reorder or wait for; it would only hand every packet to a
// thread of its own. This element passes each packet (and every event and query) straight on, on
// the thread that read it, and takes the latency the RTP session sets on every jitter buffer.
#pragma once

typedef struct _GstElement GstElement;

namespace vcore {

// A new pass-through element (floating, as GStreamer's factories make them).
GstElement* NewRtpPassThrough();

}  // namespace vcore
