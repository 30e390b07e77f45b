// The flow supervision of remote playbacks, which the stream registry starts and ends with each
// playback record. The playback family implements it; the root calls it (CPDLLVortaExt::AddPlayInfo,
// StopPlay) through the pointer the composition sets.
#pragma once

#include "core/PlayInfo.h"

class CPlaybackFlows {
public:
    virtual ~CPlaybackFlows() = default;
    // The flow record of a remote playback with its 100 ms timer; a record the key had is replaced.
    virtual void AddFlow(const SeqKey& key) = 0;
    virtual void RemoveFlow(const SeqKey& key) = 0;
};
