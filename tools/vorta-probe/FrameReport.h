// What vorta-probe tells about the frame records: JSON lines, extracted video, a summary.
#pragma once

#include "ZStreamParser.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>

class CFrameReport {
public:
    CFrameReport(bool bJson, bool bHash, std::FILE* pVideoOut) : m_bJson(bJson), m_bHash(bHash), m_pVideoOut(pVideoOut)
    {}

    // One record, used before the next input invalidates its pointers.
    void AddFrame(const ZSP_FRAME& rec);
    // One input call of nBytes and its result.
    void AddInputResult(int nResult, size_t nBytes);
    // The result of the flush at the end of the input.
    void AddFlushResult(int nResult);
    // The human summary; nRejected: candidates the parser dropped.
    void PrintSummary(std::FILE* pOut, int64_t nStreamType, int64_t nRejected) const;
    bool VideoWriteFailed() const { return m_bVideoWriteFailed; }

private:
    const bool m_bJson;
    const bool m_bHash;
    std::FILE* const m_pVideoOut;
    bool m_bVideoWriteFailed = false;

    std::map<uint32_t, uint64_t> m_framesByType;
    std::map<uint32_t, uint64_t> m_framesByState;
    std::set<std::pair<uint32_t, uint32_t>> m_codecs;  // frame type, encode type
    bool m_bSeenKey = false;                           // a good video key picture came
    bool m_bCodecLessVideo = false;                    // good video of encode type 0 before it
    std::set<std::pair<uint32_t, uint32_t>> m_sizes;
    std::set<uint32_t> m_rates;
    std::map<int, uint64_t> m_inputErrors;
    uint64_t m_nInputs = 0;
    uint64_t m_nBytes = 0;
    // Video time stamps, VOVU's 16-bit ones unwrapped: the duration is the span they cover
    // (frames may come in decoding order, so not the sum of steps).
    bool m_bHaveVideoTs = false;
    uint32_t m_nLastVideoTs = 0;
    uint64_t m_nWrap = 0;
    uint64_t m_nMinTs = 0;
    uint64_t m_nMaxTs = 0;
};
