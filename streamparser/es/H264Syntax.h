// H.264 parameter sets and slice headers, read from RBSP bytes (emulation prevention removed).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zentro::StreamParser {

struct H264Sps {
    uint32_t nSpsId = 0;
    uint32_t nWidth = 0;  // after cropping
    uint32_t nHeight = 0;
    uint32_t nFrameRate = 0;  // from VUI timing, 0 when absent
    uint32_t nLog2MaxFrameNum = 4;
    uint32_t nPocType = 0;
    uint32_t nLog2MaxPocLsb = 4;
    bool bDeltaPicOrderAlwaysZero = false;
    bool bFrameMbsOnly = true;
    bool bSeparateColourPlane = false;
};

struct H264Pps {
    uint32_t nPpsId = 0;
    uint32_t nSpsId = 0;
    bool bBottomFieldPicOrderInFramePresent = false;
};

struct H264SliceHeader {
    uint32_t nNalType = 0;
    uint32_t nNalRefIdc = 0;
    uint32_t nFirstMb = 0;
    uint32_t nSliceType = 0;  // 0..4 (P, B, I, SP, SI)
    uint32_t nPpsId = 0;
    uint32_t nFrameNum = 0;
    bool bFieldPic = false;
    bool bBottomField = false;
    uint32_t nIdrPicId = 0;
    uint32_t nPocLsb = 0;
    int32_t nDeltaPocBottom = 0;
    int32_t nDeltaPoc[2] = {0, 0};
};

using H264SpsTable = std::array<std::unique_ptr<H264Sps>, 32>;
using H264PpsTable = std::array<std::unique_ptr<H264Pps>, 256>;

// rbsp starts after the one-byte NAL header.
bool ParseH264Sps(const uint8_t* rbsp, size_t size, H264Sps& out);
bool ParseH264Pps(const uint8_t* rbsp, size_t size, H264Pps& out);
// Needs the SPS and PPS the slice refers to; `nal` is the header byte.
bool ParseH264SliceHeader(uint8_t nal, const uint8_t* rbsp, size_t size, const H264SpsTable& spsTable,
                          const H264PpsTable& ppsTable, H264SliceHeader& out);

// True when slice `cur` belongs to a different primary coded picture than `prev` (the
// first-slice-of-a-picture conditions of the standard).
bool H264IsNewPicture(const H264SliceHeader& prev, const H264SliceHeader& cur, const H264Sps& sps);

}  // namespace Zentro::StreamParser
