// The media data path: blocks from the core SDK -> frames -> the stream's player.
#pragma once

#include <cstdint>

#include "stream/Packaging.h"
#include "core/PlayInfo.h"
#include "ZStreamParser.h"

class CPDLLVortaExt;

// Source buffer sizes of the player in real-time and file mode.
constexpr uint32_t kSourceBufRealtime = 0xA00000;
constexpr uint32_t kSourceBufFile = 0x61A8000;
// Flow control: pause the core stream at or below this much free source buffer, resume above the other.
constexpr uint32_t kFlowPauseFree = 51200000;
constexpr uint32_t kFlowResumeFree = 81920000;

// The media data callback given to every stream the extension opens in the core SDK; pUser is the
// extension object. 0 handled, -1 not handled (unknown stream, no port, parser failure or bad input).
int32_t MediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId, int32_t nValue,
                          const uint8_t* pData, int32_t nDataLen, void* pUser);

// One parsed frame: fixes the provider type, opens the player on the first frame, feeds it.
// Runs under the play registry mutex.
void PlayFrameEx(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
                 PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt);
// One reassembled H.264 frame of a type-18 device (pBlock is the packet that completed it).
void PlayFrame(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
               PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt);

// Back-pressure for playback: pauses the core stream when the player's source buffer fills up and
// resumes it once it has drained. Does nothing without a player.
void FlowControl(int32_t nPDLLHandle, int32_t nSeq, PlayInfo* pInfo, uint32_t nBlockLen);
