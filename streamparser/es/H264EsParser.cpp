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

bool CH264EsParser::PushUnit(const uint8_t* unit, size_t len, EsFrameInfo& closed)
{
    if (len == 0) return false;
    uint8_t nal = unit[0];
    uint32_t type = nal & 0x1F;
    uint8_t rbsp[kParamSetBytes];
    bool opens = !m_bAny || m_bEnded;

    H264SliceHeader hdr;
    bool haveHdr = false;
    if (type == 1 || type == 2 || type == 5) {
        size_t n = UnescapeRbsp(unit + 1, len - 1, rbsp, kHeaderBytes);
        haveHdr = ParseH264SliceHeader(nal, rbsp, n, m_sps, m_pps, hdr);
        if (m_bSeenVcl) {
            if (haveHdr && m_bHavePrev) {
                const H264Pps* pps = m_pps[hdr.nPpsId].get();
                const H264Sps* sps = pps ? m_sps[pps->nSpsId].get() : nullptr;
                opens = opens || (sps && H264IsNewPicture(m_prev, hdr, *sps));
            } else {
                // Without parameter sets only the first macroblock address can tell.
                uint32_t firstMb = 1;
                CBitReader br(rbsp, n);
                opens = opens || (br.ReadUE(firstMb) && firstMb == 0);
            }
        }
    } else if (type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18)) {
        opens = opens || m_bSeenVcl;
    }

    if (opens && m_bAny)
        closed = EndFrame();
    else if (opens)
        StartFrame();
    m_bAny = true;

    switch (type) {
        case 1:
        case 2:
        case 5: AddSlice(haveHdr ? &hdr : nullptr, type); break;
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
    return opens;
}

}  // namespace Zentro::StreamParser
