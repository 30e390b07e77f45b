#include "TimeLine.h"

#include <algorithm>

namespace lumo {

namespace {
// A step above this is a jump in the source (a cut, a reset stamp), not a frame interval.
constexpr int64_t kMaxStepMs = 5000;
// How far a frame may lie before the one decoded before it: pictures reordered for B prediction (16 B
// pictures at 25 fps are 680 ms). A step further back is a jump in the source.
constexpr int64_t kMaxReorderMs = 1000;
}  // namespace

int64_t TimeLine::Next(uint32_t ts, bool bVovu, uint32_t nFrameRate)
{
    if (!m_bStarted) {
        m_bStarted = true;
        m_nLast = ts;
        m_nNow = m_nLatest = 0;
        return m_nNow;
    }
    const int64_t step = bVovu ? static_cast<int64_t>(static_cast<int16_t>(ts - m_nLast))
                               : static_cast<int64_t>(static_cast<int32_t>(ts - m_nLast));
    m_nLast = ts;
    if (step < -kMaxReorderMs || step > kMaxStepMs) {
        m_nNow = m_nLatest + Interval(nFrameRate);
    } else {
        m_nNow += step;
    }
    m_nLatest = std::max(m_nLatest, m_nNow);
    return m_nNow;
}

}  // namespace lumo
