// Engine: decoding video frames and presenting the pictures (window, regions, draw and decode callbacks).

#include "LumoEngine.h"

#include <algorithm>

#include <ZStreamParser.h>

#include "PictureCodec.h"

namespace lumo {

namespace {

// Pictures above this many pixels count as large (EnableLargePicAdjustment).
constexpr int kLargePixels = 2 * 1000 * 1000;

}  // namespace

bool Engine::NeedDecode()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return DecodeWanted();
}

bool Engine::DecodeWanted() const
{
    if (m_hWnd || m_decCb.pfn) return true;
    for (const Region& r : m_regions) {
        if (r.bEnabled) return true;
    }
    return false;
}

void Engine::RememberGop(const FramePtr& f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (f->IsKey() || m_gop.size() >= kMaxGopFrames) m_gop.clear();
    // Without its key frame a group cannot be decoded again: such frames are not kept.
    if (f->IsKey() || !m_gop.empty()) m_gop.push_back(f);
    m_nGopCursor = -1;
    m_bGopShownBackward = false;
}

void Engine::RestoreGopDecoder()
{
    // After steps back in a fed stream the decoder stands on an earlier picture; the frames after it
    // are decoded again (not shown) so that the next frame finds its references.
    std::vector<FramePtr> rest;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pFile || m_nGopCursor < 0) return;
        rest.assign(m_gop.begin() + m_nGopCursor + 1, m_gop.end());
        m_nGopCursor = -1;
    }
    std::vector<PicturePtr> pics;
    for (const FramePtr& f : rest) m_video.Decode(*f, pics);
}

void Engine::PresentFrame(const FramePtr& f)
{
    for (const Shown& s : DecodeShown(f)) Present(s);
}

std::vector<Engine::Shown> Engine::DecodeShown(const FramePtr& f)
{
    RememberGop(f);
    std::vector<Shown> out;
    if (!NeedDecode()) {
        out.push_back(Shown{nullptr, f});
        return out;
    }
    std::vector<PicturePtr> pics;
    const bool bTaken = m_video.Decode(*f, pics);
    if (m_nFedGen != m_video.Generation()) {
        m_fed.clear();
        m_nFedGen = m_video.Generation();
    }
    // Frames whose pictures never come out (damaged ones) are not kept beyond any reordering depth.
    constexpr size_t kMaxFed = 64;
    if (bTaken) m_fed.push_back(f);
    if (m_fed.size() > kMaxFed) m_fed.pop_front();
    MatchPictures(pics, f, out);
    // Not decodable (no key frame yet, refused): the frame still counts as played.
    if (!bTaken && out.empty()) out.push_back(Shown{nullptr, f});
    return out;
}

void Engine::MatchPictures(std::vector<PicturePtr>& pics, const FramePtr& fallback, std::vector<Shown>& out)
{
    for (PicturePtr& p : pics) {
        Shown s;
        s.frame = fallback;
        auto it = std::find_if(m_fed.begin(), m_fed.end(), [&](const FramePtr& g) { return g->nTimeMs == p->pts; });
        if (it != m_fed.end()) {
            s.frame = *it;
            m_fed.erase(it);
        }
        if (!s.frame) continue;
        s.pic = Share(std::move(p));
        out.push_back(std::move(s));
    }
}

bool Engine::PresentHeld(bool bPaced)
{
    if (m_nHeldGen != m_video.Generation()) m_heldShown.clear();  // a jump or reset came between
    size_t i = 0;
    for (; i < m_heldShown.size(); ++i) {
        const Shown& s = m_heldShown[i];
        // Frames that are not decoded come in decoding order: a B frame lies before the picture paced
        // last and goes at once.
        const bool bWait = bPaced && (s.pic || s.frame->nSubType != ZSP_VIDEO_B);
        if (bWait && !WaitDue(s.frame->nTimeMs, false)) break;
        Present(s);
    }
    m_heldShown.erase(m_heldShown.begin(), m_heldShown.begin() + static_cast<std::ptrdiff_t>(i));
    return m_heldShown.empty();
}

