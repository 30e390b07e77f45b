// The capture callback of operator voice: one block of PCM from the player's capture thread ->
// talk frames -> the talk data queue.
#pragma once

#include <cstdint>

// pUser is the voice service. Reads the shared talk audio state once per block, encodes, and
// queues one message per frame when a send callback is known (otherwise the frames are dropped).
// Never waits on the network: sending happens on the talk data handler's worker.
void OnTalkCapture(const char* pData, int32_t nLen, void* pUser);
