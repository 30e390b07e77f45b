/*
 * Turns a camera's looped clip, served file or talk voice into a paced stream of blocks handed to
 * a media data callback. Public calls change state under one mutex and queue a step; a delivery
 * thread enters Run, which calls Step to package what is due and hand over at most one block, then
 * queues the next step at the time Step returned. The mutex is released while the callback runs,
 * so flags, not the lock, keep steps from overlapping and let Close wait. A generation number
 * makes queued steps that have been superseded do nothing. Start must come before any of this,
 * since nothing is queued until the stream has its pool.
 */
#include "Stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "Clock.h"
#include "DeliveryPool.h"

namespace vcore {

namespace {

// The block size range, minimum in the high half: one word, so a delivery thread never sees the
// minimum of one setting with the maximum of another (an empty range would divide by zero).
std::atomic<uint64_t> g_nBlockRange{(8192ull << 32) | 65536};
// The size is checked before a picture is added, so the buffer can pass this by one picture.
constexpr size_t kRecordAhead = 65536;  // bytes a fast record stream packages ahead
// At 25 pictures a second this is 10 seconds. What is left over stays due in the past, so the
// following steps package it.
constexpr uint64_t kMaxCatchUp = 250;   // pictures a late live stream packages in one step

}  // namespace

void SetBlockSizeRange(int32_t nMin, int32_t nMax)
{
    // The inner cast to 32 bits keeps the sign of a negative value from spreading into the other
    // half.
    g_nBlockRange = (static_cast<uint64_t>(static_cast<uint32_t>(nMin)) << 32) | static_cast<uint32_t>(nMax);
}

// The seed comes from the sequence number, so the run of block sizes repeats for the same number.
// The final "| 1" keeps it from being zero, a state the generator in NextBlockSize could never
// leave.
Stream::Stream(StreamParams p)
    : m_p(std::move(p)), m_nRand(static_cast<uint32_t>(m_p.nSeq) * 2654435761u | 1u), m_bCapture(CaptureStreamData())
{
    if (m_p.camera) m_strCameraId = m_p.camera->Cfg().strId;
    // Media requires a camera too: its configuration picks the packaging. Without media there is
    // no packager.
    if (m_p.media) {
        VideoInfo info = m_p.media->info;
        Packaging packaging = m_p.camera->Cfg().ePackaging;
        if (m_p.eKind == StreamKind::Talk || m_p.eKind == StreamKind::Call) {
            info.eAudio = m_p.eTalkAudio;
            // The voice of a fragment device travels in VOVU frames.
            if (packaging == Packaging::Frag) packaging = Packaging::Vovu;
        }
        m_packager = MakePackager(packaging, info);
    }
}

void Stream::Start(DeliveryPool& pool, int64_t nowMs, int32_t latencyMs)
{
    // The first step may run on a delivery thread as soon as it is pushed, so the whole setup
    // happens under the lock.
    std::lock_guard<std::mutex> lock(m_mutex);
    // A close (a logout on another thread) may come between the open and this start: it stays closed.
    if (m_bClosed) return;
    m_pool = &pool;
    m_nT0 = nowMs;
    if (m_p.eKind != StreamKind::Record) m_stats.nStartMs = nowMs;
    // Must come before AnchorRecord, which reads the current segment and picture to find the
    // record time that pacing starts from.
    if (!m_p.segments.empty()) m_nFrame = m_p.segments[0].nFrom;
    AnchorRecord(nowMs);
    m_stats.nState = 1;
    ++m_nGen;
    // A due time that is already reached keeps WaitIdle from reporting idle before the first step
    // has run.
    m_nNextDue = nowMs;
    m_pool->PushDelayed(latencyMs, nowMs, m_nGen, shared_from_this());
}

void Stream::Close()
{
    std::unique_lock<std::mutex> lk(m_mutex);
    // Set before the wait, so Deliver refuses to start another callback while this thread sleeps.
    // m_block is left alone here because a running callback may still be reading it; Run frees it
    // afterwards.
    m_bClosed = true;
    m_stats.nState = 5;
    m_nNextDue = -1;
    DropPending();
    m_injected.clear();
    // A callback that closes its own stream would otherwise wait for itself to return.
    m_cv.wait(lk, [this] { return !m_bInCallback || m_cbThread == std::this_thread::get_id(); });
}

// Only record streams stop delivering: Step ignores the flag for the other kinds, where just the
// reported state changes. Repeating the current setting is a successful no-op.
int32_t Stream::Pause(bool bPause)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed) return VORTA_ERR_INVALID_SEQ;
    if (m_bPaused == bPause) return VORTA_OK;
    m_bPaused = bPause;
    if (!m_bFinished) m_stats.nState = bPause ? 2 : (m_bStalled ? 3 : 1);
    if (!bPause) {
        // Pacing restarts at the moment of resuming. With the old anchor, the pictures that fell
        // due during a ten second pause would all go out in a burst.
        AnchorRecord(Clock::Instance().NowMs());
        ScheduleLocked(m_nAnchorWall);
    }
    return VORTA_OK;
}

