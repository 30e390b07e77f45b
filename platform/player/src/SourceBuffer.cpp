#include "SourceBuffer.h"

namespace lumo {

namespace {
constexpr size_t kJoinBelow = 16384;
}

bool SourceBuffer::Push(const uint8_t* pData, size_t nLen)
{
    if (!pData || nLen == 0 || nLen > m_nCapacity - m_nRemain) return false;
    // Small pieces (188-byte transport packets, ...) join the last block so that the count of blocks
    // and allocations stays low.
    if (!m_blocks.empty() && m_blocks.back().size() < kJoinBelow) {
        m_blocks.back().insert(m_blocks.back().end(), pData, pData + nLen);
    } else {
        m_blocks.emplace_back(pData, pData + nLen);
    }
    m_nRemain += nLen;
    return true;
}

bool SourceBuffer::Pop(std::vector<uint8_t>& out)
{
    if (m_blocks.empty()) return false;
    out.swap(m_blocks.front());
    m_blocks.pop_front();
    m_nRemain -= out.size();
    return true;
}

void SourceBuffer::Clear()
{
    m_blocks.clear();
    m_nRemain = 0;
}

}  // namespace lumo
