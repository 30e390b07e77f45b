// TimeLine: turns the time stamps a container states into one monotonic millisecond line.

#pragma once

#include <cstdint>

namespace lumo {

class TimeLine {
public:
    // ts: the frame's time stamp; bVovu: the own format, whose stamps are 16-bit and wrap every 65.5 s;
    // nFrameRate: the stream's rate, for frames whose stamp does not move forward sensibly.
    int64_t Next(uint32_t ts, bool bVovu, uint32_t nFrameRate);
    void Reset()
    {
        m_bStarted = false;
        m_nNow = 0;
    }
    int64_t Now() const { return m_nNow; }

private:
    bool m_bStarted = false;
    uint32_t m_nLast = 0;
    int64_t m_nNow = 0;
};

}  // namespace lumo
