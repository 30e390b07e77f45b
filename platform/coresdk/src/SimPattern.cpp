// The frame-number pattern of the simulated cameras' pictures (layout in Vorta_SimPattern.h).
#include "Vorta_SimPattern.h"

#include <cstring>

namespace {

constexpr uint8_t kWhite = 235;
constexpr uint8_t kBlack = 16;

void FillBlock(uint8_t* luma, int32_t stride, int32_t x, int32_t y, int32_t w, int32_t h, uint8_t v)
{
    for (int32_t r = 0; r < h; ++r) std::memset(luma + static_cast<size_t>(y + r) * stride + x, v, w);
}

// The 23 block values of one frame number: marker, 20 bits, parity, marker.
void BlockValues(uint32_t frame, bool out[VSIM_PATTERN_BLOCKS])
{
    int ones = 0;
    out[0] = true;
    for (int i = 0; i < VSIM_PATTERN_BITS; ++i) {
        bool bit = (frame >> (VSIM_PATTERN_BITS - 1 - i)) & 1u;
        out[1 + i] = bit;
        ones += bit;
    }
    out[VSIM_PATTERN_BITS + 1] = (ones & 1) != 0;
    out[VSIM_PATTERN_BITS + 2] = false;
}

}  // namespace

extern "C" int32_t VSIM_PatternBlockSize(int32_t nWidth)
{
    if (nWidth >= VSIM_PATTERN_BLOCKS * 16) return 16;
    return nWidth / VSIM_PATTERN_BLOCKS;
}

extern "C" int32_t VSIM_PatternDraw(uint8_t* pLuma, int32_t nStride, int32_t nWidth, int32_t nHeight, uint32_t nFrame,
                                    int32_t nFrameRate)
{
    const int32_t b = VSIM_PatternBlockSize(nWidth);
    if (!pLuma || b < 2 || nHeight < 2 * b || nStride < nWidth) return VORTA_ERR_PARAM;
    bool v[VSIM_PATTERN_BLOCKS];
    BlockValues(nFrame & ((1u << VSIM_PATTERN_BITS) - 1), v);
    for (int i = 0; i < VSIM_PATTERN_BLOCKS; ++i) FillBlock(pLuma, nStride, i * b, 0, b, b, v[i] ? kWhite : kBlack);
    // Clock band: a bar that grows through each second of pictures.
    const int32_t fps = nFrameRate > 0 ? nFrameRate : 25;
    const int32_t len = static_cast<int32_t>((static_cast<int64_t>(nFrame % fps) + 1) * nWidth / fps);
    FillBlock(pLuma, nStride, 0, b, nWidth, b, kBlack);
    FillBlock(pLuma, nStride, 0, b + b / 4, len, b / 2 > 0 ? b / 2 : 1, kWhite);
    return VORTA_OK;
}

extern "C" void VSIM_PatternChroma(uint32_t nFrame, uint8_t* pCb, uint8_t* pCr)
{
    // Kept away from 128 in every picture: a grey picture is a decoder or converter that dropped
    // the chroma, not the camera's.
    if (pCb) *pCb = static_cast<uint8_t>(144 + nFrame % 32);
    if (pCr) *pCr = 112;
}

extern "C" int32_t VSIM_PatternRead(const uint8_t* pLuma, int32_t nStride, int32_t nWidth, int32_t nHeight)
{
    const int32_t b = VSIM_PatternBlockSize(nWidth);
    if (!pLuma || b < 2 || nHeight < b || nStride < nWidth) return -1;
    bool v[VSIM_PATTERN_BLOCKS];
    for (int i = 0; i < VSIM_PATTERN_BLOCKS; ++i) {
        // Average the inner half of the block: edges blur under lossy coding.
        int sum = 0, n = 0;
        for (int y = b / 4; y < b - b / 4; ++y)
            for (int x = i * b + b / 4; x < (i + 1) * b - b / 4; ++x, ++n)
                sum += pLuma[static_cast<size_t>(y) * nStride + x];
        v[i] = n > 0 && sum / n >= 128;
    }
    if (!v[0] || v[VSIM_PATTERN_BLOCKS - 1]) return -1;
    uint32_t frame = 0;
    int ones = 0;
    for (int i = 0; i < VSIM_PATTERN_BITS; ++i) {
        frame = (frame << 1) | (v[1 + i] ? 1u : 0u);
        ones += v[1 + i];
    }
    if (((ones & 1) != 0) != v[VSIM_PATTERN_BITS + 1]) return -1;
    return static_cast<int32_t>(frame);
}
