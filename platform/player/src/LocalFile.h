// LocalFile: a recording file opened by openFile. Opening indexes every frame (time, kind, where it
// begins); reading hands the frames out in order from any indexed frame on.

#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "MediaFrame.h"
#include "StreamDemuxer.h"

namespace lumo {

struct IndexEntry {
    uint64_t nPos = 0;        // file offset where the frame begins (at most)
    int64_t nTimeMs = 0;      // time line position
    uint32_t nTimeStamp = 0;  // stamp as stated: with kind and length it identifies the frame on re-reading
    uint32_t nDataLen = 0;
    uint8_t nType = 0;
    bool bKey = false;
};

class LocalFile {
public:
    LocalFile() = default;
    ~LocalFile();
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    // Reads and indexes the whole file; false when it cannot be read or holds no video frame.
    bool Open(const char* szPath);

    const std::vector<IndexEntry>& Index() const { return m_index; }
    // Time line position of the last picture in presentation order, milliseconds.
    int64_t LastVideoMs() const { return m_nLastVideoMs; }
    // The file's length: up to the end of its last picture (its position and one frame interval).
    int64_t DurationMs() const { return m_nDurationMs; }
    // Calendar time of the first and last frame that state a date, as seconds since 1970 (local time);
    // without any date 0 and the second of the last picture from the first one.
    int64_t BeginTime() const { return m_nBegin; }
    int64_t EndTime() const { return m_nEnd; }
    // Video key frame at or before time line position ms (the first key frame when none is).
    size_t KeyAtOrBefore(int64_t ms) const;
    // Video key frame at or before index entry i.
    size_t KeyBeforeIndex(size_t i) const;
    // Previous video frame before entry i; false when there is none.
    bool PrevVideo(size_t i, size_t& out) const;

    // Positions the reader so that the next Read returns entry i.
    void Seek(size_t i);
    // The next frame in file order with its index; false at the end of the file.
    bool Read(MediaFrame& out);
    void SetKeepStream(bool b) { m_demux.SetKeepStream(b); }

private:
    bool Fill();
    bool Matches(const MediaFrame& f, size_t i) const;

    FILE* m_pFile = nullptr;
    std::vector<IndexEntry> m_index;
    std::vector<size_t> m_keys;
    int64_t m_nLastVideoMs = 0;
    int64_t m_nDurationMs = 0;
    int64_t m_nBegin = 0, m_nEnd = 0;

    StreamDemuxer m_demux;
    std::deque<MediaFrame> m_pending;
    std::vector<uint8_t> m_block;  // read buffer, reused for every block
    uint64_t m_nReadPos = 0;
    bool m_bEof = false;
    size_t m_nNext = 0;      // index of the frame Read hands out next
    bool m_bSynced = false;  // the reader's frames line up with the index
};

}  // namespace lumo
