// G.711 encoding of 16-bit linear PCM, by table: A-law from the magnitude / 16, u-law from
// (magnitude - 4) / 8, both tables filled once by the standard's segment rule.
#pragma once

#include <cstddef>
#include <cstdint>

enum class G711Law { ALaw, ULaw };

// One sample. A-law: the code of the magnitude, sign bit cleared for negative samples (-32768 as
// the largest negative magnitude); 0 gives 0xD5. u-law: magnitudes below 4 give 0xFF (non-negative)
// or 0x7F (negative).
uint8_t EncodeALaw(int16_t nSample);
uint8_t EncodeULaw(int16_t nSample);

// Encodes nBytes / 2 little-endian 16-bit samples of pPcm (an odd last byte is ignored) into pOut,
// one byte per sample. Returns the samples encoded.
size_t EncodeG711(G711Law law, const uint8_t* pPcm, size_t nBytes, uint8_t* pOut);
