// TimeLine: turns the time stamps a container states into one millisecond line in presentation order.

#pragma once

#include <cstdint>

namespace lumo {

class TimeLine {
public:
    // ts: the frame's (presentation) time stamp, frames in decoding order; bVovu: the own format, whose
    // stamps are 16-bit and wrap every 65.5 s; nFrameRate: the stream's rate, for a frame whose stamp jumps.
    // A frame that comes before earlier ones in presentation (a B picture after the picture it refers to)
    // is placed by its stamp, so the line follows presentation and may step back in decoding order; a jump
    // in the source (a cut, a reset stamp) continues one frame interval after the latest position.
    int64_t Next(uint32_t ts, bool bVovu, uint32_t nFrameRate);
    void Reset()
    {
        m_bStarted = false;
        m_nNow = 0;
        m_nLatest = 0;
    }
    // The latest position so far (the end of what was presented).
    int64_t Now() const { return m_nLatest; }

    // A frame interval of the rate (40 ms when it is not known or not sensible).
    static int64_t Interval(uint32_t nFrameRate)
    {
        return nFrameRate > 0 && nFrameRate <= 240 ? 1000 / nFrameRate : 40;
    }

private:
    bool m_bStarted = false;
    uint32_t m_nLast = 0;
    int64_t m_nNow = 0;     // position of the last frame
    int64_t m_nLatest = 0;  // the highest position so far
};

}  // namespace lumo
