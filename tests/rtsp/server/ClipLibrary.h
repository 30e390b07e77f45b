// Encoded clips the test server serves: video whose pictures carry their frame number (the emulator's
// pattern) and a tone as audio, encoded once at start by GStreamer's encoders and kept in memory.
#pragma once

#include <gst/gst.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rtsptest {

// One encoded stream: its caps and its access units in order, each a buffer with a duration.
struct Clip {
    GstCaps* pCaps = nullptr;
    std::vector<GstBuffer*> vecUnits;  // key pictures are those without GST_BUFFER_FLAG_DELTA_UNIT
    GstClockTime nUnitDuration = 0;
    uint32_t nKeyInterval = 0;  // video: a key picture every this many units, at 0 first

    Clip() = default;
    Clip(const Clip&) = delete;
    Clip& operator=(const Clip&) = delete;
    ~Clip();
    bool IsKey(size_t i) const { return !GST_BUFFER_FLAG_IS_SET(vecUnits[i], GST_BUFFER_FLAG_DELTA_UNIT); }
};

struct VideoSpec {
    std::string strCodec;  // "h264" or "h265"
    int nWidth = 352;
    int nHeight = 288;
    int nFps = 25;
    int nFrames = 50;
    int nKbps = 600;
    int nSlices = 1;
};

struct AudioSpec {
    std::string strCodec;  // "alaw", "mulaw" or "aac"
    int nRate = 8000;
    int nSeconds = 2;
};

// Encodes a clip; null with the reason on stderr when an encoder is missing or fails.
std::unique_ptr<Clip> EncodeVideo(const VideoSpec& spec);
std::unique_ptr<Clip> EncodeAudio(const AudioSpec& spec);
// The same H.264 pictures with length-prefixed units (stream-format avc, the parameter sets also in the
// caps): a payloader then takes each unit by its length instead of searching every byte for start
// codes, which is what limits a replay sent as fast as the client takes it.
std::unique_ptr<Clip> LengthPrefixed(const Clip& byteStream);

}  // namespace rtsptest
