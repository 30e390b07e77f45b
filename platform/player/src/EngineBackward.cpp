// Engine: single steps and backward play, over a local file or the group of pictures a fed stream holds.

#include "LumoEngine.h"

namespace lumo {

void Engine::StepForward()
{
    // Fed stream after steps back: the next picture of the held group.
    std::vector<FramePtr> frames;
    int64_t cursor = -1;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pFile && m_nGopCursor >= 0 && m_nGopCursor + 1 < static_cast<int64_t>(m_gop.size())) {
            cursor = ++m_nGopCursor;
            frames = m_gop;
            if (m_nGopCursor + 1 == static_cast<int64_t>(m_gop.size())) m_nGopCursor = -1;
        }
    }
    if (cursor >= 0) {
        Shown s;
        s.frame = frames[static_cast<size_t>(cursor)];
        if (NeedDecode()) s.pic = DecodeRun(frames, static_cast<size_t>(cursor), m_video);
        Present(s);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    MediaFrame f;
    while (NextFrame(f, lock)) {
        lock.unlock();
        TakeFrame(f, false);
        if (f.IsVideo()) {
            PresentFrame(std::make_shared<const MediaFrame>(std::move(f)));
            return;
        }
        lock.lock();
    }
    lock.unlock();
    if (m_pFile) ReportFileEnd();
}

void Engine::StepBack()
{
    if (!m_pFile) {
        std::vector<FramePtr> frames;
        int64_t cursor;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            int64_t cur = m_nGopCursor >= 0 ? m_nGopCursor : static_cast<int64_t>(m_gop.size()) - 1;
            if (cur < 1) return;
            cursor = m_nGopCursor = cur - 1;
            frames = m_gop;
        }
        Shown s;
        s.frame = frames[static_cast<size_t>(cursor)];
        if (NeedDecode()) s.pic = DecodeRun(frames, static_cast<size_t>(cursor), m_video);
        Present(s);
        return;
    }
    size_t target = 0;
    int64_t cur;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cur = m_nCurIndex;
    }
    if (cur <= 0 || !m_pFile->PrevVideo(static_cast<size_t>(cur), target)) return;
    // Decode from the key frame of the target's group up to the target; show only the target. The
    // reader then stands after the target, so forward play and steps go on from there.
    size_t key = m_pFile->KeyBeforeIndex(target);
    m_pFile->Seek(key);
    m_held.reset();
    bool bDecode = NeedDecode();
    m_video.Reset();
    MediaFrame f;
    while (m_pFile->Read(f)) {
        bool bTarget = f.nIndex == static_cast<int64_t>(target);
        if (f.IsVideo()) {
            std::vector<PicturePtr> pics;
            if (bDecode) m_video.Decode(f, pics);
            if (bTarget) {
                Shown s;
                s.frame = std::make_shared<const MediaFrame>(std::move(f));
                if (bDecode) {
                    // The decoder may hold the target back (reordering): it is the newest picture out.
                    if (pics.empty()) {
                        m_video.Drain(pics);
                    }
                    if (!pics.empty()) s.pic = Share(std::move(pics.back()));
                }
                Present(s);
                return;
            }
        }
        if (f.nIndex > static_cast<int64_t>(target)) return;
    }
}

bool Engine::PlayBackward()
{
    // Gather one group of pictures in stream order, decode it forward, present it in reverse.
    std::vector<FramePtr> frames;
    if (m_pFile) {
        int64_t cur;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            cur = m_nCurIndex < 0 ? static_cast<int64_t>(m_pFile->Index().size()) : m_nCurIndex;
        }
        size_t prev = 0;
        if (cur <= 0 || !m_pFile->PrevVideo(static_cast<size_t>(cur), prev)) {
            ReportFileEnd();
            std::unique_lock<std::mutex> lock(m_mutex);
            uint64_t gen = m_nControlGen;
            m_cv.wait(lock, [&] { return m_bStopReq || gen != m_nControlGen; });
            return false;
        }
        size_t key = m_pFile->KeyBeforeIndex(prev);
        m_pFile->Seek(key);
        m_held.reset();
        MediaFrame f;
        while (m_pFile->Read(f) && f.nIndex <= static_cast<int64_t>(prev)) {
            if (f.IsVideo()) frames.push_back(std::make_shared<const MediaFrame>(std::move(f)));
        }
    } else {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_bTurnedBack) {
            // Turned backward while a group played forward: backward play goes on from the picture on
            // screen, first with the pictures of its group before it, which the player holds. The
            // stream's frames up to the next key frame are that group's later pictures.
            m_bTurnedBack = false;
            if (!m_gop.empty() && !m_bGopShownBackward) {
                const int64_t onScreen = m_nGopCursor >= 0 ? m_nGopCursor : static_cast<int64_t>(m_gop.size()) - 1;
                frames.assign(m_gop.begin(), m_gop.begin() + onScreen);
                m_bSkipToKey = true;
            }
        }
        // With held pictures to show, nothing is gathered this round.
        const bool bGather = frames.empty();
        auto quietSince = std::chrono::steady_clock::now();
        while (bGather) {
            MediaFrame f;
            if (NextFrame(f, lock)) {
                quietSince = std::chrono::steady_clock::now();
                if (m_bSkipToKey) {
                    if (!f.IsKey()) {
                        lock.unlock();
                        TakeFrame(f, false);
                        lock.lock();
                        continue;
                    }
                    m_bSkipToKey = false;
                }
                if ((f.IsKey() && !frames.empty()) || frames.size() >= kMaxGopFrames) {
                    m_held = std::move(f);
                    break;
                }
                lock.unlock();
                TakeFrame(f, false);
                lock.lock();
                if (f.IsVideo()) frames.push_back(std::make_shared<const MediaFrame>(std::move(f)));
                continue;
            }
            if (BackwardInterrupted()) {
                // Interrupted: the gathered group is kept for single steps but not shown.
                break;
            }
            if (!frames.empty() && std::chrono::steady_clock::now() - quietSince >= kGopQuiet) break;
            m_cv.wait_for(lock, kGopQuiet);
        }
    }
    if (frames.empty()) return false;
    bool bDecode = NeedDecode();
    std::vector<Shown> shown;
    m_video.Reset();
    std::vector<PicturePtr> pics;
    for (const FramePtr& f : frames) {
        if (bDecode) m_video.Decode(*f, pics);
    }
    if (bDecode) m_video.Drain(pics);
    // Pictures come out in presentation order; pair them with the frames by their time line.
    for (size_t i = 0; i < frames.size(); ++i) {
        Shown s;
        s.frame = frames[i];
        for (PicturePtr& p : pics) {
            if (p && p->pts == frames[i]->nTimeMs) {
                s.pic = Share(std::move(p));
                break;
            }
        }
        shown.push_back(std::move(s));
    }
    if (!m_pFile) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gop = frames;
        m_nGopCursor = -1;
        m_bGopShownBackward = true;
    }
    bool bPaced = Paced();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (bPaced && !WaitDue(it->frame->nTimeMs, true)) return true;
        {
            // A pause, step or turn that came while the group was gathered or decoded ends it too.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (BackwardInterrupted()) return true;
        }
        Present(*it);
    }
    return true;
}

}  // namespace lumo
