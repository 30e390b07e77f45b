/*
 * Splits an H.265 stream into frames and sums up their slices. BeginUnit comes first for a unit:
 * it decides from the leading bytes whether a new frame opens and hands the finished one back in
 * closed. ReadUnit then takes the unit's contents and updates the parameter sets or the picture
 * flags. This order matters, since an SPS after a slice opens a new frame and so clears
 * m_pFrameSps before its table entry can change. Parameter sets outlive the frame; the flags do
 * not.
 */
#include "H265EsParser.h"

#include "ParamSetTable.h"
#include "StartCode.h"

namespace Zentro::StreamParser {
namespace {

constexpr size_t kHeaderBytes = 32;  // the slice segment header fields read here
constexpr size_t kParamSetBytes = 1024;

bool IsVcl(uint32_t t)
{
    return t <= 31;
}
bool IsIrap(uint32_t t)
{
    return t >= 16 && t <= 23;
}
// Units that, after the pictures of an access unit, begin the next one.
bool OpensAfterVcl(uint32_t t)
{
    return (t >= 32 && t <= 35) || t == 39 || (t >= 41 && t <= 44) || (t >= 48 && t <= 55);
}

}  // namespace

void CH265EsParser::StartFrame()
{
    m_frame = EsFrameInfo{};
    m_bAny = m_bSeenVcl = m_bEnded = m_bKey = m_bHasP = m_bHasB = m_bUnknownSlice = false;
    m_pFrameSps = nullptr;
}

// The SPS used by the frame's own slices wins over the last one received, which may have another
// id. With neither, size and rate stay as m_frame holds them.
EsFrameInfo CH265EsParser::EndFrame()
{
    EsFrameInfo f = m_frame;
    const H265Sps* sps = m_pFrameSps ? m_pFrameSps : m_pLastSps;
    if (sps) {
        f.nWidth = sps->nWidth;
        f.nHeight = sps->nHeight;
        f.nFrameRate = sps->nFrameRate;
        f.bInterlaced = sps->bFieldSeq;
    }
    f.nSubType = FrameSubType(f.bHasPicture, m_bKey, m_bHasB, m_bHasP || m_bUnknownSlice);
    StartFrame();
    return f;
}

CEsUnitParser::EUnitStart CH265EsParser::BeginUnit(const uint8_t* unit, size_t avail, bool complete,
                                                   EsFrameInfo& closed)
{
    // The unit header and, for a slice, the first-slice-of-picture flag (the first bit after
    // it, readable without parameter sets; the byte after a unit header is never an emulation
    // prevention byte) decide.
    if (avail < 2) return complete ? EUnitStart::kSameFrame : EUnitStart::kNeedMore;
    uint32_t type = (unit[0] >> 1) & 0x3F;
    bool opens = !m_bAny || m_bEnded;
    if (IsVcl(type)) {
        if (avail < 3 && !complete) return EUnitStart::kNeedMore;
        // The top bit is set on a picture's first slice segment; later segments of the same
        // picture have it clear and stay in the frame.
        bool first = avail > 2 && (unit[2] & 0x80);
        opens = opens || (m_bSeenVcl && first);
    } else if (OpensAfterVcl(type)) {
        opens = opens || m_bSeenVcl;
    }

    // EndFrame resets the state itself, so StartFrame is called directly just when no frame was
    // open.
    if (opens && m_bAny)
        closed = EndFrame();
    else if (opens)
        StartFrame();
    m_bAny = true;
    return opens ? EUnitStart::kNewFrame : EUnitStart::kSameFrame;
}

void CH265EsParser::ReadUnit(const uint8_t* unit, size_t len)
{
    if (len < 2) return;
    uint32_t type = (unit[0] >> 1) & 0x3F;
    uint8_t rbsp[kParamSetBytes];
    if (IsVcl(type)) {
        m_bSeenVcl = true;
        // Types 22-23 and 24-31 are reserved: they carry no picture this parser knows.
        if (type <= 21) m_frame.bHasPicture = true;
        if (IsIrap(type)) m_bKey = true;
        size_t n = UnescapeRbsp(unit + 2, len - 2, rbsp, kHeaderBytes);
        H265SliceHeader hdr;
        if (ParseH265SliceHeader(type, rbsp, n, m_sps, m_pps, hdr)) {
            if (!hdr.bDependent) {
                if (hdr.nSliceType == 0)
                    m_bHasB = true;
                else if (hdr.nSliceType == 1)
                    m_bHasP = true;
            }
            // The first slice with a readable header fixes the SPS for the whole frame.
            if (!m_pFrameSps) {
                const H265Pps* pps = m_pps[hdr.nPpsId].get();
                m_pFrameSps = pps ? m_sps[pps->nSpsId].get() : nullptr;
            }
        } else if (!IsIrap(type)) {
            // The slice type is unknown, for example because its PPS has not arrived, and EndFrame
            // passes this on together with the P flag. An IRAP unit needs no such mark, as m_bKey
            // is already set.
            m_bUnknownSlice = true;
        }
    } else if (type == 33) {
        size_t n = UnescapeRbsp(unit + 2, len - 2, rbsp, kParamSetBytes);
        H265Sps sps;
        if (ParseH265Sps(rbsp, n, sps)) m_pLastSps = KeepParamSet(m_sps[sps.nSpsId], sps);
    } else if (type == 34) {
        size_t n = UnescapeRbsp(unit + 2, len - 2, rbsp, kHeaderBytes);
        H265Pps pps;
        if (ParseH265Pps(rbsp, n, pps)) KeepParamSet(m_pps[pps.nPpsId], pps);
    } else if (type == 36 || type == 37) {
        m_bEnded = true;
    }
}

}  // namespace Zentro::StreamParser
