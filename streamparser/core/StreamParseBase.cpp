#include "StreamParseBase.h"

#include <algorithm>
#include <cstring>

namespace Zentro::StreamParser {

bool CStreamParseBase::SetParam(const char*, int64_t)
{
    return false;
}

bool CStreamParseBase::GetParam(const char* szName, int64_t* pValue) const
{
    if (std::strcmp(szName, "stream_type") == 0)
        *pValue = StreamType();
    else if (std::strcmp(szName, "rejected") == 0)
        *pValue = int64_t(m_nRejected);
    else if (std::strcmp(szName, "last_reject_state") == 0)
        *pValue = m_nLastRejectState;
    else if (std::strcmp(szName, "bytes_skipped") == 0)
        *pValue = int64_t(BytesSkipped());
    else
        return false;
    return true;
}

int CStreamParseBase::SetKey(int, const uint8_t*, uint32_t)
{
    return ZSP_ERR_REJECTED;
}

void CStreamParseBase::StepPast(const uint8_t*, size_t n)
{
    m_nSkipped += n;
}

void CStreamParseBase::StepPastInput(CInputBuffer& in, size_t n)
{
    n = std::min(n, in.Total());
    while (n > 0) {
        const size_t k = std::min(n, in.Size());
        if (k == 0) break;
        StepPast(in.Data(), k);
        in.Consume(k);
        n -= k;
    }
}

int CStreamParseBase::RunSearchLoop(CInputBuffer& in, IFrameCallBack& cb, bool bFinal)
{
    const size_t nSync = SyncLength();
    for (;;) {
        // Search the window; a sync may straddle the end of a carried window, so pull a little
        // of the block behind it before giving up on the window.
        size_t nOff = FindSync(in.Data(), in.Size());
        if (nOff == in.Size()) {
            const size_t nKeep = nSync - 1;
            const bool bMoreBehind = in.Total() > in.Size();
            if (in.Size() > nKeep) StepPastInput(in, in.Size() - nKeep);
            if (!bMoreBehind) {
                if (bFinal) StepPastInput(in, in.Total());
                return 0;
            }
            const auto e = in.Ensure(nSync);
            if (e == CInputBuffer::EEnsure::kNoMemory) return ZSP_ERR_NO_DATA;
            if (e == CInputBuffer::EEnsure::kShort) {
                if (bFinal) StepPastInput(in, in.Total());
                return 0;
            }
            continue;
        }
        if (nOff > 0) StepPastInput(in, nOff);
        size_t nNeed = nSync;
        for (;;) {
            const auto e = in.Ensure(nNeed);
            if (e == CInputBuffer::EEnsure::kNoMemory) return ZSP_ERR_NO_DATA;
            if (e == CInputBuffer::EEnsure::kShort) {
                if (!bFinal) return 0;
                // The input has ended inside this candidate: it can never complete, but a real
                // frame may still begin behind its sync.
                StepPastInput(in, nSync);
                break;
            }
            const SCandidate c = Examine(in.Data(), in.Size(), bFinal, cb);
            if (c.eKind == SCandidate::kNeedMore) {
                if (c.nValue > ZSP_MAX_FRAME_BYTES || c.nValue <= in.Size()) {
                    // Beyond the frame cap, or a format asking for what it already has.
                    NoteReject(ZSP_STATE_NO_TRAILER);
                    StepPastInput(in, nSync);
                    break;
                }
                nNeed = c.nValue;
                continue;
            }
            if (c.eKind == SCandidate::kError) return int(c.nValue);
            if (c.eKind == SCandidate::kFrame && c.nValue > 0) {
                in.Consume(c.nValue);  // the frame's bytes: in its record, or kept by the format
                break;
            }
            if (c.eKind == SCandidate::kReject) NoteReject(c.nState);
            StepPastInput(in, c.nValue > 0 ? c.nValue : 1);
            break;
        }
    }
}

}  // namespace Zentro::StreamParser
