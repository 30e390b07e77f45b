// Engine: the engine thread's loop: taking frames from the source, pacing them, forward play.

#include "LumoEngine.h"

#include <ZStreamParser.h>

namespace lumo {

namespace {

// A frame later than this behind its due time restarts the pacing instead of racing to catch up.
constexpr int64_t kMaxLateMs = 1000;
// Analytics data kinds of data frames and the IVS callback types they are given as.
constexpr uint32_t kIvsObjectsKind = 12;
constexpr uint32_t kIvsRulesKind = 13;

}  // namespace

void Engine::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_pFile && !m_demux) {
        // The header of openStream is not fed: the data after it carry their format themselves.
        lock.unlock();
        auto demux = std::make_unique<StreamDemuxer>();
        lock.lock();
        m_demux = std::move(demux);
    }
    while (!m_bStopReq) {
        if (m_nSeekReq >= 0 && m_pFile) {
            size_t i = static_cast<size_t>(m_nSeekReq);
            m_nSeekReq = -1;
            lock.unlock();
            Seek(i);
            lock.lock();
            continue;
        }
        if (m_nStepReq != 0) {
            bool bForward = m_nStepReq > 0;
            m_nStepReq += bForward ? -1 : 1;
            lock.unlock();
            if (bForward) {
                StepForward();
            } else {
                StepBack();
            }
            lock.lock();
            continue;
        }
        bool bFileMode = IsFileMode();
        if (bFileMode && (m_bPaused || m_bStepMode)) {
            m_cv.wait(lock);
            continue;
        }
        if (bFileMode && m_nDirection == 1) {
            uint64_t gen = m_nControlGen;
            lock.unlock();
            bool bPlayed = PlayBackward();
            lock.lock();
            // Only a round that found nothing to play waits before the next try; a played group goes
            // straight on to the one before it.
            if (!bPlayed && gen == m_nControlGen && !m_bStopReq) m_cv.wait_for(lock, kGopQuiet);
            continue;
        }
        if (!bFileMode && m_bPaused) {
            // A paused live view keeps taking its data (the source must not fill) and recording it, but
            // shows nothing.
            MediaFrame f;
            if (NextFrame(f, lock)) {
                lock.unlock();
                TakeFrame(f, false);
                lock.lock();
                continue;
            }
            WaitForData(lock);
            continue;
        }
        if (!m_heldShown.empty()) {
            lock.unlock();
            PresentHeld(bFileMode && Paced());
            lock.lock();
            continue;
        }
        MediaFrame f;
        if (!NextFrame(f, lock)) {
            if (m_pFile && !m_bEndReported) {
                lock.unlock();
                // The decoder holds the last pictures back (reordering): they are shown before the end.
                if (!DrainAtEnd()) ReportFileEnd();
                lock.lock();
                continue;
            }
            if (m_bEndFlushed && !m_bEndDrained) {
                // The fed input ended and its last frame went in: the pictures the decoder still
                // holds are the stream's last ones.
                m_bEndDrained = true;
                lock.unlock();
                DrainAtEnd();
                lock.lock();
                continue;
            }
            if (!m_bStopReq) WaitForData(lock);
            continue;
        }
        lock.unlock();
        PlayForward(std::move(f));
        lock.lock();
    }
    m_bExiting = true;
}

bool Engine::NextFrame(MediaFrame& f, std::unique_lock<std::mutex>& lock)
{
    if (m_held) {
        f = std::move(*m_held);
        m_held.reset();
        return true;
    }
    if (m_pFile) {
        LocalFile* file = m_pFile.get();
        file->SetKeepStream(m_recorder.RawActive());
        lock.unlock();
        bool ok = file->Read(f);
        lock.lock();
        return ok;
    }
    std::vector<uint8_t> block;
    while (m_pending.empty()) {
        if (!m_demux) return false;
        StreamDemuxer* demux = m_demux.get();
        if (!m_source.Pop(block)) {
            // After the end of the input no next frame begins: the one the parser holds is the last.
            if (!m_bInputEnded || m_bEndFlushed) return false;
            m_bEndFlushed = true;
            m_bEndDrained = false;
            lock.unlock();
            demux->Flush(m_pending);
            lock.lock();
            continue;
        }
        // Real-time mode promises no buffering beyond the frame being decoded: a stream fed frame by
        // frame has its frame handed out with the block that ends it, not when the next one begins.
        const bool bFrameEnds = m_nOpenMode == STREAME_REALTIME && (m_bWholeFrames || m_feed.WholeFrames());
        lock.unlock();
        demux->Input(block.data(), block.size(), m_pending);
        if (bFrameEnds) demux->EndFrame(block.data(), block.size(), m_pending);
        lock.lock();
    }
    f = std::move(m_pending.front());
    m_pending.pop_front();
    return true;
}

void Engine::WaitForData(std::unique_lock<std::mutex>& lock)
{
    m_bIdle = true;
    m_cv.wait(lock);
    m_bIdle = false;
}

