#include "stream/StreamLossMeter.h"

uint64_t CStreamLossMeter::EndBlock(int hParser, EEnd eEnd, uint64_t nRefused)
{
    uint64_t lost = m_nPending + nRefused;
    m_nPending = 0;
    if (eEnd != EEnd::kStop) {
        // A parser that does not count what it skips (unknown name) counts as having skipped
        // nothing; the end of the stream finds what it left out all the same.
        int64_t skipped = 0;
        if (ZSP_GetParam(hParser, "bytes_skipped", &skipped) == ZSP_OK && skipped > 0 &&
            static_cast<uint64_t>(skipped) > m_nSkipped) {
            lost += static_cast<uint64_t>(skipped) - m_nSkipped;
            m_nSkipped = static_cast<uint64_t>(skipped);
        }
    }
    if (eEnd == EEnd::kStreamEnd) {
        // After the flush the records' stream data and the skipped bytes make up the input; what
        // falls short is in no record and so in no file, whether the parser counted it or not.
        const uint64_t accounted = m_nInRecords + m_nSkipped;
        if (m_nInput > accounted) {
            lost += m_nInput - accounted;
            m_nSkipped += m_nInput - accounted;
        }
    }
    if (lost > 0) {
        m_nLostBytes += lost;
        ++m_nLostBlocks;
    }
    return lost;
}
