// H.265 elementary stream parser: access-unit boundaries, picture kind and size.
#pragma once

#include "EsUnitParser.h"
#include "H265Syntax.h"

namespace Zentro::StreamParser {

class CH265EsParser : public CEsUnitParser {
public:
    uint32_t EncodeType() const override { return kEncodeH265; }
    EUnitStart BeginUnit(const uint8_t* unit, size_t avail, bool complete, EsFrameInfo& closed) override;
    void ReadUnit(const uint8_t* unit, size_t len) override;
    EsFrameInfo EndFrame() override;

private:
    void StartFrame();

    H265SpsTable m_sps;
    H265PpsTable m_pps;
    // Points into m_sps; EndFrame falls back to it when no slice header of the frame could be
    // read.
    const H265Sps* m_pLastSps = nullptr;

    EsFrameInfo m_frame;
    bool m_bAny = false;
    bool m_bSeenVcl = false;
    // Set by an end-of-sequence or end-of-bitstream unit, so that the next unit opens a frame
    // whatever its type.
    bool m_bEnded = false;
    bool m_bKey = false, m_bHasP = false, m_bHasB = false, m_bUnknownSlice = false;
    // Also points into m_sps; null until a slice header of the frame has parsed.
    const H265Sps* m_pFrameSps = nullptr;
};

}  // namespace Zentro::StreamParser
