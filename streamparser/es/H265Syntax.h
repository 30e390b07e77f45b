// H.265 parameter sets and slice segment headers, read from RBSP bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Zentro::StreamParser {

struct H265Sps {
    uint32_t nSpsId = 0;
    uint32_t nWidth = 0;  // after the conformance window
    uint32_t nHeight = 0;
    uint32_t nFrameRate = 0;
    uint32_t nPicSizeInCtbs = 0;
    bool bFieldSeq = false;  // VUI says the pictures are fields
};

struct H265Pps {
    uint32_t nPpsId = 0;
    uint32_t nSpsId = 0;
    bool bDependentSlices = false;
    uint32_t nExtraSliceHeaderBits = 0;
};

struct H265SliceHeader {
    bool bFirstInPic = false;
    bool bDependent = false;
    uint32_t nPpsId = 0;
    uint32_t nSliceType = 2;  // 0 B, 1 P, 2 I; valid when not dependent
};

using H265SpsTable = std::array<std::unique_ptr<H265Sps>, 16>;
using H265PpsTable = std::array<std::unique_ptr<H265Pps>, 64>;

// rbsp starts after the two-byte NAL header.
bool ParseH265Sps(const uint8_t* rbsp, size_t size, H265Sps& out);
bool ParseH265Pps(const uint8_t* rbsp, size_t size, H265Pps& out);
bool ParseH265SliceHeader(uint32_t nalType, const uint8_t* rbsp, size_t size, const H265SpsTable& spsTable,
                          const H265PpsTable& ppsTable, H265SliceHeader& out);

}  // namespace Zentro::StreamParser
