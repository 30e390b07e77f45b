// The RTP media containers, one per kind of payload, chosen by the encode type the caller sets.
#pragma once

#include <memory>

#include "es/EsUnitParser.h"
#include "formats/RTPMediaContainer.h"

namespace Zentro::StreamParser {

// H.264 (single NAL units, FU-A fragments, STAP-A aggregates split into their NAL units):
// a frame goes out at the marker bit once it holds a picture; parameter sets alone wait for it.
class CRTPVideoH264Container final : public CRTPMediaContainer {
public:
    CRTPVideoH264Container();
    void OutputFrame() override;

private:
    void TakePayload(const uint8_t* payload, size_t n) override;
    void AppendNal(const uint8_t* nal, size_t n);

    std::unique_ptr<CEsUnitParser> m_pParser;
    bool m_bPictureSeen = false;
    bool m_bKeySeen = false;       // an IDR slice in the frame
    bool m_bParamSetSeen = false;  // a sequence parameter set in the frame
    bool m_bHaveFirstTs = false;
    uint32_t m_nFirstTimestamp = 0;
};

// H.265 (RFC 7798 single NAL units, aggregation packets and fragmentation units, without
// decoding order numbers): a frame goes out at the marker bit once it holds a picture.
class CRTPVideoH265Container final : public CRTPMediaContainer {
public:
    CRTPVideoH265Container();
    void OutputFrame() override;

private:
    void TakePayload(const uint8_t* payload, size_t n) override;
    // A unit whose two-byte header is hdr0, hdr1 begins (its start code and header go in).
    void BeginNal(uint8_t hdr0, uint8_t hdr1);

    std::unique_ptr<CEsUnitParser> m_pParser;
    bool m_bPictureSeen = false;
    bool m_bKeySeen = false;  // an IRAP picture unit in the frame
    bool m_bParamSetSeen = false;
    bool m_bHaveFirstTs = false;
    uint32_t m_nFirstTimestamp = 0;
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
