// Engine: the play controls of files and file-mode streams (pause, speed, direction, steps, position).

#include "LumoEngine.h"

#include <algorithm>

namespace lumo {

namespace {

// Controls here do no playing themselves. Under m_mutex they change state or leave a request, then
// call ControlChanged(); the loop in Run() serves a waiting jump first, then steps one at a time,
// and only then looks at pause and direction. Times and positions are read from m_lastFrame, the
// frame presented last.
constexpr int kMinSpeedExp = -4;
// WaitDue() takes two to the power of this exponent as the speed, so the range is 1/16 to 16 times
// normal.
constexpr int kMaxSpeedExp = 4;

}  // namespace

int32_t Engine::Pause(int32_t bPause)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bPaused = bPause != 0;
    // Run() waits while either flag is set, so resuming must also end step mode or play would stay
    // stopped after a step.
    if (!m_bPaused) m_bStepMode = false;
    ControlChanged();
    return 1;
}

int32_t Engine::fast()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nSpeedExp >= kMaxSpeedExp) return 0;
    ++m_nSpeedExp;
    ControlChanged();
    return 1;
}

int32_t Engine::slow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nSpeedExp <= kMinSpeedExp) return 0;
    --m_nSpeedExp;
    ControlChanged();
    return 1;
}

int32_t Engine::SetPlayDirection(int32_t nDirection)
{
    if (nDirection != 0 && nDirection != 1) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nDirection != nDirection) {
        m_bEndReported = false;
        m_bTurnedBack = nDirection == 1;
        m_bSkipToKey = false;  // forward, the rest of the group is what comes next
    }
    m_nDirection = nDirection;
    ControlChanged();
    return 1;
}

int32_t Engine::playOneByOne()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Opened() || !IsFileMode()) return 0;
    m_bStepMode = true;
    // Steps are counted, not flagged: three quick calls give three pictures, and a step back
    // cancels a forward one still waiting.
    ++m_nStepReq;
    ControlChanged();
    return 1;
}

int32_t Engine::playOneByOneBack()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Opened() || !IsFileMode()) return 0;
    // Only pictures the player can reach again: earlier frames of a local file, or of the group of
    // pictures a fed stream holds.
    int64_t target = 0;
    if (m_pFile) {
        size_t prev = 0;
        // Waiting steps are counted in: at index 10 with two steps back pending, the search starts
        // from 8.
        int64_t cur = m_nCurIndex + m_nStepReq;
        if (cur <= 0 || !m_pFile->PrevVideo(static_cast<size_t>(std::min<int64_t>(cur, m_pFile->Index().size())), prev))
            return 0;
        target = 1;
    } else {
        // A cursor of -1 stands for the newest frame. With five frames held, cur is 4, or 2 with
        // two steps back waiting; at 0, or with an empty group, the step is refused.
        int64_t cur = (m_nGopCursor >= 0 ? m_nGopCursor : static_cast<int64_t>(m_gop.size()) - 1) + m_nStepReq;
        target = cur >= 1 ? 1 : 0;
    }
    if (!target) return 0;
    m_bStepMode = true;
    --m_nStepReq;
    ControlChanged();
    return 1;
}

double Engine::getPlayPos()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pFile || !m_lastFrame || m_pFile->LastVideoMs() <= 0) return 0.0;
    return std::clamp(static_cast<double>(m_lastFrame->nTimeMs) / m_pFile->LastVideoMs(), 0.0, 1.0);
}

int32_t Engine::setPlayPos(double fPos)
{
    int64_t ms = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Written as a negated range so that NaN is refused too. The block ends before the call
        // below, which locks the same non-recursive mutex.
        if (!m_pFile || !(fPos >= 0.0 && fPos <= 1.0)) return 0;
        ms = static_cast<int64_t>(fPos * m_pFile->LastVideoMs());
    }
    return SetPlayedTimeEx(static_cast<uint32_t>(ms));
}

uint32_t Engine::getPlayedTime()
{
    return GetPlayedTimeEx() / 1000;
}

uint32_t Engine::GetPlayedTimeEx()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFrame ? static_cast<uint32_t>(std::max<int64_t>(0, m_lastFrame->nTimeMs)) : 0;
}

int32_t Engine::SetPlayedTimeEx(uint32_t nMilliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pFile || nMilliseconds > m_pFile->LastVideoMs()) return 0;
    m_nSeekReq = static_cast<int64_t>(m_pFile->KeyAtOrBefore(nMilliseconds));
    // Steps asked for before the jump belong to the old position. A second jump simply replaces
    // one not yet served.
    m_nStepReq = 0;
    m_bEndReported = false;
    ControlChanged();
    return 1;
}

uint32_t Engine::GetFileTime()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pFile ? static_cast<uint32_t>(m_pFile->DurationMs() / 1000) : 0;
}

}  // namespace lumo