bool Engine::DrainAtEnd()
{
    if (!NeedDecode()) return false;
    std::vector<PicturePtr> pics;
    m_video.Drain(pics);
    std::vector<Shown> out;
    MatchPictures(pics, m_fed.empty() ? m_lastFrame : m_fed.back(), out);
    m_fed.clear();
    if (out.empty()) return false;
    m_heldShown = std::move(out);
    m_nHeldGen = m_video.Generation();
    return true;
}

void Engine::Present(const Shown& s)
{
    const MediaFrame& f = *s.frame;
    HWND hWnd;
    Region regions[4];
    ColorParams color;
    bool bLargeFast;
    Callback<LumoDecCallBack> decCb;
    Callback<LumoDrawCallBack> drawCb;
    uint32_t nFrameNum;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hWnd = m_hWnd;
        std::copy(std::begin(m_regions), std::end(m_regions), regions);
        color = m_color;
        bLargeFast = m_bLargeFast;
        decCb = m_decCb;
        drawCb = m_drawCb;
        if (s.pic) {
            m_lastPic = s.pic;
        } else if (!DecodeWanted()) {
            // Decoding stopped (window and decode callback gone): the last decoded picture is no
            // longer the one on screen; a picture request decodes the current one.
            m_lastPic.reset();
        }
        m_lastFrame = s.frame;
        m_bShown = true;
        if (f.nIndex >= 0) m_nCurIndex = f.nIndex;
        nFrameNum = m_nVideoFrames++;
        // Frames shown without decoding come in decoding order: a B frame lying before the latest one
        // counts at the latest time, so that only a jump back starts the window anew.
        int64_t nRateMs = f.nTimeMs;
        if (!s.pic && f.nSubType == ZSP_VIDEO_B && !m_rateWindow.empty())
            nRateMs = std::max(nRateMs, m_rateWindow.back().first);
        m_rateWindow.emplace_back(nRateMs, f.nDataLen);
        while (!m_rateWindow.empty() && (m_rateWindow.back().first - m_rateWindow.front().first >= 1000 ||
                                         m_rateWindow.back().first < m_rateWindow.front().first)) {
            m_rateWindow.pop_front();
        }
    }
    if (!s.pic) return;
    AVFrame* pic = s.pic.get();
    if (hWnd && !m_bStopReq) {
        AVFrame* adjusted = color.IsNeutral() ? nullptr : AdjustColor(pic, color);
        bool bFast = bLargeFast && pic->width * pic->height > kLargePixels;
        m_renderer.Render(hWnd, adjusted ? adjusted : pic, nullptr, bFast);
        if (adjusted) av_frame_free(&adjusted);
        if (drawCb.pfn && !m_bStopReq) {
            HDC hDc = GetDC(hWnd);
            if (hDc) {
                drawCb.pfn(m_nPort, hDc, drawCb.pUser);
                ReleaseDC(hWnd, hDc);
            }
        }
    }
    for (int i = 1; i <= 3 && !m_bStopReq; ++i) {
        if (regions[i].bEnabled) m_regionRenderers[i].Render(regions[i].hWnd, pic, &regions[i].rect, false);
    }
    if (decCb.pfn && !m_bStopReq && PictureToI420(pic, m_i420)) {
        LUMO_FRAME_INFO info{};
        info.nWidth = pic->width;
        info.nHeight = pic->height;
        info.nStamp = static_cast<int32_t>(f.nTimeStamp);
        info.nType = LUMO_FRAME_I420;
        info.nFrameRate = static_cast<int32_t>(f.nFrameRate ? f.nFrameRate : 25);
        info.nFrameNum = nFrameNum;
        info.nKeyFrame = f.IsKey() ? 1 : 0;
        decCb.pfn(m_nPort, reinterpret_cast<const char*>(m_i420.data()), static_cast<int32_t>(m_i420.size()), &info,
                  decCb.pUser, 0);
    }
}

SharedPicture Engine::DecodeRun(const std::vector<FramePtr>& frames, size_t last, VideoDecoder& dec)
{
    dec.Reset();
    std::vector<PicturePtr> pics;
    size_t start = last;
    while (start > 0 && !frames[start]->IsKey()) --start;
    for (size_t i = start; i <= last && i < frames.size(); ++i) dec.Decode(*frames[i], pics);
    dec.Drain(pics);
    if (pics.empty()) return nullptr;
    return Share(std::move(pics.back()));
}

}  // namespace lumo
