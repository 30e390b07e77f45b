// The RTP media containers, one per kind of payload, chosen by the encode type the caller sets.
#pragma once

#include <memory>

#include "es/EsUnitParser.h"
#include "formats/RTPMediaContainer.h"

namespace Zentro::StreamParser {

// The video of NAL units (H.264, H.265): the packets' units go into the frame with start codes, and
// a frame goes out at the marker bit once it holds a picture; parameter sets alone wait for it. A
// key picture without parameter sets of its own gets those of the session description in front.
class CRTPNalVideoContainer : public CRTPMediaContainer {
public:
    void OutputFrame() final;

protected:
    explicit CRTPNalVideoContainer(uint32_t encodeType);
    // Before a packet's units: the frame's unit kinds go with the bytes the buffer drops.
    void BeginUnits(size_t n);
    // A unit begins: its start code goes in, and whether it is a picture, a key picture or a
    // parameter set counts for the frame.
    void BeginUnit(bool picture, bool key, bool paramSet);

private:
    uint32_t m_nEncodeType;
    std::unique_ptr<CEsUnitParser> m_pParser;
    bool m_bPictureSeen = false;
    bool m_bKeySeen = false;
    bool m_bParamSetSeen = false;
    bool m_bHaveFirstTs = false;
    uint32_t m_nFirstTimestamp = 0;
};

// H.264 (single NAL units, FU-A fragments, STAP-A aggregates split into their NAL units); a key
// picture holds an IDR slice, its parameter sets a sequence parameter set.
class CRTPVideoH264Container final : public CRTPNalVideoContainer {
public:
    CRTPVideoH264Container();

private:
    void TakePayload(const uint8_t* payload, size_t n) override;
    void AppendNal(const uint8_t* nal, size_t n);
};

// H.265 (RFC 7798 single NAL units, aggregation packets and fragmentation units, without
// decoding order numbers); a key picture holds an IRAP picture unit.
class CRTPVideoH265Container final : public CRTPNalVideoContainer {
public:
    CRTPVideoH265Container();

private:
    void TakePayload(const uint8_t* payload, size_t n) override;
    // A unit whose two-byte header is hdr0, hdr1 begins (its start code and header go in).
    void BeginNal(uint8_t hdr0, uint8_t hdr1);
};

class CRTPVideoMpeg4Container final : public CRTPMediaContainer {
public:
    CRTPVideoMpeg4Container();
    void OutputFrame() override;

private:
    void TakePayload(const uint8_t* payload, size_t n) override;

    std::unique_ptr<CEsUnitParser> m_pParser;
};

// JPEG pictures: a frame goes out once its data hold the SOF0 marker that gives the size.
class CRTPVideoJpegContainer final : public CRTPMediaContainer {
public:
    CRTPVideoJpegContainer() : CRTPMediaContainer(false) {}
    void OutputFrame() override;

private:
    void TakePayload(const uint8_t* payload, size_t n) override;
};

// Audio: every packet is a frame.
class CRTPAudioContainer final : public CRTPMediaContainer {
public:
    explicit CRTPAudioContainer(uint32_t encodeType) : CRTPMediaContainer(true), m_nEncodeType(encodeType) {}
    void OutputFrame() override;

private:
    void TakePayload(const uint8_t* payload, size_t n) override;

    uint32_t m_nEncodeType;
    bool m_bHaveFirstTs = false;
    uint32_t m_nFirstTimestamp = 0;
};

// Anything else: opaque data, one frame per marker bit.
class CRTPOthersContainer final : public CRTPMediaContainer {
public:
    CRTPOthersContainer() : CRTPMediaContainer(false) {}
    void OutputFrame() override;

private:
    void TakePayload(const uint8_t* payload, size_t n) override;
};

// The container for an encode type set with "rtp_encode_type".
std::unique_ptr<CRTPMediaContainer> CreateRtpContainer(uint32_t encodeType);

}  // namespace Zentro::StreamParser
