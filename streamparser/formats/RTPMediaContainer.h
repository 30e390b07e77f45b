// The base of the RTP media containers: parses the RTP header of each packet, keeps the packet
// counters and flags, and holds the payload buffer that a container reassembles a frame in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/FrameCallBack.h"

namespace Zentro::StreamParser {

class CRTPMediaContainer {
public:
    virtual ~CRTPMediaContainer() = default;

    // Takes one packet. False when it was rejected (short or malformed): the payload buffer is
    // emptied then and nothing of the packet is kept.
    virtual bool InputPacket(const uint8_t* p, size_t n);
    // Hands out the frame collected so far, if it is one.
    virtual void OutputFrame() {}

    bool FramesPerPacket() const { return m_bFramesPerPacket; }
    void SetCallBack(IFrameCallBack* cb) { m_pCallBack = cb; }
    int CallBackError() const { return m_nCallBackError; }

    // Named settings ("rtp_audio_sample", ...); false for a name the container does not hold.
    bool SetParam(const char* name, int64_t value);
    bool GetParam(const char* name, int64_t* value) const;

    // Parameter sets (Annex B) that go in front of a key picture which comes without its own:
    // a sender may state them only in the session description.
    void SetParameterSets(std::vector<uint8_t> sets) { m_paramSets = std::move(sets); }
    // RTP time stamp of the last packet taken.
    uint32_t LastTimestamp() const { return m_nLastTimestamp; }

protected:
    explicit CRTPMediaContainer(bool framesPerPacket) : m_bFramesPerPacket(framesPerPacket) {}

    // Appends the payload of the packet just parsed.
    virtual void TakePayload(const uint8_t* payload, size_t n);

    // Fills the fields every container's records share and hands the record on.
    void Deliver(SFrameRecord& rec);
    void Append(const uint8_t* p, size_t n) { m_payload.insert(m_payload.end(), p, p + n); }
    // Before a payload is added: the buffer starts over once the last frame went out, and when
    // n more bytes would pass the frame cap (a frame that never ends is dropped there). True
    // when the buffer was emptied.
    bool BeginPayload(size_t n);
    // Loss and discard both set: the frame is dropped (and the loss forgotten).
    bool DropForLoss();
    // Before a key picture goes out: the parameter sets set above go in front of it when the
    // frame holds none of its own.
    void PrefixParameterSets(bool key, bool hasParamSets);

    bool m_bFramesPerPacket;
    std::vector<uint8_t> m_payload;
    // Set when a frame went out: the next payload starts a new one.
    bool m_bNewFrame = true;
    uint16_t m_nSeq = 0;  // of the last packet taken
    bool m_bHaveSeq = false;
    bool m_bMarker = false;  // of the last packet taken
    bool m_bLoss = false;
    IFrameCallBack* m_pCallBack = nullptr;
    int m_nCallBackError = 0;
    uint32_t m_nFrameCounter = 0;
    uint32_t m_nLastTimestamp = 0;
    int32_t m_nChannelCount = 0, m_nChannelId = 0, m_nAudioSample = 0, m_nAudioChannels = 0;
    bool m_bDiscard = false;
    std::vector<uint8_t> m_paramSets;
};

}  // namespace Zentro::StreamParser
