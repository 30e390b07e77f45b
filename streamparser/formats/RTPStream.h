// RTP streams: one packet per input. What the packets carry is set by the caller
// ("rtp_encode_type", "rtp_payload_type", the audio and channel parameters); the stream then
// reassembles frames in the media container for that encode type. Every record carries stream
// type 20; frame data and stream data are the reassembled payload.
#pragma once

#include <memory>

#include "core/StreamParseBase.h"
#include "formats/RTPMediaContainer.h"

namespace Zentro::StreamParser {

class CRTPStream final : public CStreamParseBase, public IFrameCallBack {
public:
    uint32_t StreamType() const override { return ZSP_STREAM_RTP; }
    // The whole buffered input is one packet: 0, or ZSP_ERR_REJECTED for a packet shorter than
    // a header, of another version or payload type, or before an encode type was set.
    int Parse(CInputBuffer& in, IFrameCallBack& cb) override;
    // Nothing is held back beyond the marker bit: the input ends without a frame.
    int Flush(CInputBuffer& in, IFrameCallBack&) override;

    bool SetParam(const char* szName, int64_t nValue) override;
    bool GetParam(const char* szName, int64_t* pValue) const override;

    // The containers' records go to the receiver of the current input.
    int OnFrame(const SFrameRecord& rec) override;

protected:
    size_t FindSync(const uint8_t*, size_t n) const override { return n; }
    size_t SyncLength() const override { return 1; }
    SCandidate Examine(const uint8_t*, size_t, bool, IFrameCallBack&) override { return {SCandidate::kFrame, 1}; }

private:
    int TakePacket(const uint8_t* p, size_t n);

    std::unique_ptr<CRTPMediaContainer> m_pContainer;
    std::unique_ptr<CRTPMediaContainer> m_pRetired;
    int32_t m_nPayloadType = 0;
    int32_t m_nEncodeType = 0;
    IFrameCallBack* m_pCallBack = nullptr;
};

}  // namespace Zentro::StreamParser
