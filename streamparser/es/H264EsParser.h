// H.264 elementary stream parser: access-unit boundaries, picture kind and size.
#pragma once

#include <array>
#include <memory>

#include "EsUnitParser.h"
#include "H264Syntax.h"

namespace Zentro::StreamParser {

class CH264EsParser : public CEsUnitParser {
public:
    uint32_t EncodeType() const override { return kEncodeH264; }
    EUnitStart BeginUnit(const uint8_t* unit, size_t avail, bool complete, EsFrameInfo& closed) override;
    void ReadUnit(const uint8_t* unit, size_t len) override;
    EsFrameInfo EndFrame() override;

    // The last sequence parameter set parsed (null before any).
    const H264Sps* LastSps() const { return m_pLastSps; }

private:
    void StartFrame();
    void AddSlice(const H264SliceHeader* hdr, uint32_t nalType);
    bool IsRecoveryPointSei(const uint8_t* rbsp, size_t size) const;

    H264SpsTable m_sps;
    H264PpsTable m_pps;
    const H264Sps* m_pLastSps = nullptr;

    // The frame being collected.
    EsFrameInfo m_frame;
    bool m_bAny = false;  // any unit collected
    bool m_bSeenVcl = false;
    bool m_bEnded = false;     // end of sequence / stream seen: the next unit opens a frame
    bool m_bHavePrev = false;  // m_prev holds the last slice header of this frame
    bool m_bKey = false;
    bool m_bHasP = false, m_bHasB = false;
    H264SliceHeader m_prev;
    // The slice header of the unit begun, when BeginUnit read it already: what the whole unit
    // gives too (a header read from the first bytes of a unit reads the same from all of it).
    bool m_bBegunHdr = false;
    H264SliceHeader m_begunHdr;
    const H264Sps* m_pFrameSps = nullptr;
};

}  // namespace Zentro::StreamParser
