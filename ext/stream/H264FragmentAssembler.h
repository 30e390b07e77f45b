// Reassembly of the H.264 packets of type-18 devices into complete Annex B frames.
#pragma once

#include <cstdint>
#include <memory>

#include "ZStreamParser.h"

// Size of the reassembly area's data part; the u32 fill count follows it.
constexpr uint32_t kFragBufData = 0x100000;

// One stream's reassembly state: its area (taken on the first packet), its frame classifier (taken
// on the first complete frame) and the running frame number. Both are given back when it goes.
class CH264FragmentAssembler {
public:
    // Takes one packet: a parameter set (first byte 0x27, 0x28, 0x67, 0x68) or a fragmentation unit
    // (first byte 0x3C or 0x7C; second byte 0x85/0x81 first fragment, 0x45/0x41 last fragment, any
    // other a middle one). When the packet completes a frame, classifies it and fills *pFrame: video,
    // kind from the H.264 analysis (0 key frame), encode type 4, frame and stream data = the frame
    // (inside the area, valid until the next packet), the running frame number, 25 frames per
    // second, size of key frames, the local time. Vendor code and header length stay 0, so the frame
    // is fed as the own format's raw data. A frame that would exceed the kFragBufData bytes of the
    // area is dropped whole (logged) and reassembly starts again with the next frame.
    bool Reassemble(const uint8_t* pPacket, uint32_t nLen, ZSP_FRAME* pFrame);
    // The area frames are handed out in; null before the first packet.
    const uint8_t* Area() const { return m_pBuf.get(); }

private:
    struct ClassifierRelease {
        void operator()(void* pInst) const;
    };
    std::unique_ptr<uint8_t[]> m_pBuf;  // kFragBufData bytes + u32 fill count
    std::unique_ptr<void, ClassifierRelease> m_pClassifier;
    uint32_t m_nFrameNo = 0;
};
