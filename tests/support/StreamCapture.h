// What the platform delivered to a stream, as it recorded it while capturing stream data
// (VSIM_CaptureStreamData), and the end of a record stream.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "Vorta_Sim.h"

// Every byte the emulator delivered to the stream.
inline std::vector<uint8_t> DeliveredBytes(int32_t h, int32_t seq)
{
    uint64_t total = 0;
    VSIM_GetStreamData(h, seq, nullptr, 0, &total);
    std::vector<uint8_t> out(total);
    VSIM_GetStreamData(h, seq, out.data(), out.size(), &total);
    return out;
}

// Waits (real time) until the record stream has sent its end block and every callback returned.
inline bool WaitStreamEnded(int32_t h, int32_t seq)
{
    for (int i = 0; i < 2000; ++i) {
        VSIM_STREAM_STATS st{};
        if (VSIM_GetStreamStats(h, seq, &st) != 0) return false;
        if (st.nEndBlocks == 1) return VSIM_WaitStreamIdle(h, seq, 5000) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
