#include "EsFrameSplitter.h"

#include <algorithm>
#include <cstring>

#include "StartCode.h"

namespace Zentro::StreamParser {
namespace {

// A unit is shown to its parser once it is complete or this long: every header the parsers
// read lies within it, and the frame boundary is known without waiting for a whole slice.
constexpr size_t kUnitPeek = 1024;
constexpr size_t kMinCapacity = 64 * 1024;

}  // namespace

CEsFrameSplitter::CEsFrameSplitter(std::unique_ptr<CEsUnitParser> parser, size_t maxFrame)
    : m_pParser(std::move(parser)), m_nMaxFrame(maxFrame) {}

void CEsFrameSplitter::Release() {
    m_retired.clear();
    size_t drop = m_nFrameStart;
    if (drop == 0) return;
    size_t live = m_buf.size() - drop;
    if (live) std::memmove(m_buf.data(), m_buf.data() + drop, live);
    m_buf.resize(live);
    m_nBase += drop;
    m_nFrameStart = 0;
    m_nScanPos -= drop;
    if (m_nUnitStart != SIZE_MAX) m_nUnitStart -= drop;
}

void CEsFrameSplitter::Reserve(size_t extra) {
    if (m_buf.size() + extra <= m_buf.capacity()) return;
    // Frames handed out since the last Release point into the old buffer: keep it until then and
    // move only the frame being collected.
    size_t live = m_buf.size() - m_nFrameStart;
    std::vector<uint8_t> next;
    next.reserve(std::max({m_buf.capacity() * 2, live + extra, kMinCapacity}));
    next.insert(next.end(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_nFrameStart), m_buf.end());
    size_t drop = m_nFrameStart;
    m_retired.push_back(std::move(m_buf));
    m_buf = std::move(next);
    m_nBase += drop;
    m_nFrameStart = 0;
    m_nScanPos -= drop;
    if (m_nUnitStart != SIZE_MAX) m_nUnitStart -= drop;
}

void CEsFrameSplitter::BeginGroup(bool hasPts, uint64_t pts) {
    m_groups.push_back(Group{Abs(m_buf.size()), hasPts, pts, false});
}

void CEsFrameSplitter::MarkLoss() { m_losses.push_back(Abs(m_buf.size())); }

void CEsFrameSplitter::Append(const uint8_t* data, size_t size, uint64_t carrier, IEsFrameSink& sink) {
    if (size == 0) return;
    Reserve(size);
    m_buf.insert(m_buf.end(), data, data + size);
    m_pieces.push_back(Piece{Abs(m_buf.size()), carrier});
    Scan(sink);
    if (Pending() > m_nMaxFrame) {
        // No boundary within the cap: hand the bytes out as a damaged part and keep going.
        size_t end = m_buf.size();
        EsFrameInfo info = m_pParser->EndFrame();
        m_losses.push_back(Abs(end));
        Emit(end, info, true, sink);
        OpenFrame(end, end);
        m_bUnitPushed = true;
    }
}

void CEsFrameSplitter::Flush(IEsFrameSink& sink) {
    size_t end = m_buf.size();
    if (m_nUnitStart != SIZE_MAX && !m_bUnitPushed) PushUnit(m_nUnitStart, end, sink);
    if (m_bSeenUnit && end > m_nFrameStart) {
        EsFrameInfo info = m_pParser->EndFrame();
        Emit(end, info, false, sink);
        OpenFrame(end, end);
    }
    m_nUnitStart = SIZE_MAX;
    m_nScanPos = end;
}

void CEsFrameSplitter::Scan(IEsFrameSink& sink) {
    size_t end = m_buf.size();
    const uint8_t* buf = m_buf.data();
    for (;;) {
        size_t z = FindStartCode(buf, end, m_nScanPos);
        if (z == end) break;
        if (m_nUnitStart != SIZE_MAX && !m_bUnitPushed) PushUnit(m_nUnitStart, z, sink);
        if (!m_bSeenUnit) {
            m_bSeenUnit = true;
            m_nFrameStart = (z > m_nFrameStart && buf[z - 1] == 0) ? z - 1 : z;
        }
        m_nUnitStart = z;
        m_bUnitPushed = false;
        m_nScanPos = z + 3;
    }
    if (end >= 2 && end - 2 > m_nScanPos) m_nScanPos = end - 2;
    if (m_nUnitStart != SIZE_MAX && !m_bUnitPushed && end - m_nUnitStart - 3 >= kUnitPeek)
        PushUnit(m_nUnitStart, m_nUnitStart + 3 + kUnitPeek, sink);
    // Before the first start code nothing is kept but what may still become its long form.
    if (!m_bSeenUnit && m_nScanPos > 0) m_nFrameStart = std::min(m_nScanPos - 1, end);
}

void CEsFrameSplitter::PushUnit(size_t unitStart, size_t unitEnd, IEsFrameSink& sink) {
    m_bUnitPushed = true;
    EsFrameInfo closed;
    if (!m_pParser->PushUnit(m_buf.data() + unitStart + 3, unitEnd - unitStart - 3, closed)) return;
    // A zero byte just before 00 00 01 is the long form of the start code: it goes with the unit.
    size_t b = (unitStart > m_nFrameStart && m_buf[unitStart - 1] == 0) ? unitStart - 1 : unitStart;
    if (b > m_nFrameStart) Emit(b, closed, false, sink);
    OpenFrame(b, unitStart);
}

void CEsFrameSplitter::Emit(size_t end, const EsFrameInfo& info, bool forced, IEsFrameSink& sink) {
    EsSplitFrame f;
    f.pData = m_buf.data() + m_nFrameStart;
    f.nLen = end - m_nFrameStart;
    f.info = info;
    f.bHasPts = m_bFrameHasPts;
    f.nPts = m_nFramePts;
    uint64_t last = Abs(end) - 1;
    for (const Piece& p : m_pieces) {
        if (p.nEnd > last) {
            f.nLastCarrier = p.nCarrier;
            break;
        }
    }
    uint64_t from = Abs(m_nFrameStart), to = Abs(end);
    f.bDamaged = forced || std::any_of(m_losses.begin(), m_losses.end(),
                                       [&](uint64_t at) { return at >= from && at < to; });
    sink.OnEsFrame(f);
}

void CEsFrameSplitter::OpenFrame(size_t start, size_t unitStart) {
    m_nFrameStart = start;
    uint64_t at = Abs(unitStart);
    // The PTS of a PES belongs to the first frame that begins in it.
    while (m_groups.size() >= 2 && m_groups[1].nStart <= at) m_groups.pop_front();
    m_bFrameHasPts = false;
    if (!m_groups.empty() && m_groups.front().nStart <= at && m_groups.front().bHasPts && !m_groups.front().bUsed) {
        m_bFrameHasPts = true;
        m_nFramePts = m_groups.front().nPts;
        m_groups.front().bUsed = true;
    }
    uint64_t abs = Abs(start);
    while (!m_pieces.empty() && m_pieces.front().nEnd <= abs) m_pieces.pop_front();
    m_losses.erase(std::remove_if(m_losses.begin(), m_losses.end(), [&](uint64_t x) { return x < abs; }),
                   m_losses.end());
}

}  // namespace Zentro::StreamParser