// Speed counts in eighths: 8 is real time, 16 is double, and 64 or more sends record pictures
// without pacing. It is a divisor in the due times, so it must be above zero. Anchoring at the
// current position applies the new speed only to what follows.
int32_t Stream::SetSpeed(int32_t speed, int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed) return VORTA_ERR_INVALID_SEQ;
    m_nSpeed = speed;
    AnchorRecord(nowMs);
    ScheduleLocked(nowMs);
    return VORTA_OK;
}

std::vector<RecordSegment> Stream::BuildSegments(const std::vector<RecordFileCfg>& files, uint64_t start, uint64_t end,
                                                 const StreamMedia& media)
{
    std::vector<RecordSegment> out;
    const uint64_t fps = static_cast<uint64_t>(media.info.nFps);
    const Clip* clip = media.clip.get();
    for (const auto& f : files) {
        // Both ranges are half open, so a file that ends exactly at start, or begins exactly at
        // end, adds nothing.
        if (f.nEnd <= start || f.nBegin >= end) continue;
        RecordSegment s;
        s.file = f;
        s.bWhole = start <= f.nBegin && end >= f.nEnd;
        const uint64_t total = (f.nEnd - f.nBegin) * fps;
        uint64_t from = start > f.nBegin ? (start - f.nBegin) * fps : 0;
        // Start on the key picture at or before the asked time (a served file has no pictures to align to).
        while (clip && from > 0 && !clip->video[from % clip->video.size()].bKey) --from;
        // Example at 25 fps: a file beginning at second 100 and a start of 111 give picture 275.
        // With a clip of 100 pictures and keys at 0 and 50, index 75 is no key, so the segment
        // starts at picture 250. The end is not aligned to a key.
        s.nFrom = from;
        s.nTo = end < f.nEnd ? (end - f.nBegin) * fps : total;
        if (s.nTo > s.nFrom) out.push_back(s);
    }
    return out;
}

// The new segments are built before anything is dropped, so a refused seek leaves playback where
// it was. A stream that has reached its end can't be sought again.
int32_t Stream::Seek(uint64_t seekTime, uint64_t endTime, int64_t nowMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed) return VORTA_ERR_INVALID_SEQ;
    if (m_p.eKind != StreamKind::Record || m_bFinished) return VORTA_ERR_PARAM;
    // Zero keeps the end of the range given to SetRange. A later end than that is cut to it when
    // the segments are built.
    const uint64_t end = endTime ? endTime : m_nRangeEnd;
    if (seekTime < m_nRangeStart || seekTime >= m_nRangeEnd || end <= seekTime) return VORTA_ERR_PARAM;
    // Backward, the stream goes on from the sought second towards the range's start.
    auto segs = m_p.bBackward ? BuildSegments(m_files, m_nRangeStart, seekTime + 1, *m_p.media)
                              : BuildSegments(m_files, seekTime, std::min(end, m_nRangeEnd), *m_p.media);
    if (segs.empty()) return VORTA_ERR_NO_RECORD;
    // The last file has to play first; within a file, ProduceRecordFrame does the reversing group
    // by group.
    if (m_p.bBackward) std::reverse(segs.begin(), segs.end());
    DropPending();
    m_p.segments = std::move(segs);
    m_nSeg = 0;
    m_nFrame = m_p.segments[0].nFrom;
    // Makes ProduceRecordFrame set up the segment again: its header if it starts at picture 0, its
    // byte count and, backward, its first group.
    m_bSegBegun = false;
    AnchorRecord(nowMs);
    ScheduleLocked(nowMs);
    return VORTA_OK;
}

