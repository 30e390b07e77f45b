#include "StartCode.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zentro::StreamParser {

size_t FindStartCode(const uint8_t* data, size_t size, size_t from)
{
    if (size < 3 || from > size - 3) return size;
    size_t i = from;
#if defined(__SSE2__)
    // Sixteen positions at a time: a zero byte, another, then 01, compared all at once.
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    while (i + 18 <= size) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 2));
        __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, b), zero), _mm_cmpeq_epi8(c, one));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask) return i + static_cast<size_t>(__builtin_ctz(mask));
        i += 16;
    }
#endif
    for (; i + 2 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    return size;
}

size_t UnescapeRbsp(const uint8_t* src, size_t size, uint8_t* dst, size_t cap)
{
    size_t out = 0;
    unsigned zeros = 0;
    for (size_t i = 0; i < size && out < cap; ++i) {
        uint8_t b = src[i];
        if (zeros >= 2 && b == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = (b == 0) ? zeros + 1 : 0;
        dst[out++] = b;
    }
    return out;
}

}  // namespace Zentro::StreamParser
