/*
 * Finds 00 00 01 prefixes by comparing 32 or 16 positions at once, leaving the last few positions
 * to a byte loop or an overlapping vector. A processor check made once at start-up picks the
 * width, and every path returns the same offset, or the size when there is no prefix. Removing
 * emulation bytes is a separate byte-by-byte pass.
 */
#include "StartCode.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Zentro::StreamParser {
namespace {

// The positions i..i+n-1 (n = 16 or 32) where 00 00 01 begins, as a bit mask: a zero byte, another,
// then 01, compared all at once. Needs n + 2 readable bytes from p + i.
#if defined(__x86_64__)
inline unsigned Hits16(const uint8_t* p)
{
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    // The OR of a byte and its successor is zero only when both are zero, so bytes 05 00 00 01 set
    // bit 1.
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, b), zero), _mm_cmpeq_epi8(c, one));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

__attribute__((target("avx2"))) inline unsigned Hits32(const uint8_t* p, __m256i& a)
{
    const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
    a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
    const __m256i hit = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, b), zero), _mm256_cmpeq_epi8(c, one));
    return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}

const bool g_bAvx2 = __builtin_cpu_supports("avx2");
#endif

size_t ScalarFind(const uint8_t* data, size_t size, size_t i)
{
    for (; i + 2 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    return size;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t FindAvx2(const uint8_t* data, size_t size, size_t i)
{
    __m256i a;
    // 34 bytes cover 32 positions plus the two bytes that the load at p + 2 reads beyond them.
    for (; i + 34 <= size; i += 32)
        if (unsigned mask = Hits32(data + i, a)) return i + static_cast<size_t>(__builtin_ctz(mask));
    return ScalarFind(data, size, i);
}

__attribute__((target("avx2"))) size_t CopyFindAvx2(uint8_t* dst, const uint8_t* src, size_t n)
{
    if (n < 34) {
        if (n) std::memcpy(dst, src, n);
        return ScalarFind(src, n, 0);
    }
    size_t i = 0;
    __m256i a;
    for (; i + 34 <= n; i += 32) {
        const unsigned mask = Hits32(src + i, a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
        if (mask) {
            // The answer is known, so the rest is copied without scanning; the loop condition
            // leaves at least two bytes here.
            std::memcpy(dst + i + 32, src + i + 32, n - i - 32);
            return i + static_cast<size_t>(__builtin_ctz(mask));
        }
    }
    // The last positions: one more vector ending where the last prefix may begin, overlapping
    // what was done, with the positions already tested masked off.
    const size_t j = n - 34;
    // With n = 70 the loop ends at i = 64 and j is 36: the low 28 bits are cleared, leaving
    // positions 64 to 67. With n = 66 the shift is 32, which is why the mask is built in 64 bits.
    const unsigned mask = Hits32(src + j, a) & static_cast<unsigned>(~uint64_t{0} << (i - j));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j), a);
    std::memcpy(dst + j + 32, src + j + 32, 2);
    return mask ? j + static_cast<size_t>(__builtin_ctz(mask)) : n;
}
#endif

}  // namespace

size_t FindStartCode(const uint8_t* data, size_t size, size_t from)
{
    // The size test comes first because size - 3 would wrap for shorter input.
    if (size < 3 || from > size - 3) return size;
    size_t i = from;
#if defined(__x86_64__)
    if (g_bAvx2) return FindAvx2(data, size, i);
    for (; i + 18 <= size; i += 16)
        if (unsigned mask = Hits16(data + i)) return i + static_cast<size_t>(__builtin_ctz(mask));
#endif
    return ScalarFind(data, size, i);
}

size_t CopyAndFindStartCode(uint8_t* dst, const uint8_t* src, size_t n)
{
#if defined(__x86_64__)
    if (g_bAvx2) return CopyFindAvx2(dst, src, n);
#endif
    // Without wide registers the copy and the scan go one after the other.
    if (n) std::memcpy(dst, src, n);
    return FindStartCode(src, n, 0);
}

size_t UnescapeRbsp(const uint8_t* src, size_t size, uint8_t* dst, size_t cap)
{
    size_t out = 0;
    unsigned zeros = 0;
    for (size_t i = 0; i < size && out < cap; ++i) {
        uint8_t b = src[i];
        // The count restarts after a dropped 03, so in 00 00 03 00 03 the second 03 follows one
        // zero and is kept.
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
