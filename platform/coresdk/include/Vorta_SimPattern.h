/*
 * Vorta_SimPattern.h — the frame-number pattern that every picture of the simulated cameras carries.
 *
 * The top band of the picture is a row of square blocks, each black or white:
 *   block 0        white (marker)
 *   blocks 1..20   the frame number, most significant bit first (white = 1)
 *   block 21       even parity of the 20 number bits (white when their count of ones is odd)
 *   block 22       black (marker)
 * The block size is VSIM_PatternBlockSize(width) (16 px for pictures 368 px and wider). Below the
 * band, a second band holds a clock: a white bar whose length grows with the frame number within
 * the second. A decoder's output can be read back with VSIM_PatternRead, also after lossy coding.
 * The whole picture has one colour (flat chroma planes, see VSIM_PatternChroma): blue that deepens
 * with the frame number within 32 pictures, never neutral grey, so that a client can tell a colour
 * picture from one that lost its chroma.
 */
#ifndef VORTA_SIM_PATTERN_H
#define VORTA_SIM_PATTERN_H

#include "Vorta_Core.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VSIM_PATTERN_BITS 20
#define VSIM_PATTERN_BLOCKS 23

/* Block edge in pixels for a picture width: 16 when 23 blocks of 16 fit, else width / 23 (at least
 * 2). Pictures narrower than 46 px cannot carry the pattern. */
VORTA_CORE_API int32_t VSIM_PatternBlockSize(int32_t nWidth);

/* Draws the pattern for nFrame (modulo 2^20) and the clock for nFrame / nFrameRate into an 8-bit
 * luma plane. Returns 0, or VORTA_ERR_PARAM when the plane is too small (see above; the height
 * must hold two bands). The rest of the plane is left as it is. */
VORTA_CORE_API int32_t VSIM_PatternDraw(uint8_t* pLuma, int32_t nStride, int32_t nWidth, int32_t nHeight,
                                        uint32_t nFrame, int32_t nFrameRate);

/* Reads the frame number from a luma plane (the centre of each block against the mid level).
 * Returns the number (0 .. 2^20-1), or -1 when the markers or the parity do not match. */
VORTA_CORE_API int32_t VSIM_PatternRead(const uint8_t* pLuma, int32_t nStride, int32_t nWidth, int32_t nHeight);

/* The chroma of picture nFrame (8-bit, video range): Cb = 144 + nFrame % 32 (144..175) and
 * Cr = 112. Either pointer may be null. */
VORTA_CORE_API void VSIM_PatternChroma(uint32_t nFrame, uint8_t* pCb, uint8_t* pCr);

#ifdef __cplusplus
}
#endif

#endif /* VORTA_SIM_PATTERN_H */
