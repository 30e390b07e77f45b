#include "RetainedBuffer.h"

#include <algorithm>
#include <cstring>

namespace Zentro::StreamParser {
namespace {
constexpr size_t kMinCapacity = 64 * 1024;
}

void CRetainedBuffer::Append(const uint8_t* p, size_t n, uint64_t keepFrom)
{
    if (n == 0) return;
    if (m_buf.size() + n > m_buf.capacity()) {
        size_t drop = static_cast<size_t>(std::clamp(keepFrom, m_nBase, End()) - m_nBase);
        size_t live = m_buf.size() - drop;
        std::vector<uint8_t> next;
        next.reserve(std::max({m_buf.capacity() * 2, live + n, kMinCapacity}));
        next.insert(next.end(), m_buf.begin() + static_cast<std::ptrdiff_t>(drop), m_buf.end());
        m_retired.push_back(std::move(m_buf));
        m_buf = std::move(next);
        m_nBase += drop;
    }
    m_buf.insert(m_buf.end(), p, p + n);
}

void CRetainedBuffer::Release(uint64_t keepFrom)
{
    m_retired.clear();
    size_t drop = static_cast<size_t>(std::clamp(keepFrom, m_nBase, End()) - m_nBase);
    if (drop == 0) return;
    size_t live = m_buf.size() - drop;
    if (live) std::memmove(m_buf.data(), m_buf.data() + drop, live);
    m_buf.resize(live);
    m_nBase += drop;
}

}  // namespace Zentro::StreamParser
