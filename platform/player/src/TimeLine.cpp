#include "TimeLine.h"

namespace lumo {

namespace {
// A step above this is a jump in the source (a cut, a reset stamp), not a frame interval.
constexpr int64_t kMaxStepMs = 5000;
}  // namespace

int64_t TimeLine::Next(uint32_t ts, bool bVovu, uint32_t nFrameRate)
{
    if (!m_bStarted) {
        m_bStarted = true;
        m_nLast = ts;
        m_nNow = 0;
        return m_nNow;
    }
    int64_t step = bVovu ? static_cast<int64_t>(static_cast<uint16_t>(ts - m_nLast))
                         : static_cast<int64_t>(static_cast<int32_t>(ts - m_nLast));
    m_nLast = ts;
    if (step < 0 || step > kMaxStepMs) {
        step = nFrameRate > 0 && nFrameRate <= 240 ? 1000 / nFrameRate : 40;
    }
    m_nNow += step;
    return m_nNow;
}

}  // namespace lumo