// Takes no lock, while Seek reads these fields under the mutex, so the two calls must not overlap.
void Stream::SetRange(std::vector<RecordFileCfg> files, uint64_t start, uint64_t end)
{
    m_files = std::move(files);
    m_nRangeStart = start;
    m_nRangeEnd = end;
}

int32_t Stream::Stall(bool bStall)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed) return VORTA_ERR_INVALID_SEQ;
    if (m_bStalled == bStall) return VORTA_OK;
    m_bStalled = bStall;
    if (!m_bFinished) m_stats.nState = bStall ? 3 : (m_bPaused ? 2 : 1);
    if (bStall) {
        // No step is queued for a stall: the next one to run sees the flag and returns without a
        // due time.
        m_bResync = true;
    } else {
        // The moment of return is kept because the step may run later; pictures due in between are
        // then still sent.
        m_nResyncFrom = Clock::Instance().NowMs();
        ScheduleLocked(m_nResyncFrom);
    }
    return VORTA_OK;
}

// The offset is absolute in the packaged bytes delivered since the start; injected blocks don't
// count. A range that has already gone by is discarded with the next block and changes nothing.
int32_t Stream::Corrupt(uint64_t offset, uint32_t count, uint8_t mask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed) return VORTA_ERR_INVALID_SEQ;
    m_corruptions.push_back(Corruption{offset, count, mask});
    return VORTA_OK;
}

// Injected data is copied and goes out as a block of its own, ahead of packaged bytes and in the
// order of the calls. Step looks at it first, so it is delivered even while the stream is stalled,
// paused or finished.
int32_t Stream::Inject(const uint8_t* data, int32_t len)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed) return VORTA_ERR_INVALID_SEQ;
    m_injected.emplace_back(data, data + len);
    ScheduleLocked(Clock::Instance().NowMs());
    return VORTA_OK;
}

void Stream::Wake()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nResyncFrom = Clock::Instance().NowMs();
    if (!m_bClosed) ScheduleLocked(m_nResyncFrom);
}

void Stream::Stats(VSIM_STREAM_STATS& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    out = m_stats;
}

// A stream waiting for a picture due in the future counts as idle, so a live stream is idle
// between pictures. A negative due time means that no step is queued.
bool Stream::IdleLocked(int64_t now) const
{
    if (m_bRunning || m_bInCallback || !m_injected.empty()) return false;
    return m_nNextDue < 0 || m_nNextDue > now;
}

bool Stream::WaitIdle(int32_t timeoutMs)
{
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                         [this] { return IdleLocked(Clock::Instance().NowMs()); });
}

// The caller holds the mutex. Raising the generation before the push cancels the step queued
// earlier, so only one queued step can take effect.
void Stream::ScheduleLocked(int64_t due)
{
    if (!m_pool || m_bClosed) return;
    // Reached from inside a callback or from another thread during one. The due time is dropped:
    // Run sees the flag and queues the next step for the current time.
    if (m_bRunning) {
        m_bRerun = true;
        return;
    }
    ++m_nGen;
    m_nNextDue = due;
    m_pool->Push(due, m_nGen, shared_from_this());
}

