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

#ifdef __cplusplus
}
#endif

#endif /* VORTA_SIM_PATTERN_H */
