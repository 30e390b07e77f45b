/*
 * Looks up time stamps, carriers and losses by stream offset. The searches rely on groups and
 * pieces having been added in rising order, and Forget trims all three records as frames are
 * opened.
 */
#include "FrameLedger.h"

#include <algorithm>

namespace Zentro::StreamParser {

// Keeps the last group starting at or before the offset: with starts 0, 100, 100 and offset 100,
// only the final one stays.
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
    // Piece ends rise with every append.
    const auto it = std::lower_bound(m_pieces.begin() + static_cast<std::ptrdiff_t>(m_nPieceHead), m_pieces.end(), end,
                                     [](const Piece& p, uint64_t e) { return p.nEnd < e; });
    // With piece ends 188 and 376, end 188 finds the first piece and 189 the second; past the last
    // piece the carrier is 0.
    return it == m_pieces.end() ? 0 : it->nCarrier;
}

bool CFrameLedger::LostIn(uint64_t from, uint64_t end) const
{
    return std::any_of(m_losses.begin(), m_losses.end(), [&](uint64_t at) { return at >= from && at < end; });
}

void CFrameLedger::Forget(uint64_t start)
{
    while (m_nPieceHead < m_pieces.size() && m_pieces[m_nPieceHead].nEnd <= start) ++m_nPieceHead;
    if (m_nPieceHead == m_pieces.size()) {
        m_pieces.clear();
        m_nPieceHead = 0;
    } else if (m_nPieceHead > 1024 && m_nPieceHead * 2 > m_pieces.size()) {
        // Erasing only when over half the entries are dead moves fewer entries than it drops.
        m_pieces.erase(m_pieces.begin(), m_pieces.begin() + static_cast<std::ptrdiff_t>(m_nPieceHead));
        m_nPieceHead = 0;
    }
    DropGroupsBefore(start);
    m_losses.erase(std::remove_if(m_losses.begin(), m_losses.end(), [&](uint64_t x) { return x < start; }),
                   m_losses.end());
}

}  // namespace Zentro::StreamParser
