/*
 * Walks the H.265 SPS, PPS and slice segment header far enough to get picture size, frame rate,
 * field flag and slice type. The skipping helpers consume syntax whose length depends on its
 * content; a miscount there would shift all later fields. The SPS also yields the number of coding
 * tree blocks, from which ParseH265SliceHeader works out the width of the slice address. It finds
 * that SPS through the PPS, so both must be in the tables. A failed parse leaves out unchanged.
 */
#include "H265Syntax.h"

#include "BitReader.h"

namespace Zentro::StreamParser {
namespace {

// The general part has a fixed length of 88 profile bits and 8 level bits. The presence flags of
// the sub-layers come before their data and are padded to eight pairs if there are any: with
// maxSubLayersMinus1 = 2, 4 flag bits and 2 * (8 - 2) = 12 padding bits make 16. The caller's
// limit of 6 keeps both arrays in bounds.
bool SkipProfileTierLevel(CBitReader& br, uint32_t maxSubLayersMinus1)
{
    if (!br.SkipBits(96)) return false;  // general profile, tier, flags and level
    bool profile[8] = {}, level[8] = {};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i)
        if (!br.ReadFlag(profile[i]) || !br.ReadFlag(level[i])) return false;
    if (maxSubLayersMinus1 > 0 && !br.SkipBits(2 * (8 - maxSubLayersMinus1))) return false;
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (profile[i] && !br.SkipBits(88)) return false;
        if (level[i] && !br.SkipBits(8)) return false;
    }
    return true;
}

// Covers four sizes from 4x4 to 32x32, with six matrices each but two for 32x32, hence the step of
// 3. A predicted matrix takes one code; otherwise a DC value precedes the coefficients for the two
// largest sizes.
bool SkipScalingListData(CBitReader& br)
{
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        for (int matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
            bool predMode;
            uint32_t v;
            int32_t sv;
            if (!br.ReadFlag(predMode)) return false;
            if (!predMode) {
                if (!br.ReadUE(v)) return false;
                continue;
            }
            int coefNum = 1 << (4 + (sizeId << 1));
            // Larger matrices are coded as 8x8 and upsampled: sizeId 2 gives 1 << 8 = 256, capped
            // to 64.
            if (coefNum > 64) coefNum = 64;
            if (sizeId > 1 && !br.ReadSE(sv)) return false;
            for (int i = 0; i < coefNum; ++i)
                if (!br.ReadSE(sv)) return false;
        }
    }
    return true;
}

// Short-term reference picture sets of the SPS; numDeltaPocs keeps each set's size because a
// predicted set is coded relative to an earlier one.
bool SkipShortTermRefPicSets(CBitReader& br, uint32_t count)
{
    uint32_t numDeltaPocs[64] = {};
    for (uint32_t idx = 0; idx < count; ++idx) {
        bool interPred = false;
        if (idx != 0 && !br.ReadFlag(interPred)) return false;
        uint32_t v;
        if (interPred) {
            if (!br.SkipBits(1) || !br.ReadUE(v, 32767)) return false;  // sign, abs_delta_rps_minus1
            // Within the SPS a predicted set refers to the one just before it. interPred stays
            // false for idx 0, so this cannot wrap.
            uint32_t ref = idx - 1;
            uint32_t n = 0;
            // Runs one step further than the reference set's size, for the reference picture
            // itself. useDelta is coded just when used is false and otherwise counts as true.
            for (uint32_t j = 0; j <= numDeltaPocs[ref]; ++j) {
                bool used, useDelta = true;
                if (!br.ReadFlag(used)) return false;
                if (!used && !br.ReadFlag(useDelta)) return false;
                if (used || useDelta) ++n;
            }
            if (n > 32) return false;
            numDeltaPocs[idx] = n;
        } else {
            uint32_t neg, pos;
            if (!br.ReadUE(neg, 16) || !br.ReadUE(pos, 16)) return false;
            for (uint32_t j = 0; j < neg + pos; ++j)
                if (!br.ReadUE(v, 32767) || !br.SkipBits(1)) return false;
            numDeltaPocs[idx] = neg + pos;
        }
    }
    return true;
}