void Stream::Run(uint64_t gen)
{
    std::unique_lock<std::mutex> lk(m_mutex);
    // m_bRunning stands in for the mutex, which Deliver releases: without it a second delivery
    // thread could start a step during the callback.
    if (gen != m_nGen || m_bRunning || m_bClosed) return;
    m_bRunning = true;
    const int64_t next = Step(lk, Clock::Instance().NowMs());
    m_bRunning = false;
    if (m_bClosed) {
        // Only the delivering thread touches the block buffer, and its callback has returned.
        m_nNextDue = -1;
        std::vector<uint8_t>().swap(m_block);
        DropPending();
        m_pending.bytes.shrink_to_fit();
    } else if (m_bRerun || next >= 0) {
        // A request made during the step wins over the time Step returned, which may rest on a
        // speed or position that has changed since.
        const int64_t due = m_bRerun ? Clock::Instance().NowMs() : next;
        m_bRerun = false;
        ++m_nGen;
        m_nNextDue = due;
        m_pool->Push(due, m_nGen, shared_from_this());
    } else {
        m_nNextDue = -1;
    }
    m_cv.notify_all();
}

// A xorshift generator, with both limits included. For 8192 to 65536 the divisor is 57345, so
// remainder 0 gives 8192 and 57344 gives 65536.
size_t Stream::NextBlockSize()
{
    m_nRand ^= m_nRand << 13;
    m_nRand ^= m_nRand >> 17;
    m_nRand ^= m_nRand << 5;
    const uint64_t range = g_nBlockRange.load();
    const int32_t lo = static_cast<int32_t>(range >> 32), hi = static_cast<int32_t>(range & 0xFFFFFFFFu);
    return static_cast<size_t>(lo + static_cast<int32_t>(m_nRand % static_cast<uint32_t>(hi - lo + 1)));
}

// m_nDelivered stays as it is, so offsets given to Corrupt keep counting across a seek or resync.
void Stream::DropPending()
{
    m_pending.bytes.clear();
    m_pending.packetEnds.clear();
    m_nPendingPos = 0;
    m_nPacketIdx = 0;
}

uint64_t Stream::RecordFrameTimeMs() const
{
    if (m_nSeg >= m_p.segments.size() || !m_p.media) return 0;
    // Example: a file beginning at second 100, picture 30 at 25 fps, gives 100000 + 1200 = 101200
    // ms.
    return m_p.segments[m_nSeg].file.nBegin * 1000 + m_nFrame * 1000 / static_cast<uint64_t>(m_p.media->info.nFps);
}

int64_t Stream::RecordDue(uint64_t frameTimeMs) const
{
    const int64_t rec = static_cast<int64_t>(frameTimeMs) - static_cast<int64_t>(m_nAnchorRec);
    // At speed 16, a picture 1000 ms of record time past the anchor is due 500 ms after it.
    return m_nAnchorWall + rec * 8 / m_nSpeed;
}

// The three values belong together: wall time, record time for forward pacing and picture count
// for backward pacing all describe the same moment.
void Stream::AnchorRecord(int64_t nowMs)
{
    m_nAnchorWall = nowMs;
    m_nAnchorRec = RecordFrameTimeMs();
    m_nAnchorFrames = m_nRecordFrames;
}

int64_t Stream::NextRecordDue() const
{
    if (!m_p.bBackward) return RecordDue(RecordFrameTimeMs());
    // Backward the record times jump back at every group: the pace is that of the pictures sent.
    const int64_t sent = static_cast<int64_t>(m_nRecordFrames - m_nAnchorFrames);
    // Example: 50 pictures sent at 25 fps and speed 8 give 400000 / 200 = 2000 ms after the
    // anchor.
    return m_nAnchorWall + sent * 1000 * 8 / (m_p.media->info.nFps * m_nSpeed);
}

uint64_t Stream::GroupStartAtOrBefore(uint64_t n) const
{
    const RecordSegment& seg = m_p.segments[m_nSeg];
    const Clip* clip = m_p.media->clip.get();
    while (clip && n > seg.nFrom && !clip->video[n % clip->video.size()].bKey) --n;
    return std::max(n, seg.nFrom);
}

// The file is read as an endless loop, so it must not be empty. With 1000 bytes and 300 per tick,
// tick 3 starts at 900, takes 100 bytes, then wraps for the other 200.
void Stream::AppendFileTick(uint64_t k)
{
    const auto& file = *m_p.media->file;
    const size_t tick = m_p.media->nTickBytes;
    size_t off = static_cast<size_t>((k * tick) % file.size());
    for (size_t left = tick; left > 0;) {
        const size_t n = std::min(left, file.size() - off);
        m_pending.bytes.insert(m_pending.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(off),
                               file.begin() + static_cast<std::ptrdiff_t>(off + n));
        left -= n;
        off = 0;
    }
}

