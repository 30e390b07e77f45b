/*
 * Reads parameter sets and the start of slice headers bit by bit, keeping the fields that give
 * picture size, frame rate and picture boundaries. Many fields have variable length, so unwanted
 * ones are still consumed in order. A slice names its PPS, which names the SPS that sets the width
 * of later slice fields; both must already be in the tables. The parsers fill a local struct and
 * copy it at the end, so a failed parse leaves out unchanged. H264IsNewPicture then compares two
 * parsed slices.
 */
#include "H264Syntax.h"

#include "BitReader.h"

namespace Zentro::StreamParser {
namespace {

// The deltas have to be decoded, not just counted, because a list can stop early: once next
// becomes 0, no more deltas are coded and last fills the rest. A first delta of -8 gives (8 - 8 +
// 256) % 256 = 0, so that whole list takes a single code.
bool SkipScalingList(CBitReader& br, int size)
{
    int32_t last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            int32_t delta;
            if (!br.ReadSE(delta) || delta < -128 || delta > 127) return false;
            next = (last + delta + 256) % 256;
        }
        last = (next == 0) ? last : next;
    }
    return true;
}

// Profiles whose SPS carries chroma format, bit depths and scaling lists. For the others these
// fields are absent and chromaFormat keeps 1, meaning 4:2:0; a wrong answer here would misalign
// everything read afterwards.
bool HasChromaInfo(uint32_t profile)
{
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135: return true;
        default: return false;
    }
}

}  // namespace

bool ParseH264Sps(const uint8_t* rbsp, size_t size, H264Sps& out)
{
    CBitReader br(rbsp, size);
    H264Sps s;
    uint32_t profile, v;
    if (!br.ReadBits(8, profile) || !br.SkipBits(16) || !br.ReadUE(s.nSpsId, 31)) return false;
    uint32_t chromaFormat = 1;
    if (HasChromaInfo(profile)) {
        if (!br.ReadUE(chromaFormat, 3)) return false;
        if (chromaFormat == 3 && !br.ReadFlag(s.bSeparateColourPlane)) return false;
        bool scaling;
        if (!br.ReadUE(v, 6) || !br.ReadUE(v, 6) || !br.SkipBits(1) || !br.ReadFlag(scaling)) return false;
        if (scaling) {
            // Six 4x4 lists come first, then two 8x8 lists, or six of those for 4:4:4 chroma.
            int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i) {
                bool present;
                if (!br.ReadFlag(present)) return false;
                if (present && !SkipScalingList(br, i < 6 ? 16 : 64)) return false;
            }
        }
    }
    if (!br.ReadUE(v, 12)) return false;
    s.nLog2MaxFrameNum = v + 4;
    if (!br.ReadUE(s.nPocType, 2)) return false;
    if (s.nPocType == 0) {
        if (!br.ReadUE(v, 12)) return false;
        s.nLog2MaxPocLsb = v + 4;
    } else if (s.nPocType == 1) {
        int32_t sv;
        uint32_t cycle;
        if (!br.ReadFlag(s.bDeltaPicOrderAlwaysZero) || !br.ReadSE(sv) || !br.ReadSE(sv) || !br.ReadUE(cycle, 255))
            return false;
        for (uint32_t i = 0; i < cycle; ++i)
            if (!br.ReadSE(sv)) return false;
    }
    uint32_t widthMbs, heightMapUnits;
    if (!br.ReadUE(v) || !br.SkipBits(1) || !br.ReadUE(widthMbs, 1023) || !br.ReadUE(heightMapUnits, 1023) ||
        !br.ReadFlag(s.bFrameMbsOnly))
        return false;
    if (!s.bFrameMbsOnly && !br.SkipBits(1)) return false;  // mb_adaptive_frame_field_flag
    bool cropping;
    if (!br.SkipBits(1) || !br.ReadFlag(cropping)) return false;  // direct_8x8_inference_flag
    uint32_t cropL = 0, cropR = 0, cropT = 0, cropB = 0;
    if (cropping && (!br.ReadUE(cropL) || !br.ReadUE(cropR) || !br.ReadUE(cropT) || !br.ReadUE(cropB))) return false;

    // Crop offsets count chroma samples, and vertical units double when field coding is allowed.
    // For 4:2:0 frames, 68 map units give 1088 rows and a bottom crop of 4 removes 4 * 2 = 8,
    // leaving 1080. With bFrameMbsOnly false, 34 map units also give 1088, and a crop of 2 removes
    // 2 * 4 = 8.
    uint32_t chromaArrayType = s.bSeparateColourPlane ? 0 : chromaFormat;
    uint32_t subW = (chromaArrayType == 1 || chromaArrayType == 2) ? 2 : 1;
    uint32_t subH = chromaArrayType == 1 ? 2 : 1;
    uint32_t cropUnitX = chromaArrayType == 0 ? 1 : subW;
    uint32_t cropUnitY = (chromaArrayType == 0 ? 1 : subH) * (s.bFrameMbsOnly ? 1 : 2);
    uint64_t width = uint64_t{widthMbs + 1} * 16;
    uint64_t height = uint64_t{heightMapUnits + 1} * 16 * (s.bFrameMbsOnly ? 1 : 2);
    uint64_t cropX = (uint64_t{cropL} + cropR) * cropUnitX;
    uint64_t cropY = (uint64_t{cropT} + cropB) * cropUnitY;
    // The offsets are read without a range limit, so they are summed in 64 bits; rejecting a crop
    // that reaches the full size keeps the subtractions below from wrapping and the result above
    // zero.
    if (cropX >= width || cropY >= height) return false;
    s.nWidth = static_cast<uint32_t>(width - cropX);
    s.nHeight = static_cast<uint32_t>(height - cropY);

    bool vui;
    if (!br.ReadFlag(vui)) return false;
    if (vui) {
        // A VUI cut short only loses the frame rate; the picture size stands.
        bool flag;
        uint32_t idc, units, scale;
        bool ok = br.ReadFlag(flag);
        if (ok && flag && br.ReadBits(8, idc) && idc == 255) ok = br.SkipBits(32);
        if (ok && br.ReadFlag(flag) && flag) ok = br.SkipBits(1);  // overscan
        if (ok && br.ReadFlag(flag) && flag) {                     // video signal type
            bool colour;
            ok = br.SkipBits(4) && br.ReadFlag(colour) && (!colour || br.SkipBits(24));
        }
        if (ok && br.ReadFlag(flag) && flag) ok = br.ReadUE(v) && br.ReadUE(v);  // chroma location
        // The clock ticks twice per frame, hence the 2 in the divisor, and adding units rounds to
        // nearest: scale 60000 with units 1001 gives 61001 / 2002 = 30.
        if (ok && !br.Failed() && br.ReadFlag(flag) && flag && br.ReadBits(32, units) && br.ReadBits(32, scale) &&
            units != 0)
            s.nFrameRate = static_cast<uint32_t>((uint64_t{scale} + units) / (2 * uint64_t{units}));
    }
    out = s;
    return true;
}

