#include "FrameLedger.h"

#include <algorithm>

namespace Zentro::StreamParser {

void CFrameLedger::DropGroupsBefore(uint64_t at)
{
    while (m_groups.size() >= 2 && m_groups[1].nStart <= at) m_groups.pop_front();
}

bool CFrameLedger::TakePts(uint64_t at, uint64_t& pts)
{
    DropGroupsBefore(at);
    if (m_groups.empty()) return false;
    Group& g = m_groups.front();
    if (g.nStart > at || !g.bHasPts || g.bUsed) return false;
    g.bUsed = true;
    pts = g.nPts;
    return true;
}

uint64_t CFrameLedger::CarrierOf(uint64_t end) const
{
    for (const Piece& p : m_pieces)
        if (p.nEnd >= end) return p.nCarrier;
    return 0;
}

bool CFrameLedger::LostIn(uint64_t from, uint64_t end) const
{
    return std::any_of(m_losses.begin(), m_losses.end(), [&](uint64_t at) { return at >= from && at < end; });
}

void CFrameLedger::Forget(uint64_t start)
{
    while (!m_pieces.empty() && m_pieces.front().nEnd <= start) m_pieces.pop_front();
    DropGroupsBefore(start);
    m_losses.erase(std::remove_if(m_losses.begin(), m_losses.end(), [&](uint64_t x) { return x < start; }),
                   m_losses.end());
}

}  // namespace Zentro::StreamParser
