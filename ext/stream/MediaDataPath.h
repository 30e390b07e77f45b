// The media data path of play records (live view, remote playback, talk): the blocks the core SDK
// delivers for a stream go through its pipeline (stream/MediaPipeline.h) into the play sinks.
//
// Locking: the play registry lock (CPDLLVortaExt::m_mtxSeqToPlayer) finds the record and, as the
// record's lock, stays held for the work on it (a play record lives in the registry by value and
// has no lock of its own); every sink runs under it and takes no registry lock of its own.
#pragma once

#include <cstdint>

#include "core/PlayInfo.h"
#include "stream/GopKeeper.h"
#include "stream/MediaPipeline.h"
#include "ZStreamParser.h"

class CPDLLVortaExt;

// Source buffer sizes of the player in real-time and file mode.
constexpr uint32_t kSourceBufRealtime = 0xA00000;
constexpr uint32_t kSourceBufFile = 0x61A8000;
// Flow control: pause the core stream at or below this much free source buffer, resume above the other.
constexpr uint32_t kFlowPauseFree = 51200000;
constexpr uint32_t kFlowResumeFree = 81920000;

// The stream layer's part of a play record: its pipeline and the group of pictures it is in.
class CPlayStream : public IRecordPart {
public:
    CMediaPipeline pipeline;
    CGopKeeper gop;
};
// The record's stream part, made on first use (may throw std::bad_alloc).
CPlayStream& PlayStreamOf(PlayInfo& info);
// The record's stream part, or null before its first block.
const CPlayStream* FindPlayStream(const PlayInfo& info);

// The stream a play sink works on: the record, found and locked, and the block's stream.
struct PlayContext {
    int32_t nPDLLHandle;
    int32_t nSeq;
    int32_t nMediaType;
    PlayInfo& info;
    CPDLLVortaExt& ext;
};

// Takes a play record's frames and blocks: the player (live, playback, talk) and the converter
// recording. Each family registers its sink once (ext/VortaExtComposition.cpp).
class IPlaySink {
public:
    virtual ~IPlaySink() = default;
    // One frame of the stream (block: the block that completed it, empty at the end of the input;
    // bReassembled: out of the fragment assembler).
    virtual void OnFrame(PlayContext& ctx, const ZSP_FRAME& frame, const MediaBlock& block, bool bReassembled)
    {
        (void)ctx;
        (void)frame;
        (void)block;
        (void)bReassembled;
    }
    // A parsed block and its frames are through; bParsed false when the parser refused it.
    virtual void OnBlock(PlayContext& ctx, const MediaBlock& block, bool bParsed)
    {
        (void)ctx;
        (void)block;
        (void)bParsed;
    }
    // A playback's input ended (its end block); the frames the parser held went out before.
    virtual void OnInputEnd(PlayContext& ctx) { (void)ctx; }
};
// Adds a sink behind those registered before (at library load, before any stream).
void RegisterPlaySink(IPlaySink& sink);

// The media data callback given to every stream the extension opens in the core SDK; pUser is the
// extension object. 0 handled, -1 not handled (unknown stream, no port, parser failure or bad input).
int32_t MediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId, int32_t nValue,
                          const uint8_t* pData, int32_t nDataLen, void* pUser);

// Back-pressure for playback: pauses the core stream when the player's source buffer fills up and
// resumes it once it has drained. Does nothing without a player.
void FlowControl(int32_t nPDLLHandle, int32_t nSeq, PlayInfo* pInfo, uint32_t nBlockLen);
