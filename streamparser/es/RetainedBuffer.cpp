#include "RetainedBuffer.h"

#include <algorithm>
#include <cstring>

namespace Zentro::StreamParser {
namespace {
constexpr size_t kMinCapacity = 64 * 1024;
}

uint8_t* CRetainedBuffer::Grow(size_t n, uint64_t keepFrom)
{
    const size_t drop = static_cast<size_t>(std::clamp(keepFrom, m_nBase, End()) - m_nBase);
    const size_t free = static_cast<size_t>(std::clamp(m_nFreeBefore, m_nBase, End()) - m_nBase);
    const size_t live = m_nSize - drop;
    // In place only when no record handed out since the last Release points before keepFrom:
    // the bytes appended after the move overwrite the storage from the live tail's new end on,
    // and such a record's bytes would lie there.
    if (live + n <= m_nCapacity && drop <= free && live <= drop) {
        // The live tail fits where no record points: move it to the front in place.
        if (live) std::memmove(m_pData.get(), m_pData.get() + drop, live);
    } else {
        const size_t capacity = std::max({m_nCapacity, 2 * (live + n), kMinCapacity});
        auto next = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (live) std::memcpy(next.get(), m_pData.get() + drop, live);
        if (m_pData) m_retired.push_back(std::move(m_pData));
        m_pData = std::move(next);
        m_nCapacity = capacity;
    }
    m_nSize = live;
    m_nBase += drop;
    return m_pData.get() + m_nSize;
}

void CRetainedBuffer::Append(const uint8_t* p, size_t n, uint64_t keepFrom)
{
    if (n == 0) return;
    std::memcpy(Reserve(n, keepFrom), p, n);
    Commit(n);
}

void CRetainedBuffer::Release(uint64_t keepFrom)
{
    m_retired.clear();
    m_nFreeBefore = std::max(m_nFreeBefore, keepFrom);
}

}  // namespace Zentro::StreamParser
