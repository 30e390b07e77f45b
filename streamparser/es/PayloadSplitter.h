// What container parsers see of an elementary stream: a splitter that takes the stream's bytes
// in pieces (PES payloads, input blocks) and hands out whole frames. Frame bytes are copied once
// into the splitter and stay valid until its next Release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "EsUnitParser.h"

namespace Zentro::StreamParser {

struct EsSplitFrame {
    const uint8_t* pData = nullptr;
    size_t nLen = 0;
    EsFrameInfo info;          // video
    uint32_t nSampleRate = 0;  // audio
    uint32_t nChannels = 0;
    bool bHasPts = false;
    uint64_t nPts = 0;          // 90 kHz: of the PES in which the frame begins, or derived
    uint64_t nLastCarrier = 0;  // carrier of the piece that held the frame's last byte
    bool bDamaged = false;      // data were lost inside the frame, or it was cut at the size cap
};

class IEsFrameSink {
public:
    virtual void OnEsFrame(const EsSplitFrame& frame) = 0;

protected:
    ~IEsFrameSink() = default;
};

class IPayloadSplitter {
public:
    virtual ~IPayloadSplitter() = default;

    // HeldCarrier when no byte of a frame still to come is held.
    static constexpr uint64_t kNoCarrier = UINT64_MAX;

    virtual uint32_t EncodeType() const = 0;
    // Frames handed out before this call may be freed: call it when the caller's records expire.
    virtual void Release() = 0;
    // Starts a new piece group (a PES packet) at the next appended byte, with or without a PTS.
    virtual void BeginGroup(bool hasPts, uint64_t pts) = 0;
    // Data were lost before the next appended byte; bInPrevious: the loss is known to lie before
    // the start of the next piece group (the tail of the last one), not inside it.
    virtual void MarkLoss(bool bInPrevious) = 0;
    // Appends stream bytes carried by `carrier` (any number the caller uses to find the piece).
    virtual void Append(const uint8_t* data, size_t size, uint64_t carrier, IEsFrameSink& sink) = 0;
    // The piece group begun last is complete (its PES packet ended): a splitter that cuts one
    // frame per group hands it out now instead of when the next group begins.
    virtual void EndGroup(IEsFrameSink&) {}
    // The input ended: hands out the frame being collected.
    virtual void Flush(IEsFrameSink& sink) = 0;
    // The carrier of the first byte held for a frame not yet handed out (kNoCarrier: none).
    // Frames of other streams that end in a later carrier wait for that frame.
    virtual uint64_t HeldCarrier() const = 0;
    // Bytes appended so far that no frame will hold (before the first frame began, or all of
    // them when the input ended without one). A splitter that does not tell returns 0.
    virtual uint64_t BytesLeftOut() const { return 0; }

    // A splitter for a video or audio encode type; null for a type it cannot cut into frames.
    static std::unique_ptr<IPayloadSplitter> Create(uint32_t encodeType, size_t maxFrame);
};

}  // namespace Zentro::StreamParser