// Gives the bits needed to number v blocks from 0: 510 blocks take 9 bits, while a single block
// takes none. The 64-bit shift lets the loop end for values above 2^31 too.
unsigned CeilLog2(uint32_t v)
{
    unsigned n = 0;
    while ((uint64_t{1} << n) < v) ++n;
    return n;
}

}  // namespace

bool ParseH265Sps(const uint8_t* rbsp, size_t size, H265Sps& out)
{
    CBitReader br(rbsp, size);
    H265Sps s;
    uint32_t maxSubLayersMinus1, v;
    if (!br.SkipBits(4) || !br.ReadBits(3, maxSubLayersMinus1) || maxSubLayersMinus1 > 6 || !br.SkipBits(1) ||
        !SkipProfileTierLevel(br, maxSubLayersMinus1))
        return false;
    uint32_t chroma, width, height;
    bool separate = false, window;
    if (!br.ReadUE(s.nSpsId, 15) || !br.ReadUE(chroma, 3)) return false;
    if (chroma == 3 && !br.ReadFlag(separate)) return false;
    if (!br.ReadUE(width, 16888) || !br.ReadUE(height, 16888) || width == 0 || height == 0 || !br.ReadFlag(window))
        return false;
    uint32_t winL = 0, winR = 0, winT = 0, winB = 0;
    if (window && (!br.ReadUE(winL) || !br.ReadUE(winR) || !br.ReadUE(winT) || !br.ReadUE(winB))) return false;
    uint32_t chromaArrayType = separate ? 0 : chroma;
    uint64_t subW = (chromaArrayType == 1 || chromaArrayType == 2) ? 2 : 1;
    uint64_t subH = chromaArrayType == 1 ? 2 : 1;
    uint64_t cropX = (uint64_t{winL} + winR) * subW, cropY = (uint64_t{winT} + winB) * subH;
    if (cropX >= width || cropY >= height) return false;
    s.nWidth = static_cast<uint32_t>(width - cropX);
    s.nHeight = static_cast<uint32_t>(height - cropY);

    uint32_t log2PocLsbMinus4;
    bool orderingAll;
    if (!br.ReadUE(v, 8) || !br.ReadUE(v, 8) || !br.ReadUE(log2PocLsbMinus4, 12) || !br.ReadFlag(orderingAll))
        return false;
    // With orderingAll clear, one group of three values is coded and stands for all sub-layers;
    // otherwise there are maxSubLayersMinus1 + 1 groups.
    for (uint32_t i = orderingAll ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i)
        if (!br.ReadUE(v) || !br.ReadUE(v) || !br.ReadUE(v)) return false;
    uint32_t log2MinCbMinus3, log2DiffCb;
    if (!br.ReadUE(log2MinCbMinus3, 3) || !br.ReadUE(log2DiffCb, 3) || !br.ReadUE(v) || !br.ReadUE(v) ||
        !br.ReadUE(v) || !br.ReadUE(v))
        return false;
    // Blocks cover the uncropped picture, and partial ones at the edges count as whole: 1920x1088
    // with 64-sample blocks gives 30 * 17 = 510.
    uint32_t ctb = 1u << (log2MinCbMinus3 + 3 + log2DiffCb);
    s.nPicSizeInCtbs = ((width + ctb - 1) / ctb) * ((height + ctb - 1) / ctb);

    bool flag;
    if (!br.ReadFlag(flag)) return false;  // scaling_list_enabled_flag
    if (flag) {
        if (!br.ReadFlag(flag)) return false;
        if (flag && !SkipScalingListData(br)) return false;
    }
    if (!br.SkipBits(2) || !br.ReadFlag(flag)) return false;  // amp, sao, pcm
    if (flag && (!br.SkipBits(8) || !br.ReadUE(v) || !br.ReadUE(v) || !br.SkipBits(1))) return false;
    uint32_t numStrps;
    if (!br.ReadUE(numStrps, 64) || !SkipShortTermRefPicSets(br, numStrps) || !br.ReadFlag(flag)) return false;
    if (flag) {
        uint32_t numLt;
        if (!br.ReadUE(numLt, 32)) return false;
        // An entry is an order count of log2PocLsbMinus4 + 4 bits and one flag.
        for (uint32_t i = 0; i < numLt; ++i)
            if (!br.SkipBits(log2PocLsbMinus4 + 4 + 1)) return false;
    }
    bool vui;
    if (!br.SkipBits(2) || !br.ReadFlag(vui)) return false;  // temporal mvp, strong intra smoothing
    if (vui) {
        // A VUI cut short only loses the frame rate and the field flag.
        uint32_t idc, units, scale;
        bool ok = br.ReadFlag(flag);
        if (ok && flag && br.ReadBits(8, idc) && idc == 255) ok = br.SkipBits(32);
        if (ok && br.ReadFlag(flag) && flag) ok = br.SkipBits(1);
        if (ok && br.ReadFlag(flag) && flag) {
            bool colour;
            ok = br.SkipBits(4) && br.ReadFlag(colour) && (!colour || br.SkipBits(24));
        }
        if (ok && br.ReadFlag(flag) && flag) ok = br.ReadUE(v) && br.ReadUE(v);
        bool fieldSeq = false;
        if (ok) ok = br.SkipBits(1) && br.ReadFlag(fieldSeq) && br.SkipBits(1) && br.ReadFlag(flag);
        if (ok && flag) ok = br.ReadUE(v) && br.ReadUE(v) && br.ReadUE(v) && br.ReadUE(v);
        if (ok) s.bFieldSeq = fieldSeq;
        // A tick is one picture here, so the factor of 2 used for H.264 is absent: scale 30000
        // with units 1001 gives 30500 / 1001 = 30.
        if (ok && br.ReadFlag(flag) && flag && br.ReadBits(32, units) && br.ReadBits(32, scale) && units != 0)
            s.nFrameRate = static_cast<uint32_t>((uint64_t{scale} + units / 2) / units);
    }
    out = s;
    return true;
}

