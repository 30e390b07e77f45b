// Reassembly of the H.264 packets of type-18 devices into complete Annex B frames.
#pragma once

#include <cstdint>

#include "core/PlayInfo.h"
#include "ZStreamParser.h"

// Takes one packet: a parameter set (first byte 0x27, 0x28, 0x67, 0x68) or a fragmentation unit
// (first byte 0x3C or 0x7C; second byte 0x85/0x81 first fragment, 0x45/0x41 last fragment, any
// other a middle one). When the packet completes a frame, classifies it and fills *pFrame: video,
// kind from the H.264 analysis (0 key frame), encode type 4, frame and stream data = the frame,
// frame number from pInfo->nFragFrameNo, 25 frames per second, size of key frames, the local time.
// Vendor code and header length stay 0, so the frame is fed as the own format's raw data.
// The reassembly area holds kFragBufData bytes; a frame that would exceed it is dropped whole
// (logged) and reassembly starts again with the next frame.
bool ReassembleH264Fragment(PlayInfo* pInfo, int32_t nMediaType, const uint8_t* pPacket, uint32_t nLen,
                            ZSP_FRAME* pFrame);

// Releases the H.264 parser library instance of a record (0 is harmless).
void ReleaseH264Classifier(int64_t hH264Inst);