bool ParseH264Pps(const uint8_t* rbsp, size_t size, H264Pps& out)
{
    CBitReader br(rbsp, size);
    H264Pps p;
    if (!br.ReadUE(p.nPpsId, 255) || !br.ReadUE(p.nSpsId, 31) || !br.SkipBits(1) ||
        !br.ReadFlag(p.bBottomFieldPicOrderInFramePresent))
        return false;
    out = p;
    return true;
}

bool ParseH264SliceHeader(uint8_t nal, const uint8_t* rbsp, size_t size, const H264SpsTable& spsTable,
                          const H264PpsTable& ppsTable, H264SliceHeader& out)
{
    CBitReader br(rbsp, size);
    H264SliceHeader h;
    h.nNalType = nal & 0x1F;
    h.nNalRefIdc = (nal >> 5) & 3;
    if (!br.ReadUE(h.nFirstMb) || !br.ReadUE(h.nSliceType, 9) || !br.ReadUE(h.nPpsId, 255)) return false;
    h.nSliceType %= 5;
    const H264Pps* pps = ppsTable[h.nPpsId].get();
    if (!pps) return false;
    const H264Sps* sps = spsTable[pps->nSpsId].get();
    if (!sps) return false;
    if (sps->bSeparateColourPlane && !br.SkipBits(2)) return false;
    if (!br.ReadBits(sps->nLog2MaxFrameNum, h.nFrameNum)) return false;
    if (!sps->bFrameMbsOnly) {
        if (!br.ReadFlag(h.bFieldPic)) return false;
        if (h.bFieldPic && !br.ReadFlag(h.bBottomField)) return false;
    }
    if (h.nNalType == 5 && !br.ReadUE(h.nIdrPicId, 65535)) return false;
    // A field picture has no separate bottom field offset, so the PPS flag matters for frames
    // alone.
    bool bottomPresent = pps->bBottomFieldPicOrderInFramePresent && !h.bFieldPic;
    if (sps->nPocType == 0) {
        if (!br.ReadBits(sps->nLog2MaxPocLsb, h.nPocLsb)) return false;
        if (bottomPresent && !br.ReadSE(h.nDeltaPocBottom)) return false;
    } else if (sps->nPocType == 1 && !sps->bDeltaPicOrderAlwaysZero) {
        if (!br.ReadSE(h.nDeltaPoc[0])) return false;
        if (bottomPresent && !br.ReadSE(h.nDeltaPoc[1])) return false;
    }
    out = h;
    return true;
}

// The slice parser leaves uncoded fields at zero, so they compare equal without special cases. The
// sps must be the one the slices use, because nPocType picks which order count fields are
// compared.
bool H264IsNewPicture(const H264SliceHeader& prev, const H264SliceHeader& cur, const H264Sps& sps)
{
    if (prev.nFrameNum != cur.nFrameNum || prev.nPpsId != cur.nPpsId || prev.bFieldPic != cur.bFieldPic ||
        prev.bBottomField != cur.bBottomField)
        return true;
    // A change between non-zero values, such as 1 to 2, may occur within one picture; a change to
    // or from 0 may not.
    if ((prev.nNalRefIdc == 0) != (cur.nNalRefIdc == 0)) return true;
    bool prevIdr = prev.nNalType == 5, curIdr = cur.nNalType == 5;
    if (prevIdr != curIdr || (curIdr && prev.nIdrPicId != cur.nIdrPicId)) return true;
    if (sps.nPocType == 0 && (prev.nPocLsb != cur.nPocLsb || prev.nDeltaPocBottom != cur.nDeltaPocBottom)) return true;
    if (sps.nPocType == 1 && (prev.nDeltaPoc[0] != cur.nDeltaPoc[0] || prev.nDeltaPoc[1] != cur.nDeltaPoc[1]))
        return true;
    return false;
}

}  // namespace Zentro::StreamParser
