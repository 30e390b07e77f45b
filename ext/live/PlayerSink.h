// The player sink of the media data path: a play record's frames open its player on the first one
// and feed it (live view, remote playback, talk), and go on to the application's stream data
// callback as the player took them.
#pragma once

#include <cstdint>

#include "core/PlayInfo.h"
#include "stream/MediaDataPath.h"
#include "ZStreamParser.h"

class CPDLLVortaExt;

// The sink the media data path hands every play record's frames to (registered once).
IPlaySink& PlayerSink();

// One parsed frame: fixes the provider type, opens the player on the first frame, feeds it.
// Runs under the play registry mutex.
void PlayFrameEx(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
                 PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt);
// One reassembled H.264 frame of a type-18 device (pBlock is the packet that completed it).
void PlayFrame(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
               PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt);
