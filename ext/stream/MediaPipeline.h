// One stream's way from the blocks the core SDK delivers to frames, shared by live view, playback,
// talk and downloads: the stream parser, or for a device that sends H.264 fragments (device type
// 18) the fragment assembler. The pipeline owns both and gives them back when it goes; what becomes
// of the frames is the sinks' business.
//
// Locking: a pipeline belongs to one record and is used under that record's lock only (the play
// registry's lock for a play record, the download's own mutex for a download); the registry lock
// is for finding the record. A sink runs under the same lock and must not take the registry's.
#pragma once

#include <cstdint>

#include "stream/H264FragmentAssembler.h"
#include "stream/ParserHandle.h"
#include "ZStreamParser.h"

// A block as the core SDK delivered it (empty at the end of the input).
struct MediaBlock {
    const uint8_t* pData = nullptr;
    uint32_t nLen = 0;
};

// Where the frames of a pipeline go, in order.
class IMediaSink {
public:
    virtual ~IMediaSink() = default;
    // The block went into the stream parser, before its frames are handed out; bParsed false when
    // the parser refused it (its bytes reach no frame).
    virtual void OnBlock(const MediaBlock& block, bool bParsed)
    {
        (void)block;
        (void)bParsed;
    }
    // One frame, as the parser or the fragment assembler made it. block: the block that completed
    // it (empty when the end of the input let the parser hand it out). bReassembled: out of the
    // fragment assembler (its vendor code is 0 and it has no packaging header).
    virtual void OnFrame(const ZSP_FRAME& frame, const MediaBlock& block, bool bReassembled) = 0;
    // True once the sink's record was torn down by one of its own callbacks: no more frames.
    virtual bool Stopped() const { return false; }
};

class CMediaPipeline {
public:
    CMediaPipeline() = default;
    CMediaPipeline(const CMediaPipeline&) = delete;
    CMediaPipeline& operator=(const CMediaPipeline&) = delete;

    enum class EInput {
        kTaken,          // the block went in; its frames went to the sink
        kParserRefused,  // the parser refused the block (frames it had made before still went out)
        kNoParser,       // no parser could be created: the block was not looked at
        kBadPacket,      // a wrapped fragment packet too short to hold one
    };
    // One block; bFragments: the stream is a type-18 device's H.264 fragments. An empty block goes
    // to the parser like any other (a parser's answer to it is the stream's business).
    EInput Input(const uint8_t* pData, uint32_t nLen, bool bFragments, IMediaSink& sink);
    // The end of the input: the frame the parser holds until the next one begins is the last one,
    // and goes out now (with an empty block). Nothing happens before the first block.
    void Flush(IMediaSink& sink);
    // Hands out what the parser holds now, without telling it the input ended.
    void TakeFrames(const MediaBlock& block, IMediaSink& sink);

    bool HasParser() const { return static_cast<bool>(m_parser); }
    // The parser's handle, for its counters (bytes skipped); 0 before the first parsed block.
    int Parser() const { return m_parser.Get(); }
    // Gives the parser and the assembler's area and classifier back (a record released while a
    // reference to it is still held); the next block starts afresh.
    void Reset();

private:
    CParserHandle m_parser;
    CH264FragmentAssembler m_fragments;
};
