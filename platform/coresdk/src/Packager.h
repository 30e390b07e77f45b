// The packagings the simulated cameras send: VOVU frames, "IMKH"-headed program stream, transport
// stream, and the wrapped H.264 fragment packets of devices of type 18.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MediaProfile.h"

namespace vcore {

enum class Packaging { Vovu, Ps, Ts, Frag };

bool ParsePackaging(const std::string& text, Packaging& out);

// Bytes produced by a packager. Packagers whose packets must be delivered one per callback
// (fragment packets) record where each packet ends.
struct PackagedBytes {
    std::vector<uint8_t> bytes;
    std::vector<size_t> packetEnds;  // offsets into bytes; empty for byte streams
};

struct VideoInfo {
    bool bH265 = false;
    int nWidth = 0, nHeight = 0, nFps = 25;
    AudioCodec eAudio = AudioCodec::None;
    // The camera's make heads its program stream with the 40-byte "IMKH" header (hikvision).
    bool bVendorHeader = false;
};

class Packager {
public:
    virtual ~Packager() = default;
    // The stream's opening bytes (a record file's as well): the "IMKH" header of a hikvision
    // program stream. Live streams repeat it before every key picture.
    virtual void Begin(PackagedBytes&) {}
    // One access unit, stamped with timeMs (ms since 1970).
    virtual void Video(const AccessUnit& au, int64_t timeMs, PackagedBytes& out) = 0;
    // One chunk of G.711; bTables repeats the stream tables for audio-only streams (talk).
    virtual void Audio(const uint8_t* data, size_t len, int64_t timeMs, bool bTables, PackagedBytes& out) = 0;
    // Bytes that bring a stream of `total` bytes to a multiple of 1024 with data that receivers skip
    // (so a record file's size is a whole number of KB). Appends nothing when already aligned.
    virtual void Pad(uint64_t total, PackagedBytes& out) = 0;
};

std::unique_ptr<Packager> MakePackager(Packaging p, const VideoInfo& info);

}  // namespace vcore
