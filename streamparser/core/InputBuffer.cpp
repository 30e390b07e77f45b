#include "InputBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Zentro::StreamParser {

bool CInputBuffer::Allocate(SArea& area, size_t nCapacity)
{
    area.pData.reset(new (std::nothrow) uint8_t[nCapacity]);
    area.nCapacity = area.pData ? nCapacity : 0;
    return area.pData != nullptr;
}

bool CInputBuffer::Init()
{
    return Allocate(m_area[0], kInitialCapacity) && Allocate(m_area[1], kInitialCapacity);
}

size_t CInputBuffer::GrowCapacity(size_t nCapacity, size_t nNeed)
{
    if (nCapacity == 0) nCapacity = kInitialCapacity;
    while (nCapacity < nNeed) nCapacity = nCapacity < 256001 ? nCapacity * 2 : nCapacity + 65536;
    return nCapacity;
}

void CInputBuffer::Feed(const uint8_t* pData, size_t nLen)
{
    m_retired.clear();
    m_pBlock = pData;
    m_nBlockLen = nLen;
    m_nBlockPos = 0;
    m_nPulled = 0;
}

const uint8_t* CInputBuffer::Data() const
{
    if (CarryUnread() > 0) return m_area[m_nCur].pData.get() + m_nCarryPos;
    return m_pBlock ? m_pBlock + m_nBlockPos : nullptr;
}

size_t CInputBuffer::Size() const
{
    return CarryUnread() > 0 ? CarryUnread() : BlockUnread();
}

size_t CInputBuffer::Total() const
{
    return CarryUnread() + BlockUnread();
}

CInputBuffer::EEnsure CInputBuffer::Ensure(size_t n)
{
    const size_t nCarried = CarryUnread();
    if (nCarried == 0) return BlockUnread() >= n ? EEnsure::kOk : EEnsure::kShort;
    if (nCarried >= n) return EEnsure::kOk;
    if (nCarried + BlockUnread() < n) return EEnsure::kShort;
    const size_t nTake = n - nCarried;
    SArea& area = m_area[m_nCur];
    if (m_nCarryLen + nTake > area.nCapacity) {
        // Records of this input may point into the old storage: retire it until the next Feed.
        SArea grown;
        if (!Allocate(grown, GrowCapacity(area.nCapacity, nCarried + nTake))) return EEnsure::kNoMemory;
        std::memcpy(grown.pData.get(), area.pData.get() + m_nCarryPos, nCarried);
        m_retired.push_back(std::move(area.pData));
        area = std::move(grown);
        m_nCarryLen = nCarried;
        m_nCarryPos = 0;
    }
    std::memcpy(area.pData.get() + m_nCarryLen, m_pBlock + m_nBlockPos, nTake);
    m_nCarryLen += nTake;
    m_nBlockPos += nTake;
    m_nPulled += nTake;
    return EEnsure::kOk;
}

void CInputBuffer::Consume(size_t n)
{
    const size_t nFromCarry = std::min(n, CarryUnread());
    if (nFromCarry > 0) {
        m_nCarryPos += nFromCarry;
        n -= nFromCarry;
        const size_t nLeft = CarryUnread();
        if (nLeft <= m_nPulled) {
            // What is left of the carry came from the block: read it there again.
            m_nBlockPos -= nLeft;
            m_nCarryPos = m_nCarryLen = m_nPulled = 0;
        }
    }
    m_nBlockPos += std::min(n, BlockUnread());
}

bool CInputBuffer::KeepRest()
{
    const size_t nCarried = CarryUnread();
    const size_t nRest = nCarried + BlockUnread();
    bool bOk = true;
    if (m_nCarryPos == 0 && nCarried > 0) {
        // Nothing of the carry was consumed in this input, so no record points into it: the
        // block's rest goes behind it in place, and a frame arriving in small blocks is copied
        // once, not once per block.
        SArea& area = m_area[m_nCur];
        if (nRest > area.nCapacity) {
            SArea grown;
            bOk = Allocate(grown, GrowCapacity(area.nCapacity, nRest));
            if (bOk) std::memcpy(grown.pData.get(), area.pData.get(), nCarried);
            area = std::move(grown);
        }
        if (bOk && BlockUnread() > 0) std::memcpy(area.pData.get() + nCarried, m_pBlock + m_nBlockPos, BlockUnread());
    } else {
        // The other storage holds only bytes of an earlier input, which no record may use any more.
        m_nCur = 1 - m_nCur;
        SArea& dest = m_area[m_nCur];
        if (nRest > dest.nCapacity) bOk = Allocate(dest, GrowCapacity(dest.nCapacity, nRest));
        if (bOk && nRest > 0) {
            std::memcpy(dest.pData.get(), m_area[1 - m_nCur].pData.get() + m_nCarryPos, nCarried);
            if (BlockUnread() > 0) std::memcpy(dest.pData.get() + nCarried, m_pBlock + m_nBlockPos, BlockUnread());
        }
    }
    m_nCarryPos = 0;
    m_nCarryLen = bOk ? nRest : 0;
    m_nPulled = 0;
    m_pBlock = nullptr;
    m_nBlockLen = m_nBlockPos = 0;
    return bOk;
}

void CInputBuffer::Clear()
{
    m_nCarryPos = m_nCarryLen = m_nPulled = 0;
    m_nBlockPos = m_nBlockLen;
}

void CInputBuffer::KeepLast(size_t n)
{
    if (Total() > n) Consume(Total() - n);
}

}  // namespace Zentro::StreamParser
