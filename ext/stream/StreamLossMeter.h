// How much of a stream written into a file never reached it: the bytes the stream parser stepped
// past, the stream data of records that are not written, bytes the file refused, and at the end
// of the stream whatever input no record holds at all. Shared by downloads and record-by-camera
// files. Vendor headers that the frame write removes on purpose are inside written records and
// count as written.
#pragma once

#include <cstdint>

#include "ZStreamParser.h"

class CStreamLossMeter {
public:
    // How the block being closed ended.
    enum class EEnd {
        kBlock,      // an input block whose records were taken
        kStreamEnd,  // the parser was flushed at the end of the stream: every byte given to it is
                     // in a record by now unless it was lost
        kStop,       // the parser was flushed because the application stopped: a frame cut short by
                     // the stop is not a loss of the stream
    };

    // A block went into the parser.
    void OnInput(uint32_t nLen) { m_nInput += nLen; }
    // A record was taken from the parser; bWritten: its data went out.
    void OnRecord(const ZSP_FRAME& frame, bool bWritten)
    {
        const uint64_t n = frame.pStreamData != nullptr ? frame.nStreamLen : 0;
        m_nInRecords += n;
        if (!bWritten) m_nPending += n;
    }
    // Closes the block whose records were just taken; nRefused: bytes of it the file refused.
    // Returns the bytes of it that are lost (0 when none), counted once into the totals.
    uint64_t EndBlock(int hParser, EEnd eEnd, uint64_t nRefused);

    uint64_t LostBytes() const { return m_nLostBytes; }
    uint64_t LostBlocks() const { return m_nLostBlocks; }

private:
    uint64_t m_nInput = 0;      // bytes given to the parser
    uint64_t m_nInRecords = 0;  // stream data of every record taken, written or not
    uint64_t m_nSkipped = 0;    // the parser's skipped bytes counted so far
    uint64_t m_nPending = 0;    // stream data of unwritten records of the current block
    uint64_t m_nLostBytes = 0;
    uint64_t m_nLostBlocks = 0;
};