void Stream::ProduceLiveFrame(uint64_t k)
{
    if (m_p.media->file && m_p.eKind == StreamKind::Live) {
        AppendFileTick(k);
        ++m_stats.nFrames;
        return;
    }
    const Clip& clip = *m_p.media->clip;
    const int fps = m_p.media->info.nFps;
    // Computed from k rather than by adding intervals, so rounding doesn't build up: at 30 fps the
    // offsets are 33, 66 and 100 ms.
    const int64_t t = m_nT0 + static_cast<int64_t>(k * 1000 / static_cast<uint64_t>(fps));
    const size_t idx = k % clip.video.size();
    if (m_p.eKind == StreamKind::Live) {
        // A camera whose stream has a header sends it when the stream starts or comes back, and
        // again before every key picture, so that a receiver joining late finds one.
        if (m_bHeaderDue || clip.video[idx].bKey) m_packager->Begin(m_pending);
        m_bHeaderDue = false;
        m_packager->Video(clip.video[idx], t, m_pending);
        if (!clip.audio.empty()) m_packager->Audio(clip.audio[idx].data(), clip.audio[idx].size(), t, false, m_pending);
    } else {
        const auto& voice = *m_p.talkVoice;
        const auto& chunk = voice[k % voice.size()];
        // The flag is set once a second. Voice has no key pictures, so this is what makes the
        // transport stream packager repeat its tables and clock reference.
        m_packager->Audio(chunk.data(), chunk.size(), t, k % static_cast<uint64_t>(fps) == 0, m_pending);
    }
    ++m_stats.nFrames;
}

// Packages the next picture of the record range; false when the range is done.
bool Stream::ProduceRecordFrame()
{
    while (m_nSeg < m_p.segments.size()) {
        const RecordSegment& seg = m_p.segments[m_nSeg];
        // Runs once per segment, at its first picture. The bytes are counted from here because Pad
        // needs the size of the whole segment.
        if (!m_bSegBegun) {
            m_bSegBegun = true;
            m_nSegBytes = 0;
            if ((seg.bWhole || seg.nFrom == 0) && !m_p.media->file) {
                const size_t before = m_pending.bytes.size();
                m_packager->Begin(m_pending);
                m_nSegBytes += m_pending.bytes.size() - before;
            }
            // Groups go backward but the pictures inside one go forward, as decoding needs. With
            // pictures 0 to 99 and keys at 0, 40 and 80, the order is 80-99, 40-79, 0-39.
            if (m_p.bBackward) {
                m_nGroupEnd = seg.nTo;
                m_nGroupStart = GroupStartAtOrBefore(seg.nTo - 1);
                m_nFrame = m_nGroupStart;
            }
        }
        // Backward: at the end of a group, the group before it; the segment ends with its first group.
        const uint64_t segEnd = m_p.bBackward ? m_nGroupEnd : seg.nTo;
        if (m_p.bBackward && m_nFrame >= segEnd && m_nGroupStart > seg.nFrom) {
            m_nGroupEnd = m_nGroupStart;
            m_nGroupStart = GroupStartAtOrBefore(m_nGroupStart - 1);
            m_nFrame = m_nGroupStart;
            continue;
        }
        if (m_nFrame < segEnd && m_p.media->file) {
            const size_t before = m_pending.bytes.size();
            AppendFileTick(m_nFrame++);
            m_nSegBytes += m_pending.bytes.size() - before;
            ++m_nRecordFrames;
            ++m_stats.nFrames;
            return true;
        }
        if (m_nFrame < segEnd) {
            const Clip& clip = *m_p.media->clip;
            const size_t idx = m_nFrame % clip.video.size();
            const int64_t t = static_cast<int64_t>(RecordFrameTimeMs());
            const size_t before = m_pending.bytes.size();
            m_packager->Video(clip.video[idx], t, m_pending);
            if (!clip.audio.empty())
                m_packager->Audio(clip.audio[idx].data(), clip.audio[idx].size(), t, false, m_pending);
            m_nSegBytes += m_pending.bytes.size() - before;
            ++m_nFrame;
            ++m_nRecordFrames;
            ++m_stats.nFrames;
            return true;
        }
        // A whole file ends with its padding, so it has exactly the size its index states.
        if (seg.bWhole) m_packager->Pad(m_nSegBytes, m_pending);
        ++m_nSeg;
        m_bSegBegun = false;
        if (m_nSeg < m_p.segments.size()) {
            m_nFrame = m_p.segments[m_nSeg].nFrom;
            // The new segment is due at once, so a gap in time between two files isn't waited out.
            AnchorRecord(Clock::Instance().NowMs());
        }
        // True although no picture was added: the caller goes on with the next segment, and learns
        // of the end from the call after the last one.
        return true;
    }
    return false;
}

