// StreamDemuxer: splits fed bytes into frames with the stream parser and copies them out as MediaFrames.

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "MediaFrame.h"
#include "TimeLine.h"

namespace lumo {

class StreamDemuxer {
public:
    StreamDemuxer();
    ~StreamDemuxer();
    StreamDemuxer(const StreamDemuxer&) = delete;
    StreamDemuxer& operator=(const StreamDemuxer&) = delete;

    // Feeds a block and appends every frame the parser hands out to out. false on a parser error (the
    // block is dropped, later blocks are still taken).
    // nBase: the offset of the block in its file (local files), recorded in MediaFrame::nStreamPos.
    bool Input(const uint8_t* pData, size_t nLen, std::deque<MediaFrame>& out, uint64_t nBase = 0);
    // The input has ended: appends the frames the parser held back.
    void Flush(std::deque<MediaFrame>& out);
    // The block just given to Input ended a frame (it was fed frame by frame): when the stream's format
    // holds frames until the next one begins and the block ends on a packet boundary, appends the held
    // frame now. True when it did.
    bool EndFrame(const uint8_t* pData, size_t nLen, std::deque<MediaFrame>& out);
    // Starts over (after a jump in a file): new parser, new time line. A stream whose format is
    // declared only by a record at its start (the RTSP packaging's description) gets that record
    // first, so that the data after the jump are understood.
    void Reset();
    // That record, once a frame showed it (empty before, and for other formats).
    const std::vector<uint8_t>& StreamHeader() const { return m_header; }
    // Gives the record to a demuxer that has not seen the start of the stream (reading a file
    // from the middle); it is fed at the next Reset.
    void SetStreamHeader(const std::vector<uint8_t>& header) { m_header = header; }
    // Keep the packaged bytes of each frame (raw recording of a local file).
    void SetKeepStream(bool b) { m_bKeepStream = b; }
    // Leave the elementary data out (indexing a file only needs the descriptions).
    void SetKeepData(bool b) { m_bKeepData = b; }

private:
    void Drain(std::deque<MediaFrame>& out, const uint8_t* pBlock, size_t nLen, uint64_t nBase);

    int m_hParser = 0;
    uint32_t m_nStreamType = 0;  // the parser's ZSP_STREAM_* code once it recognised the format
    bool m_bKeepStream = false;
    bool m_bKeepData = true;
    bool m_bLoss = false;
    TimeLine m_video;
    std::vector<uint8_t> m_pes;
    std::vector<uint8_t> m_header;
};

}  // namespace lumo
