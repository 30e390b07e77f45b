/*
 * Tests for sync bytes at fixed distances to tell how packets are spaced; a window that ends early
 * counts as a missing sync byte.
 */
#include "TsPacket.h"

namespace Zentro::StreamParser::Ts {

bool SyncRunAt(const CByteReader& r, size_t off, size_t run, size_t stride)
{
    uint8_t sync;
    for (size_t k = 0; k < run; ++k)
        if (!r.PeekU8(off + k * stride, sync) || sync != kSyncByte) return false;
    return true;
}

SStride DecideStride(const uint8_t* p, size_t n, bool bFinal)
{
    constexpr size_t kRun = 3;
    constexpr size_t kCount = std::size(kPacketStrides);
    const CByteReader window(p, n);
    size_t seen[kCount] = {};
    // Counting starts one stride on; the byte at p itself is not tested.
    for (size_t i = 0; i < kCount; ++i)
        for (uint8_t sync;
             seen[i] < kRun && window.PeekU8((seen[i] + 1) * kPacketStrides[i], sync) && sync == kSyncByte;)
            ++seen[i];
    for (size_t i = 0; i < kCount; ++i)
        if (seen[i] == kRun) return {SStride::kFound, kPacketStrides[i]};
    // The farthest probe is at offset 3 * 204 = 612, so 613 bytes are enough to test every stride.
    if (n <= kRun * kLongestStride) {
        if (!bFinal) return {SStride::kNeedMore, kRun * kLongestStride + 1};
        size_t best = 0;
        // Final input with sync bytes at 192 and 384 only counts {0, 2, 0} and gives 192.
        for (size_t i = 1; i < kCount; ++i)
            if (seen[i] > seen[best]) best = i;
        return {SStride::kFound, kPacketStrides[best]};
    }
    ZSP_REJECT_LOG("TS sync_byte run: no 3 more sync bytes 188, 192 or 204 bytes on");
    return {SStride::kNone, 0};
}

}  // namespace Zentro::StreamParser::Ts
