// The common base of the format parsers.
//
// The analyzer hands a parser its main input buffer with every block (Parse) and once more when
// the input has ended (Flush). The parser takes what it can from the buffer's window, gives each
// frame it finds to the receiver as a record, and consumes the bytes it is done with; what it
// leaves unread comes back, with the next block behind it, on the next call. Records may point
// into the window: those bytes stay valid until the next input.
//
// Formats framed by a sync word use the generic search and resynchronisation loop
// (RunSearchLoop): find a sync, let the format examine the candidate there, then step past the
// frame, past a rejected candidate, or wait for more data. Formats of another shape (one packet
// per input, access units held back until the next begins) override Parse and Flush.
//
// Byte accounting: every byte the loop steps past without a frame (junk before a sync, a
// rejected candidate, a cut tail at the end of the input) goes through StepPast. By default such
// bytes are counted as skipped ("bytes_skipped": input bytes in no record's stream data); a
// container format keeps them instead, so that they join the next record's stream data.
#pragma once

#include "FrameCallBack.h"
#include "InputBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zentro::StreamParser {

class CStreamParseBase {
public:
    virtual ~CStreamParseBase() = default;

    // The ZSP_STREAM_* code of this parser's frames.
    virtual uint32_t StreamType() const = 0;

    // Parses what the input holds. Returns 0 or a ZSP_ERR_* code; the analyzer stores it.
    virtual int Parse(CInputBuffer& in, IFrameCallBack& cb) { return RunSearchLoop(in, cb, false); }

    // The input has ended: hand out what is held back and what a short tail still allows.
    virtual int Flush(CInputBuffer& in, IFrameCallBack& cb) { return RunSearchLoop(in, cb, true); }

    // Named parameters. Formats extend these; the base answers "stream_type", "rejected",
    // "last_reject_state" and "bytes_skipped". Unknown names return false and leave *pValue
    // untouched.
    virtual bool SetParam(const char* szName, int64_t nValue);
    virtual bool GetParam(const char* szName, int64_t* pValue) const;
    // Named texts (ZSP_GetParamText); false for a name the format does not know.
    virtual bool GetText(const char*, std::string&) const { return false; }

    // A decryption key. Returns 0 or ZSP_ERR_REJECTED (kind or length the format cannot use).
    virtual int SetKey(int nKind, const uint8_t* pKey, uint32_t nLen);

protected:
    // What the format says about the bytes at a sync position.
    struct SCandidate {
        // kSkip: no candidate at all (e.g. a trailer met while searching), stepped past uncounted.
        enum EKind { kFrame, kReject, kSkip, kNeedMore, kError } eKind;
        // kFrame / kReject / kSkip: bytes to step past; kNeedMore: bytes needed from the sync on;
        // kError: the ZSP_ERR_* code to return.
        uint32_t nValue;
        // kReject: the ZSP_STATE_* code that tells why (kept for "last_reject_state").
        uint32_t nState = 0;
    };

    // Offset of the first possible sync in [p, p+n), or n when there is none. A sync may also
    // begin in the last SyncLength()-1 bytes without being complete there: those are not skipped.
    virtual size_t FindSync(const uint8_t* p, size_t n) const = 0;
    virtual size_t SyncLength() const = 0;
    // Examines the candidate at p (n contiguous bytes, at least SyncLength()). Emits the frame
    // records through Emit. bFinal: no more input will come.
    virtual SCandidate Examine(const uint8_t* p, size_t n, bool bFinal, IFrameCallBack& cb) = 0;

    // The loop: returns 0, or the error of a kError candidate or of a failed Ensure.
    int RunSearchLoop(CInputBuffer& in, IFrameCallBack& cb, bool bFinal);

    // Hands a record to the receiver. 0 or ZSP_ERR_NO_DATA.
    static int Emit(IFrameCallBack& cb, const SFrameRecord& rec) { return cb.OnFrame(rec); }

    // Bytes the search loop steps past without a frame: counted as skipped unless a format keeps
    // them.
    virtual void StepPast(const uint8_t* p, size_t n);
    // Input bytes that are in no record's stream data, so far.
    virtual uint64_t BytesSkipped() const { return m_nSkipped; }

    // Counts a dropped candidate and why.
    void NoteReject(uint32_t nState)
    {
        ++m_nRejected;
        m_nLastRejectState = nState;
    }

private:
    // Steps past the next n unread bytes (at most all of them), showing each window's share to
    // StepPast before it is consumed.
    void StepPastInput(CInputBuffer& in, size_t n);

    uint64_t m_nSkipped = 0;
    uint64_t m_nRejected = 0;
    uint32_t m_nLastRejectState = 0;
};

}  // namespace Zentro::StreamParser
