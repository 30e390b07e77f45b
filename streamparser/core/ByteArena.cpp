/*
 * Hands out memory by advancing an offset in the newest chunk and adds a chunk when the request
 * does not fit. Reset replaces several chunks by one of their summed capacity, so chunks of 65536
 * and 100000 become one of 165536.
 */
#include "ByteArena.h"

#include <algorithm>
#include <new>

namespace Zentro::StreamParser {

uint8_t* CByteArena::Alloc(size_t n)
{
    if (!m_chunks.empty()) {
        SChunk& last = m_chunks.back();
        if (last.nCapacity - last.nUsed >= n) {
            uint8_t* p = last.pData.get() + last.nUsed;
            last.nUsed += n;
            return p;
        }
    }
    SChunk chunk;
    chunk.nCapacity = std::max<size_t>(n, 65536);
    chunk.pData.reset(new (std::nothrow) uint8_t[chunk.nCapacity]);
    if (!chunk.pData) return nullptr;
    chunk.nUsed = n;
    try {
        m_chunks.push_back(std::move(chunk));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_chunks.back().pData.get();
}

void CByteArena::Reset()
{
    if (m_chunks.size() > 1) {
        size_t nTotal = 0;
        for (const SChunk& c : m_chunks) nTotal += c.nCapacity;
        m_chunks.clear();
        SChunk merged;
        merged.pData.reset(new (std::nothrow) uint8_t[nTotal]);
        if (merged.pData) {
            merged.nCapacity = nTotal;
            // clear keeps the vector's own capacity, so this push_back does not allocate. Had the
            // merged chunk failed, the arena would be left empty and the next Alloc would start
            // afresh.
            m_chunks.push_back(std::move(merged));
        }
    }
    for (SChunk& c : m_chunks) c.nUsed = 0;
}

}  // namespace Zentro::StreamParser