void Stream::Produce(int64_t now)
{
    // Keep the buffer short: drop what was delivered before adding more.
    if (m_nPendingPos > 0) {
        m_pending.bytes.erase(m_pending.bytes.begin(),
                              m_pending.bytes.begin() + static_cast<std::ptrdiff_t>(m_nPendingPos));
        auto& ends = m_pending.packetEnds;
        ends.erase(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(m_nPacketIdx));
        // Packet ends are offsets into the buffer, so they move down with the bytes that were
        // removed.
        for (auto& e : ends) e -= m_nPendingPos;
        m_nPendingPos = 0;
        m_nPacketIdx = 0;
    }
    const size_t before = m_pending.bytes.size();
    if (m_p.eKind == StreamKind::Live || m_p.eKind == StreamKind::Talk || m_p.eKind == StreamKind::Call) {
        const uint64_t fps = static_cast<uint64_t>(m_p.media->info.nFps);
        for (uint64_t n = 0; n < kMaxCatchUp; ++n) {
            const int64_t due = m_nT0 + static_cast<int64_t>(m_nNextFrame * 1000 / fps);
            if (due > now) break;
            ProduceLiveFrame(m_nNextFrame++);
        }
    } else if (m_p.eKind == StreamKind::Record) {
        while (m_pending.bytes.size() < kRecordAhead) {
            // Past the last segment there is no due time to wait for; ProduceRecordFrame then
            // returns false and ends the loop.
            if (m_nSpeed < 64 && m_nSeg < m_p.segments.size() && NextRecordDue() > now) break;
            if (!ProduceRecordFrame()) break;
        }
    }
    m_nProduced += m_pending.bytes.size() - before;
}

// Called with the lock held and returns with it held, but it is open during the callback, so the
// callback can call back into this stream. Callers must expect changed state afterwards. value is
// 0 for data and 1 for the end of a record.
void Stream::Deliver(std::unique_lock<std::mutex>& lk, const uint8_t* data, int32_t len, int32_t value)
{
    if (m_bClosed) return;
    m_bInCallback = true;
    m_cbThread = std::this_thread::get_id();
    if (len > 0) {
        m_stats.nBytes += static_cast<uint64_t>(len);
        ++m_stats.nBlocks;
        if (m_bCapture) m_captured.insert(m_captured.end(), data, data + len);
    }
    VORTA_MEDIA_DATA_CB fn = m_p.fnData;
    lk.unlock();
    if (fn)
        fn(m_p.nHandle, m_p.nSeq, m_p.nMediaType, const_cast<char*>(m_strCameraId.c_str()), value, data, len,
           m_p.pUser);
    lk.lock();
    m_bInCallback = false;
    m_cbThread = std::thread::id();
    m_cv.notify_all();
}

