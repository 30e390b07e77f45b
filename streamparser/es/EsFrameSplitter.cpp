#include "EsFrameSplitter.h"

#include <algorithm>

#include "StartCode.h"

namespace Zentro::StreamParser {
namespace {

// A unit is read by its parser once it is complete or this long: every header the parsers read
// lies within it. Whether it begins a frame is asked earlier, from its first bytes.
constexpr size_t kUnitPeek = 1024;

}  // namespace

CEsFrameSplitter::CEsFrameSplitter(std::unique_ptr<CEsUnitParser> parser, size_t maxFrame)
    : m_pParser(std::move(parser)), m_nMaxFrame(maxFrame)
{}

void CEsFrameSplitter::BeginGroup(bool hasPts, uint64_t pts)
{
    m_ledger.AddGroup(m_buf.End(), hasPts, pts);
}

void CEsFrameSplitter::Append(const uint8_t* data, size_t size, uint64_t carrier, IEsFrameSink& sink)
{
    if (size == 0) return;
    const uint64_t from = m_buf.End();
    const size_t hit = CopyAndFindStartCode(m_buf.Reserve(size, m_nFrameStart), data, size);
    m_buf.Commit(size);
    m_ledger.AddPiece(m_buf.End(), carrier);
    const uint64_t end = m_buf.End();
    if (hit == size && m_bSeenUnit && (m_nScanPos >= from || from == m_buf.Begin() || *m_buf.At(from - 1) != 0) &&
        (m_nUnitStart == kNone || (m_bUnitBegun && (m_bUnitRead || end - m_nUnitStart - 3 < kUnitPeek)))) {
        // Most pieces of a frame: no start code in or just before them, no unit head due.
        m_nScanPos = std::max(m_nScanPos, end - 2);
    } else {
        Scan(from, from + hit, sink);
    }
    if (m_buf.End() - m_nFrameStart > m_nMaxFrame) {
        // No boundary within the cap: hand the bytes out as a damaged part and keep going.
        uint64_t end = m_buf.End();
        EsFrameInfo info = m_pParser->EndFrame();
        m_ledger.AddLoss(end);
        Emit(end, info, true, sink);
        OpenFrame(end, end);
        m_bUnitBegun = m_bUnitRead = true;
    }
}

void CEsFrameSplitter::Flush(IEsFrameSink& sink)
{
    uint64_t end = m_buf.End();
    if (m_nUnitStart != kNone) FinishUnit(end, sink);
    if (m_bSeenUnit && end > m_nFrameStart) {
        EsFrameInfo info = m_pParser->EndFrame();
        Emit(end, info, false, sink);
        OpenFrame(end, end);
    }
    m_nUnitStart = kNone;
    m_nScanPos = end;
    if (!m_bSeenUnit) m_nFrameStart = end;  // no frame came: none of the bytes is one's
}

void CEsFrameSplitter::Scan(uint64_t newFrom, uint64_t firstNew, IEsFrameSink& sink)
{
    const uint64_t base = m_buf.Begin(), end = m_buf.End();
    const uint8_t* buf = m_buf.At(base);
    const size_t size = static_cast<size_t>(end - base);
    for (;;) {
        uint64_t z;
        if (m_nScanPos < newFrom) {
            // A prefix that begins in the last bytes before the new ones and ends in them: it
            // needs a zero byte right before them.
            if (newFrom - 1 < base || ByteAt(newFrom - 1) != 0) {
                m_nScanPos = newFrom;
                continue;
            }
            const uint64_t bound = std::min(end, newFrom + 2);
            z = base + FindStartCode(buf, static_cast<size_t>(bound - base), static_cast<size_t>(m_nScanPos - base));
            if (z == bound) {
                // None: a prefix not yet complete may still begin in the last two bytes.
                m_nScanPos = std::max(m_nScanPos, bound - 2);
                if (m_nScanPos < newFrom) break;
                continue;
            }
        } else if (m_nScanPos <= firstNew) {
            z = firstNew;  // found while the new bytes were copied in
        } else {
            z = base + FindStartCode(buf, size, static_cast<size_t>(m_nScanPos - base));
        }
        if (z >= end) break;
        if (m_nUnitStart != kNone) FinishUnit(z, sink);
        if (!m_bSeenUnit) {
            m_bSeenUnit = true;
            m_nFrameStart = (z > m_nFrameStart && ByteAt(z - 1) == 0) ? z - 1 : z;
            m_nLeading = m_nFrameStart;
        }
        m_nUnitStart = z;
        m_bUnitBegun = m_bUnitRead = false;
        m_nScanPos = z + 3;
    }
    if (end - base >= 2 && end - 2 > m_nScanPos) m_nScanPos = end - 2;
    if (m_nUnitStart != kNone) {
        if (!m_bUnitBegun) BeginUnit(end, false, sink);
        if (m_bUnitBegun && !m_bUnitRead && end - m_nUnitStart - 3 >= kUnitPeek) ReadUnit(m_nUnitStart + 3 + kUnitPeek);
    }
    // Before the first start code nothing is kept but what may still become its long form.
    if (!m_bSeenUnit && m_nScanPos > base) m_nFrameStart = std::min(m_nScanPos - 1, end);
}

void CEsFrameSplitter::BeginUnit(uint64_t end, bool complete, IEsFrameSink& sink)
{
    // Zero bytes at the end of an open unit may yet begin the next start code: they are the
    // unit's only once the bytes after them show they are not.
    for (int i = 0; i < 2 && !complete && end > m_nUnitStart + 3 && ByteAt(end - 1) == 0; ++i) --end;
    EsFrameInfo closed;
    const uint8_t* unit = m_buf.At(m_nUnitStart + 3);
    const size_t avail = static_cast<size_t>(end - m_nUnitStart - 3);
    const CEsUnitParser::EUnitStart start = m_pParser->BeginUnit(unit, avail, complete, closed);
    if (start == CEsUnitParser::EUnitStart::kNeedMore) return;
    m_bUnitBegun = true;
    if (start != CEsUnitParser::EUnitStart::kNewFrame) return;
    // A zero byte just before 00 00 01 is the long form of the start code: it goes with the unit.
    uint64_t b = (m_nUnitStart > m_nFrameStart && ByteAt(m_nUnitStart - 1) == 0) ? m_nUnitStart - 1 : m_nUnitStart;
    if (b > m_nFrameStart) Emit(b, closed, false, sink);
    OpenFrame(b, m_nUnitStart);
}

void CEsFrameSplitter::ReadUnit(uint64_t end)
{
    m_bUnitRead = true;
    m_pParser->ReadUnit(m_buf.At(m_nUnitStart + 3), static_cast<size_t>(end - m_nUnitStart - 3));
}

void CEsFrameSplitter::FinishUnit(uint64_t end, IEsFrameSink& sink)
{
    if (!m_bUnitBegun) BeginUnit(end, true, sink);
    if (!m_bUnitRead) ReadUnit(end);
}

void CEsFrameSplitter::Emit(uint64_t end, const EsFrameInfo& info, bool forced, IEsFrameSink& sink)
{
    EsSplitFrame f;
    f.pData = m_buf.At(m_nFrameStart);
    f.nLen = static_cast<size_t>(end - m_nFrameStart);
    f.info = info;
    f.bHasPts = m_bFrameHasPts;
    f.nPts = m_nFramePts;
    f.nLastCarrier = m_ledger.CarrierOf(end);
    f.bDamaged = forced || m_ledger.LostIn(m_nFrameStart, end);
    sink.OnEsFrame(f);
}

void CEsFrameSplitter::OpenFrame(uint64_t start, uint64_t unitStart)
{
    m_nFrameStart = start;
    // The PTS of a PES belongs to the first frame that begins in it.
    m_bFrameHasPts = m_ledger.TakePts(unitStart, m_nFramePts);
    m_ledger.Forget(start);
}

}  // namespace Zentro::StreamParser
