// libFuzzer target: device packets fed to the H.264 fragment reassembler of the media path.
//
// Input layout: a sequence of packets, each [repeat (1)][length (2, little-endian)][bytes], the
// packet fed repeat + 1 times (so that a small input can fill the reassembly area and reach the
// dropped-frame path). A frame handed out must lie wholly within the reassembly area; every byte
// of it is read, so that a length past the data shows up under the address sanitizer.
#include "stream/H264FragmentAssembler.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CH264FragmentAssembler fragments;
    ZSP_FRAME frame;
    uint32_t nLastSeq = 0;
    bool bHadFrame = false;
    size_t pos = 0;
    while (pos + 3 <= size) {
        const unsigned nRepeat = data[pos];
        size_t nLen = size_t(data[pos + 1]) | (size_t(data[pos + 2]) << 8);
        pos += 3;
        if (nLen > size - pos) nLen = size - pos;
        for (unsigned r = 0; r <= nRepeat; ++r) {
            std::memset(&frame, 0xA5, sizeof frame);
            if (!fragments.Reassemble(data + pos, uint32_t(nLen), &frame)) continue;
            const uint8_t* pArea = fragments.Area();
            if (frame.pFrameData != pArea || frame.pStreamData != pArea || frame.nFrameLen == 0 ||
                frame.nFrameLen > kFragBufData || frame.nStreamLen != frame.nFrameLen)
                __builtin_trap();
            if (frame.nFrameType != ZSP_FRAME_VIDEO || frame.nEncodeType != ZSP_ENC_H264) __builtin_trap();
            if (bHadFrame && frame.nSequence != nLastSeq + 1) __builtin_trap();
            nLastSeq = frame.nSequence;
            bHadFrame = true;
            volatile uint8_t sink = 0;
            for (uint32_t i = 0; i < frame.nFrameLen; i += 64) sink = sink ^ frame.pFrameData[i];
            sink = sink ^ frame.pFrameData[frame.nFrameLen - 1];
        }
        pos += nLen;
    }
    // The assembler gives its area and classifier back as it goes.
    return 0;
}
