// What the frame splitters remember about the bytes they hold, by stream offset: the piece
// groups (PES packets) with their time stamps, the carrier of each appended piece, and the
// places where data went missing. Both splitters look frames up in it the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace Zentro::StreamParser {

class CFrameLedger {
public:
    void AddGroup(uint64_t start, bool hasPts, uint64_t pts) { m_groups.push_back(Group{start, hasPts, pts, false}); }
    void AddPiece(uint64_t end, uint64_t carrier) { m_pieces.push_back(Piece{end, carrier}); }
    void AddLoss(uint64_t at) { m_losses.push_back(at); }
    uint64_t LastGroupStart() const { return m_groups.back().nStart; }

    // The PTS of the group a frame beginning at `at` starts in: only the first such frame of a
    // group gets it. False when that group has none or gave it away.
    bool TakePts(uint64_t at, uint64_t& pts);
    // The carrier of the piece that holds the byte before `end`.
    uint64_t CarrierOf(uint64_t end) const;
    // True when data went missing in [from, end).
    bool LostIn(uint64_t from, uint64_t end) const;
    // Nothing before `start` is looked up again.
    void Forget(uint64_t start);

private:
    struct Group {
        uint64_t nStart;
        bool bHasPts;
        uint64_t nPts;
        bool bUsed;
    };
    struct Piece {
        uint64_t nEnd;
        uint64_t nCarrier;
    };

    void DropGroupsBefore(uint64_t at);

    std::deque<Group> m_groups;
    // One entry per appended piece (every transport packet): a vector whose front is dropped by
    // moving a head index, compacted now and then, so that appending allocates nothing.
    std::vector<Piece> m_pieces;
    size_t m_nPieceHead = 0;
    std::vector<uint64_t> m_losses;
};

}  // namespace Zentro::StreamParser
