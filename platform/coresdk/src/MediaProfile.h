// What a simulated camera sends: codec, picture, rate, audio, and the clip that carries it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vcore {

enum class AudioCodec { None, ALaw, ULaw };

// Background textures a camera's pictures may have (the pattern bands and the colour are the same).
constexpr int kLookCount = 9;

struct MediaProfile {
    std::string strCodec = "h264";  // "h264" or "h265"
    int nWidth = 352;
    int nHeight = 288;
    int nFps = 25;
    int nBitrate = 1000000;
    int nGop = 25;
    int nSeconds = 2;
    AudioCodec eAudio = AudioCodec::None;
    int nSlices = 1;  // H.264 slices per picture
    int nLook = 0;    // the camera's background texture (0..kLookCount-1), so that views can be told apart

    bool IsH265() const { return strCodec == "h265"; }
    // Names the encoded clip: two profiles with the same key share one clip.
    std::string ClipKey() const;
};

struct AccessUnit {
    std::vector<uint8_t> data;  // Annex B
    bool bKey = false;
};

// One looped clip: video access units and, per video frame, the G.711 bytes of the same span.
struct Clip {
    std::vector<AccessUnit> video;
    std::vector<std::vector<uint8_t>> audio;
    int nFps = 25;
};

using ClipPtr = std::shared_ptr<const Clip>;

}  // namespace vcore