bool ParseH265Pps(const uint8_t* rbsp, size_t size, H265Pps& out)
{
    CBitReader br(rbsp, size);
    H265Pps p;
    if (!br.ReadUE(p.nPpsId, 63) || !br.ReadUE(p.nSpsId, 15) || !br.ReadFlag(p.bDependentSlices) || !br.SkipBits(1) ||
        !br.ReadBits(3, p.nExtraSliceHeaderBits))
        return false;
    out = p;
    return true;
}

bool ParseH265SliceHeader(uint32_t nalType, const uint8_t* rbsp, size_t size, const H265SpsTable& spsTable,
                          const H265PpsTable& ppsTable, H265SliceHeader& out)
{
    CBitReader br(rbsp, size);
    H265SliceHeader h;
    if (!br.ReadFlag(h.bFirstInPic)) return false;
    // IRAP units carry one extra flag ahead of the PPS id.
    if (nalType >= 16 && nalType <= 23 && !br.SkipBits(1)) return false;
    if (!br.ReadUE(h.nPpsId, 63)) return false;
    const H265Pps* pps = ppsTable[h.nPpsId].get();
    if (!pps) return false;
    const H265Sps* sps = spsTable[pps->nSpsId].get();
    if (!sps) return false;
    if (!h.bFirstInPic) {
        if (pps->bDependentSlices && !br.ReadFlag(h.bDependent)) return false;
        if (!br.SkipBits(CeilLog2(sps->nPicSizeInCtbs))) return false;
    }
    // A dependent segment takes its slice type from the slice it continues, so nSliceType keeps
    // its default of 2 and bDependent has to be checked before using it.
    if (!h.bDependent && (!br.SkipBits(pps->nExtraSliceHeaderBits) || !br.ReadUE(h.nSliceType, 2))) return false;
    out = h;
    return true;
}

}  // namespace Zentro::StreamParser
