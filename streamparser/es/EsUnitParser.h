// Common interface of the elementary stream parsers: each takes the units of one codec's byte
// stream (the bytes after a 00 00 01 prefix up to the next prefix) in order, decides where one
// frame (access unit) ends and the next begins, and describes each frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zentro::StreamParser {

// Encode type codes of the frame record. The first group are the ones MPEG-2 systems stream
// types map to; the rest are this library's own.
enum : uint32_t {
    kEncodeUnknown = 0,
    kEncodeMpeg4 = 1,
    kEncodeJpeg = 3,
    kEncodeH264 = 4,
    kEncodeMpeg2Video = 9,
    kEncodeH265 = 12,
    kEncodeAudio144 = 14,
    kEncodeAudio145 = 22,
    kEncodeMpegAudio = 31,  // MPEG-1/2 audio layers I-III
    kEncodeAudio146 = 34,
    kEncodeAudio176 = 129,
    // Codes for audio that MPEG-2 systems carry under stream types outside the mapping table.
    kEncodeAac = 37,   // ADTS AAC (systems stream type 0x0F)
    kEncodeAc3 = 38,   // AC-3 (systems stream type 0x81, or private stream 1)
    kEncodeEac3 = 39,  // E-AC-3 (systems stream type 0x87, or descriptor 0x7A)
    kEncodeLpcm = 40,  // LPCM of program streams (private stream 1, sub-streams 0xA0-0xA7)
};

inline bool IsVideoEncodeType(uint32_t t)
{
    return t == kEncodeMpeg4 || t == kEncodeH264 || t == kEncodeMpeg2Video || t == kEncodeH265;
}

// Frame subtypes of video records.
enum : uint32_t { kSubKey = 0, kSubP = 1, kSubB = 2 };

// The subtype of a frame from what its slices showed: a random access point is a key frame,
// else B or P by the slices it holds, intra slices alone a key frame; no picture counts as P.
inline uint32_t FrameSubType(bool hasPicture, bool key, bool hasB, bool hasP)
{
    if (!hasPicture) return kSubP;
    return key ? kSubKey : hasB ? kSubB : hasP ? kSubP : kSubKey;
}

struct EsFrameInfo {
    uint32_t nSubType = kSubP;
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    uint32_t nFrameRate = 0;   // frames per second; 0 when the stream does not say
    bool bInterlaced = false;  // the picture is not marked progressive
    bool bHasPicture = false;  // at least one coded picture unit (slice, VOP, picture header)
};

class CEsUnitParser {
public:
    virtual ~CEsUnitParser() = default;

    virtual uint32_t EncodeType() const = 0;

    enum class EUnitStart { kNeedMore, kSameFrame, kNewFrame };

    // Looks at the head of the next unit: its first `avail` bytes, the whole unit when
    // `complete`. Tells whether the unit begins a new frame (`closed` then describes the frame
    // collected before it, and the unit starts the next one; the first unit of a stream begins
    // one too), or that the bytes so far cannot tell yet, in which case nothing changed and it
    // is asked again with more. Only the unit header and the first bits of a picture header
    // decide, so a frame is known to be over as soon as the next one's first bytes are in.
    virtual EUnitStart BeginUnit(const uint8_t* unit, size_t avail, bool complete, EsFrameInfo& closed) = 0;

    // Reads the unit last begun, once it is complete or long enough for every header read here:
    // its first `len` bytes (at least the ones BeginUnit saw).
    virtual void ReadUnit(const uint8_t* unit, size_t len) = 0;

    // Both steps on a whole unit. Returns true when it begins a new frame.
    bool PushUnit(const uint8_t* unit, size_t len, EsFrameInfo& closed)
    {
        EUnitStart start = BeginUnit(unit, len, true, closed);
        ReadUnit(unit, len);
        return start == EUnitStart::kNewFrame;
    }

    // The input ended: describes the frame being collected and starts afresh.
    virtual EsFrameInfo EndFrame() = 0;

    // Parser for an encode type (H.264, H.265, MPEG-4 visual, MPEG-2 video), or null.
    static std::unique_ptr<CEsUnitParser> Create(uint32_t encodeType);
};

// Reads data[0..size) as one frame that starts with a start code: describes the first access
// unit in it and returns the bytes it spans (the whole data when no second one begins). The
// parser keeps the parameter sets it met for later frames.
size_t AnalyseAccessUnit(CEsUnitParser& parser, const uint8_t* data, size_t size, EsFrameInfo& info);

}  // namespace Zentro::StreamParser
