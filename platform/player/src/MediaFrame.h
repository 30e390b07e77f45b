// MediaFrame: one demultiplexed frame as the player keeps it (owning copy of the elementary data).

#pragma once

#include <cstdint>
#include <vector>

namespace lumo {

struct MediaFrame {
    uint32_t nType = 0;       // 1 video, 2 audio, 3 data (the parser's frame types)
    uint32_t nSubType = 0;    // video: 0 key, 1 P, 2 B; data: the format's data kind
    uint32_t nEncode = 0;     // the parser's encode type
    uint32_t nTimeStamp = 0;  // milliseconds as the container states them (may wrap)
    int64_t nTimeMs = 0;      // monotonic time line of the stream, milliseconds from its first frame
    uint32_t nTime[6] = {};   // year, month, day, hour, minute, second
    uint32_t nFrameRate = 0;
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    uint32_t nSampleRate = 0;
    uint32_t nChannels = 0;
    bool bAfterLoss = false;      // frames were lost just before this one
    bool bTaken = false;          // engine: demux callback and recording already saw it
    int64_t nIndex = -1;          // position in a local file's frame index
    uint64_t nStreamPos = 0;      // local files: offset in the file where the frame begins (at most)
    uint32_t nDataLen = 0;        // bytes of elementary data (also when data is not kept)
    std::vector<uint8_t> data;    // elementary data, vendor header removed
    std::vector<uint8_t> stream;  // the frame as packaged (kept only while a raw recording needs it)

    bool IsVideo() const { return nType == 1; }
    bool IsKey() const { return nType == 1 && nSubType == 0; }
    // Whether the frame states a calendar date: containers without one give year 0, and a zero date
    // in the own format (the platform's filler frames) reads as year 2000, month 0, day 0.
    bool HasDate() const { return nTime[0] != 0 && nTime[1] >= 1 && nTime[1] <= 12 && nTime[2] >= 1 && nTime[2] <= 31; }
};

}  // namespace lumo
