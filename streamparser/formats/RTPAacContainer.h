// AAC in RTP as RFC 3640 (mpeg4-generic, AAC-hbr / AAC-lbr) carries it: each packet holds AU
// headers (size, index) and then one or more access units, or one fragment of an access unit too
// large for a packet; or as RFC 6416 (MP4A-LATM) does. Every whole access unit goes out as one audio frame with an ADTS
// header in front, so that a decoder that knows nothing of the session description can take it.
#pragma once

#include <vector>

#include "formats/RTPMediaContainer.h"
#include "formats/RtspMediaMap.h"

namespace Zentro::StreamParser {

class CRTPAudioAacContainer final : public CRTPMediaContainer {
public:
    explicit CRTPAudioAacContainer(const SAacConfig& config) : CRTPMediaContainer(true), m_config(config) {}
    void OutputFrame() override;

private:
    void TakePayload(const uint8_t* payload, size_t n) override;
    void AddUnit(const uint8_t* p, size_t n, uint32_t timestamp);
    void TakeLatm(const uint8_t* p, size_t n);

    struct SUnit {
        size_t nOffset;  // in m_units
        size_t nLen;
        uint32_t nTimestamp;
    };

    SAacConfig m_config;
    // Whole access units of the last packet, one after another, and where each lies.
    std::vector<uint8_t> m_units;
    std::vector<SUnit> m_spans;
    // An access unit being collected from fragments: its stated size and time stamp.
    std::vector<uint8_t> m_fragment;
    size_t m_nFragmentSize = 0;
    uint32_t m_nFragmentTs = 0;
    bool m_bHaveFirstTs = false;
    uint32_t m_nFirstTimestamp = 0;
};

}  // namespace Zentro::StreamParser
