#include "H264EsParser.h"

#include "BitReader.h"
#include "ParamSetTable.h"
#include "StartCode.h"

namespace Zentro::StreamParser {
namespace {

// The slice header fields that tell pictures apart lie in the first bytes of a slice; parameter
// sets are short; SEI messages are walked over their first kilobyte.
constexpr size_t kHeaderBytes = 32;
constexpr size_t kParamSetBytes = 1024;

}  // namespace

void CH264EsParser::StartFrame()
{
    m_frame = EsFrameInfo{};
    m_bAny = m_bSeenVcl = m_bEnded = m_bHavePrev = m_bKey = m_bHasP = m_bHasB = false;
    m_pFrameSps = nullptr;
}

EsFrameInfo CH264EsParser::EndFrame()
{
    EsFrameInfo f = m_frame;
    const H264Sps* sps = m_pFrameSps ? m_pFrameSps : m_pLastSps;
    if (sps) {
        f.nWidth = sps->nWidth;
        f.nHeight = sps->nHeight;
        f.nFrameRate = sps->nFrameRate;
        f.bInterlaced = !sps->bFrameMbsOnly;
    }
    f.nSubType = FrameSubType(f.bHasPicture, m_bKey, m_bHasB, m_bHasP);
    StartFrame();
    return f;
}

bool CH264EsParser::IsRecoveryPointSei(const uint8_t* rbsp, size_t size) const
{
    // Walks the SEI messages of the unit; payload type 6 is the recovery point.
    size_t pos = 0;
    while (pos < size && rbsp[pos] != 0x80) {
        uint32_t type = 0, len = 0;
        while (pos < size && rbsp[pos] == 0xFF) type += rbsp[pos++];
        if (pos >= size) return false;
        type += rbsp[pos++];
        while (pos < size && rbsp[pos] == 0xFF) len += rbsp[pos++];
        if (pos >= size) return false;
        len += rbsp[pos++];
        if (type == 6) return true;
        pos += len;
    }
    return false;
}

void CH264EsParser::AddSlice(const H264SliceHeader* hdr, uint32_t nalType)
{
    m_frame.bHasPicture = true;
    m_bSeenVcl = true;
    if (nalType == 5) m_bKey = true;
    if (hdr) {
        uint32_t t = hdr->nSliceType;
        if (t == 1)
            m_bHasB = true;
        else if (t == 0 || t == 3)
            m_bHasP = true;
        if (!m_pFrameSps) {
            const H264Pps* pps = m_pps[hdr->nPpsId].get();
            m_pFrameSps = pps ? m_sps[pps->nSpsId].get() : nullptr;
        }
        m_prev = *hdr;
        m_bHavePrev = true;
    } else {
        m_bHasP = true;  // a slice we could not read is not evidence of a key frame
    }
}

CEsUnitParser::EUnitStart CH264EsParser::BeginUnit(const uint8_t* unit, size_t avail, bool complete,
                                                   EsFrameInfo& closed)
{
    if (avail == 0) return complete ? EUnitStart::kSameFrame : EUnitStart::kNeedMore;
    uint8_t nal = unit[0];
    uint32_t type = nal & 0x1F;
    bool opens = !m_bAny || m_bEnded;

    if ((type == 1 || type == 2 || type == 5) && m_bSeenVcl && !opens) {
        // Decided by the first fields of the slice header. Every read is bounded and the
        // unescaped bytes of a head are the first bytes of the whole unit's, so a header read
        // from a head reads the same from the whole unit; one that fails on a head may only
        // lack bytes, and is tried again with more.
        uint8_t rbsp[kHeaderBytes];
        size_t n = UnescapeRbsp(unit + 1, avail - 1, rbsp, kHeaderBytes);
        const bool partial = !complete && n < kHeaderBytes;
        if (m_bHavePrev && ParseH264SliceHeader(nal, rbsp, n, m_sps, m_pps, m_begunHdr)) {
            m_bBegunHdr = true;
            const H264Pps* pps = m_pps[m_begunHdr.nPpsId].get();
            const H264Sps* sps = pps ? m_sps[pps->nSpsId].get() : nullptr;
            opens = sps && H264IsNewPicture(m_prev, m_begunHdr, *sps);
        } else {
            if (partial) return EUnitStart::kNeedMore;
            // Without parameter sets only the first macroblock address can tell.
            uint32_t firstMb = 1;
            CBitReader br(rbsp, n);
            opens = br.ReadUE(firstMb) && firstMb == 0;
        }
    } else if (type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18)) {
        opens = opens || m_bSeenVcl;
    }

    if (opens && m_bAny)
        closed = EndFrame();
    else if (opens)
        StartFrame();
    m_bAny = true;
    return opens ? EUnitStart::kNewFrame : EUnitStart::kSameFrame;
}

void CH264EsParser::ReadUnit(const uint8_t* unit, size_t len)
{
    bool haveHdr = m_bBegunHdr;
    m_bBegunHdr = false;
    if (len == 0) return;
    uint8_t nal = unit[0];
    uint32_t type = nal & 0x1F;
    uint8_t rbsp[kParamSetBytes];
    switch (type) {
        case 1:
        case 2:
        case 5: {
            if (!haveHdr) {
                size_t n = UnescapeRbsp(unit + 1, len - 1, rbsp, kHeaderBytes);
                haveHdr = ParseH264SliceHeader(nal, rbsp, n, m_sps, m_pps, m_begunHdr);
            }
            AddSlice(haveHdr ? &m_begunHdr : nullptr, type);
            break;
        }
        case 6: {
            size_t n = UnescapeRbsp(unit + 1, len - 1, rbsp, kParamSetBytes);
            if (IsRecoveryPointSei(rbsp, n)) m_bKey = true;
            break;
        }
        case 7: {
            size_t n = UnescapeRbsp(unit + 1, len - 1, rbsp, kParamSetBytes);
            H264Sps sps;
            if (ParseH264Sps(rbsp, n, sps)) m_pLastSps = KeepParamSet(m_sps[sps.nSpsId], sps);
            break;
        }
        case 8: {
            size_t n = UnescapeRbsp(unit + 1, len - 1, rbsp, kParamSetBytes);
            H264Pps pps;
            if (ParseH264Pps(rbsp, n, pps)) KeepParamSet(m_pps[pps.nPpsId], pps);
            break;
        }
        case 10:
        case 11: m_bEnded = true; break;
        default: break;
    }
}

}  // namespace Zentro::StreamParser