void Engine::TakeFrame(MediaFrame& f, bool bPlayAudio)
{
    if (f.bTaken) return;
    f.bTaken = true;
    Callback<LumoDemuxCallBack> demuxCb;
    Callback<LumoIvsCallBack> ivsCb;
    Callback<LumoDecCallBack> decCb;
    bool bDecAudio = false;
    uint16_t nVolume;
    uint32_t nMask;
    int32_t nWidth, nHeight;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        demuxCb = m_demuxCb;
        ivsCb = m_ivsCb;
        decCb = m_decCb;
        bDecAudio = m_bDecAudio;
        nVolume = m_nVolume;
        nMask = m_nChannelMask;
        if (f.IsVideo() && f.nWidth && f.nHeight) {
            m_nStatedW = f.nWidth;
            m_nStatedH = f.nHeight;
        }
        if (f.nType == ZSP_FRAME_AUDIO && f.nChannels) m_nAudioChannels = static_cast<int32_t>(f.nChannels);
        nWidth = m_lastPic ? m_lastPic->width : static_cast<int32_t>(m_nStatedW);
        nHeight = m_lastPic ? m_lastPic->height : static_cast<int32_t>(m_nStatedH);
    }
    RecordFrame(f, nWidth, nHeight);
    // After the recording took the frame, so that a demux callback sees it written.
    if (demuxCb.pfn && !m_bStopReq) {
        demuxCb.pfn(m_nPort, reinterpret_cast<const char*>(f.data.data()), static_cast<int32_t>(f.data.size()),
                    static_cast<int32_t>(f.nType), static_cast<int32_t>(f.nTimeStamp), demuxCb.pUser);
    }
    if (f.IsVideo()) return;
    if (f.nType == ZSP_FRAME_AUDIO) {
        PlayAudioFrame(f, bPlayAudio, decCb, bDecAudio, nVolume, nMask);
        return;
    }
    if (f.nType == ZSP_FRAME_DATA && ivsCb.pfn && !m_bStopReq) {
        int32_t nType = f.nSubType == kIvsObjectsKind ? 5 : f.nSubType == kIvsRulesKind ? 6 : 0;
        if (nType) {
            ivsCb.pfn(reinterpret_cast<const char*>(f.data.data()), nType, static_cast<int32_t>(f.data.size()), 1,
                      ivsCb.pUser, 0);
        }
    }
}

bool Engine::Paced()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without a window or sound nobody watches the clock: frames go as fast as they can (conversion).
    return m_hWnd != nullptr || m_sound.IsOpen();
}

void Engine::Reanchor(int64_t t)
{
    m_anchorWall = std::chrono::steady_clock::now();
    m_nAnchorMs = t;
}

bool Engine::WaitDue(int64_t t, bool bBackward)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_nAnchorGen != m_nControlGen || m_nAnchorExp != m_nSpeedExp || m_nAnchorDir != m_nDirection ||
        (bBackward ? t > m_nAnchorMs : t < m_nAnchorMs)) {
        m_nAnchorGen = m_nControlGen;
        m_nAnchorExp = m_nSpeedExp;
        m_nAnchorDir = m_nDirection;
        Reanchor(t);
        return true;
    }
    double speed = m_nSpeedExp >= 0 ? static_cast<double>(1 << m_nSpeedExp) : 1.0 / (1 << -m_nSpeedExp);
    int64_t dist = bBackward ? m_nAnchorMs - t : t - m_nAnchorMs;
    auto due = m_anchorWall + std::chrono::microseconds(static_cast<int64_t>(dist * 1000 / speed));
    auto now = std::chrono::steady_clock::now();
    if (now - due > std::chrono::milliseconds(kMaxLateMs)) {
        Reanchor(t);
        return true;
    }
    uint64_t gen = m_nControlGen;
    m_cv.wait_until(lock, due, [&] { return m_bStopReq || gen != m_nControlGen; });
    return !m_bStopReq && gen == m_nControlGen;
}

void Engine::PlayForward(MediaFrame&& f)
{
    bool bFileMode, bNormal;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bFileMode = IsFileMode();
        bNormal = m_nSpeedExp == 0;
    }
    RestoreGopDecoder();
    TakeFrame(f, !bFileMode || bNormal);
    if (!f.IsVideo()) return;
    // Decoded first, then each picture that comes out is paced by its own presentation time: with B
    // frames the decoder hands out earlier pictures after later frames went in.
    m_heldShown = DecodeShown(std::make_shared<const MediaFrame>(std::move(f)));
    m_nHeldGen = m_video.Generation();
    PresentHeld(bFileMode && Paced());
}

void Engine::Seek(size_t nIndex)
{
    m_pFile->Seek(nIndex);
    m_held.reset();
    m_video.Reset();
    bool bStill;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nCurIndex = static_cast<int64_t>(nIndex);
        ++m_nControlGen;
        bStill = m_bPaused || m_bStepMode;
    }
    // A paused player shows the picture it jumped to.
    if (bStill) StepForward();
}

void Engine::ReportFileEnd()
{
    Callback<LumoFileEndCallBack> cb;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bEndReported) return;
        m_bEndReported = true;
        cb = m_fileEndCb;
    }
    if (cb.pfn && !m_bStopReq) cb.pfn(m_nPort, cb.pUser);
}

}  // namespace lumo
