/*
 * Scores the bytes with every probe and keeps the highest result.
 */
#include "FormatRecogniser.h"

#include "FormatRegistry.h"

namespace Zentro::StreamParser {

uint32_t CFormatRecogniser::Decide(const uint8_t* p, size_t n, bool bFinal)
{
    int nBest = kProbeNo;
    uint32_t nBestType = 0;
    bool bAnyWaiting = false;
    for (const SProbeEntry& e : ProbeTable()) {
        const int nScore = e.pfnProbe(p, n);
        if (nScore == kProbeNeedMore) bAnyWaiting = true;
        if (nScore > nBest) {
            nBest = nScore;
            nBestType = e.nStreamType;
        }
    }
    if (nBest >= kProbeCertain) return nBestType;
    // With scores 40 and -1 the answer stays 0 until more bytes settle the second probe, or bFinal
    // lets 40 win.
    if (nBest > kProbeNo && (!bAnyWaiting || bFinal)) return nBestType;
    return 0;
}

}  // namespace Zentro::StreamParser