// Returns when the next step is due, now for at once, or -1 when only an outside call can set the
// stream going again.
int64_t Stream::Step(std::unique_lock<std::mutex>& lk, int64_t now)
{
    if (!m_injected.empty()) {
        m_block = std::move(m_injected.front());
        m_injected.pop_front();
        Deliver(lk, m_block.data(), static_cast<int32_t>(m_block.size()), 0);
        return now;
    }
    if (m_bFinished || m_p.eKind == StreamKind::Broadcast) return -1;
    const bool cameraOnline = !m_p.camera || m_p.camera->Online();
    if (m_bStalled || !cameraOnline) {
        m_bResync = true;
        return -1;  // Stall(false) and the camera coming back wake the stream
    }
    const bool live = m_p.eKind != StreamKind::Record;
    if (m_p.eKind == StreamKind::Record && m_bPaused) return -1;
    if (m_bResync) {
        m_bResync = false;
        const int64_t resyncFrom = m_nResyncFrom;
        m_nResyncFrom = -1;
        if (live) {
            // What fell due while the stream was silent is lost, as on a network.
            DropPending();
            m_bHeaderDue = true;
            const uint64_t fps = static_cast<uint64_t>(m_p.media->info.nFps);
            // Delivery starts again with the pictures due from the moment the stream came back.
            const int64_t from = resyncFrom >= 0 ? std::min(resyncFrom, now) : now;
            const uint64_t elapsed = static_cast<uint64_t>(std::max<int64_t>(0, from - m_nT0));
            // Rounds up to the first picture not yet due: at 25 fps, 1010 ms elapsed gives 26, due
            // at 1040 ms, and picture 25 is lost. The maximum keeps pictures already packaged from
            // being sent twice.
            m_nNextFrame = std::max(m_nNextFrame, (elapsed * fps + 999) / 1000);
        } else {
            // A record loses nothing: it goes on from the picture it had reached, with the silent
            // time left out of its pacing.
            AnchorRecord(now);
        }
    }
    Produce(now);
    const size_t avail = m_pending.bytes.size() - m_nPendingPos;
    if (avail > 0) {
        size_t n;
        // Where the packager marks packet ends, a block is exactly one packet; otherwise the bytes
        // are cut at random sizes without regard to pictures.
        if (!m_pending.packetEnds.empty() && m_nPacketIdx < m_pending.packetEnds.size()) {
            n = m_pending.packetEnds[m_nPacketIdx++] - m_nPendingPos;
        } else {
            n = std::min(avail, NextBlockSize());
        }
        // The block is a copy because a seek or close during the callback clears m_pending.
        m_block.assign(m_pending.bytes.begin() + static_cast<std::ptrdiff_t>(m_nPendingPos),
                       m_pending.bytes.begin() + static_cast<std::ptrdiff_t>(m_nPendingPos + n));
        for (auto it = m_corruptions.begin(); it != m_corruptions.end();) {
            // Only the overlap with this block is changed. Offset 100, count 50 and a 20-byte
            // block at 120 alter bytes 120 to 139; the entry stays until byte 149 has gone out.
            const uint64_t from = std::max(it->nOffset, m_nDelivered);
            const uint64_t to = std::min<uint64_t>(it->nOffset + it->nCount, m_nDelivered + n);
            for (uint64_t o = from; o < to; ++o) m_block[o - m_nDelivered] ^= it->nMask;
            it = (it->nOffset + it->nCount <= m_nDelivered + n) ? m_corruptions.erase(it) : it + 1;
        }
        // Both positions advance before the callback: a seek made inside it resets m_nPendingPos
        // to 0, and adding n afterwards would skip the start of the new data.
        m_nPendingPos += n;
        m_nDelivered += n;
        Deliver(lk, m_block.data(), static_cast<int32_t>(n), 0);
        if (live && m_nPendingPos == m_pending.bytes.size()) {
            const uint64_t fps = static_cast<uint64_t>(m_p.media->info.nFps);
            return m_nT0 + static_cast<int64_t>(m_nNextFrame * 1000 / fps);
        }
        return now;
    }
    if (!live) {
        if (m_nSeg >= m_p.segments.size()) {
            // Set before the callback, so the end is announced once and no later step produces
            // anything.
            m_bFinished = true;
            m_stats.nState = 4;
            ++m_stats.nEndBlocks;
            Deliver(lk, nullptr, 0, 1);
            return -1;
        }
        return NextRecordDue();
    }
    const uint64_t fps = static_cast<uint64_t>(m_p.media->info.nFps);
    return m_nT0 + static_cast<int64_t>(m_nNextFrame * 1000 / fps);
}

}  // namespace vcore
