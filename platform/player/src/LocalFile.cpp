#include "LocalFile.h"

#include <algorithm>
#include <ctime>

namespace lumo {

namespace {

constexpr size_t kReadBlock = 256 * 1024;
// How far before an indexed frame re-reading starts: frames the parser pieced together or held back
// are found again from there.
constexpr uint64_t kSeekMargin = 512 * 1024;
// How many index entries a frame read after a seek may be off before the reader gives up lining up.
constexpr size_t kResyncWindow = 64;

// std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2; mktime reads
// the result as local standard time.
int64_t CalendarToSeconds(const uint32_t t[6])
{
    std::tm tm{};
    tm.tm_year = static_cast<int>(t[0]) - 1900;
    tm.tm_mon = static_cast<int>(t[1]) - 1;
    tm.tm_mday = static_cast<int>(t[2]);
    tm.tm_hour = static_cast<int>(t[3]);
    tm.tm_min = static_cast<int>(t[4]);
    tm.tm_sec = static_cast<int>(t[5]);
    tm.tm_isdst = 0;
    return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace

LocalFile::~LocalFile()
{
    if (m_pFile) std::fclose(m_pFile);
}

bool LocalFile::Open(const char* szPath)
{
    if (!szPath || !*szPath) return false;
    m_pFile = std::fopen(szPath, "rb");
    if (!m_pFile) return false;

    StreamDemuxer indexer;
    indexer.SetKeepData(false);
    m_block.resize(kReadBlock);
    std::deque<MediaFrame> frames;
    uint64_t pos = 0;
    bool bFirst = true;
    bool bVideo = false;
    uint32_t nLastRate = 0;
    MediaFrame last;
    auto take = [&] {
        for (MediaFrame& f : frames) {
            IndexEntry e;
            e.nPos = f.nStreamPos;
            e.nTimeMs = f.nTimeMs;
            e.nTimeStamp = f.nTimeStamp;
            e.nDataLen = f.nDataLen;
            e.nType = static_cast<uint8_t>(f.nType);
            e.bKey = f.IsKey();
            if (e.bKey) m_keys.push_back(m_index.size());
            // Frames come in decoding order: the file's last picture is the latest one in presentation.
            if (f.IsVideo() && (!bVideo || f.nTimeMs >= m_nLastVideoMs)) {
                m_nLastVideoMs = f.nTimeMs;
                nLastRate = f.nFrameRate;
                bVideo = true;
            }
            // Frames without a date (filler, data of no time) do not set the file's range.
            if (bFirst && f.HasDate()) {
                m_nBegin = CalendarToSeconds(f.nTime);
                bFirst = false;
            }
            if (f.HasDate()) last = f;
            m_index.push_back(e);
        }
        frames.clear();
    };
    size_t n;
    while ((n = std::fread(m_block.data(), 1, m_block.size(), m_pFile)) > 0) {
        indexer.Input(m_block.data(), n, frames, pos);
        pos += n;
        take();
    }
    indexer.Flush(frames);
    take();
    m_demux.SetStreamHeader(indexer.StreamHeader());
    m_nDurationMs = bVideo ? m_nLastVideoMs + TimeLine::Interval(nLastRate) : 0;
    // A file whose frames state no date (as other makers' muxers write them) has a range of its own
    // time: from 0 at its first picture to the second of its last one.
    if (!bFirst)
        m_nEnd = CalendarToSeconds(last.nTime);
    else
        m_nEnd = std::max<int64_t>(0, m_nLastVideoMs) / 1000;
    if (m_keys.empty()) return false;
    Seek(0);
    return true;
}

size_t LocalFile::KeyAtOrBefore(int64_t ms) const
{
    size_t best = m_keys.front();
    // Stops at the first later key: with keys at 0, 2000 and 4000 ms, 3000 gives the one at 2000.
    for (size_t k : m_keys) {
        if (m_index[k].nTimeMs > ms) break;
        best = k;
    }
    return best;
}

size_t LocalFile::KeyBeforeIndex(size_t i) const
{
    // upper_bound finds the first key after i, so the one before it may be i itself: keys 0, 25,
    // 50 and i = 25 give 25.
    auto it = std::upper_bound(m_keys.begin(), m_keys.end(), i);
    return it == m_keys.begin() ? m_keys.front() : *(it - 1);
}

bool LocalFile::PrevVideo(size_t i, size_t& out) const
{
    while (i > 0) {
        --i;
        if (m_index[i].nType == 1) {
            out = i;
            return true;
        }
    }
    return false;
}

void LocalFile::Seek(size_t i)
{
    m_pending.clear();
    m_demux.Reset();
    m_nNext = i;
    uint64_t target = i < m_index.size() ? m_index[i].nPos : 0;
    m_nReadPos = target > kSeekMargin ? target - kSeekMargin : 0;
    // Only a start at offset 0 for entry 0 is lined up already; otherwise Read must first skip the
    // frames in the margin.
    m_bSynced = m_nReadPos == 0 && i == 0;
    m_bEof = false;
    std::fseek(m_pFile, static_cast<long>(m_nReadPos), SEEK_SET);
}

bool LocalFile::Fill()
{
    if (m_bEof) return false;
    size_t n = std::fread(m_block.data(), 1, m_block.size(), m_pFile);
    if (n == 0) {
        m_demux.Flush(m_pending);
        m_bEof = true;
        // The flush may release last frames; they are still handed out, and the next Fill returns
        // false.
        return !m_pending.empty();
    }
    m_demux.Input(m_block.data(), n, m_pending, m_nReadPos);
    m_nReadPos += n;
    return true;
}

bool LocalFile::Matches(const MediaFrame& f, size_t i) const
{
    const IndexEntry& e = m_index[i];
    return e.nType == f.nType && e.nTimeStamp == f.nTimeStamp && e.nDataLen == f.nDataLen;
}

bool LocalFile::Read(MediaFrame& out)
{
    for (;;) {
        while (m_pending.empty()) {
            if (!Fill()) return false;
        }
        MediaFrame f = std::move(m_pending.front());
        m_pending.pop_front();
        if (m_nNext >= m_index.size()) return false;
        if (!m_bSynced) {
            // After a seek, frames before the wanted one are read again: skip them until it comes.
            if (!Matches(f, m_nNext)) continue;
            m_bSynced = true;
        } else if (!Matches(f, m_nNext)) {
            // With m_nNext at 100, entries 101 to 163 are tried; if none matches, the frame keeps
            // entry 100.
            for (size_t j = m_nNext + 1; j < m_index.size() && j < m_nNext + kResyncWindow; ++j) {
                if (Matches(f, j)) {
                    m_nNext = j;
                    break;
                }
            }
        }
        f.nIndex = static_cast<int64_t>(m_nNext);
        // The demuxer was reset by Seek, so the time comes from the index, which was built in one
        // pass from the start.
        f.nTimeMs = m_index[m_nNext].nTimeMs;
        ++m_nNext;
        out = std::move(f);
        return true;
    }
}

}  // namespace lumo
