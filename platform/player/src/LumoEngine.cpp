#include "LumoEngine.h"

#include <algorithm>
#include <cstring>

#include <ZStreamParser.h>

#include "PictureCodec.h"

namespace lumo {

namespace {

constexpr int kMinSpeedExp = -4;
constexpr int kMaxSpeedExp = 4;
// A frame later than this behind its due time restarts the pacing instead of racing to catch up.
constexpr int64_t kMaxLateMs = 1000;
// Backward play of a fed stream: a group of pictures is complete when the next key frame arrives, or
// when no data came for this long.
constexpr auto kGopQuiet = std::chrono::milliseconds(300);
// Pictures above this many pixels count as large (EnableLargePicAdjustment).
constexpr int kLargePixels = 2 * 1000 * 1000;
// The most frames a group of pictures may hold; a stream whose key frames stay away longer (or never
// come) is not kept in memory beyond it.
constexpr size_t kMaxGopFrames = 1000;
// Analytics data kinds of data frames and the IVS callback types they are given as.
constexpr uint32_t kIvsObjectsKind = 12;
constexpr uint32_t kIvsRulesKind = 13;

SharedPicture Share(PicturePtr p)
{
    return SharedPicture(p.release(), [](AVFrame* f) { av_frame_free(&f); });
}

}  // namespace

Engine::Engine(int32_t nPort, int32_t) : m_nPort(nPort) {}

Engine::~Engine()
{
    if (!StopEngine()) {
        // Deleted from inside its own callback: the thread cannot be joined by itself.
        m_thread.detach();
    }
    JoinCaptures();
}

// ------------------------------------------------------------------------------------------ source

int32_t Engine::setStreamOpenMode(int32_t nMode)
{
    if (nMode != STREAME_REALTIME && nMode != STREAME_FILE) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nOpenMode = nMode;
    return 1;
}

int32_t Engine::openStream(const void* pHeader, uint32_t nHeaderLen, uint32_t nBufSize)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Opened() || nBufSize == 0) return 0;
    m_source = SourceBuffer(nBufSize);
    m_header.clear();
    if (pHeader && nHeaderLen) {
        auto p = static_cast<const uint8_t*>(pHeader);
        m_header.assign(p, p + nHeaderLen);
    }
    m_bStreamOpen = true;
    return 1;
}

int32_t Engine::closeStream()
{
    if (!StopEngine()) return 1;  // from a callback: the engine ends after it; the rest at deletion
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bStreamOpen) return 0;
    m_bStreamOpen = false;
    m_source.Clear();
    m_demux.reset();
    m_pending.clear();
    m_held.reset();
    m_gop.clear();
    m_nGopCursor = -1;
    m_video.Reset();
    return 1;
}

int32_t Engine::inputData(const void* pData, uint32_t nLen)
{
    if (!pData || nLen == 0) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bStreamOpen) return 0;
    auto p = static_cast<const uint8_t*>(pData);
    if (!m_source.Push(p, nLen)) return 0;
    m_recorder.WriteRaw(p, nLen);
    m_cv.notify_all();
    return 1;
}

uint32_t Engine::getSourceBufferRemain()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_source.Remain());
}

int32_t Engine::openFile(const char* szPath)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Opened()) return 0;
    }
    auto file = std::make_unique<LocalFile>();
    if (!file->Open(szPath)) return 0;
    Callback<LumoFileTimeCallBack> cb;
    int64_t nBegin = file->BeginTime(), nEnd = file->EndTime();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Opened()) return 0;
        m_pFile = std::move(file);
        m_nCurIndex = -1;
        m_bEndReported = false;
        cb = m_fileTimeCb;
    }
    if (cb.pfn) cb.pfn(m_nPort, nBegin, nEnd, cb.pUser);
    return 1;
}

int32_t Engine::closeFile()
{
    if (!StopEngine()) return 1;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pFile) return 0;
    m_pFile.reset();
    m_held.reset();
    m_nCurIndex = -1;
    m_video.Reset();
    return 1;
}

// ------------------------------------------------------------------------------------ thread life

int32_t Engine::play(HWND hWnd)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!Opened()) return 0;
    m_hWnd = hWnd;
    // Another thread is ending the engine right now; a second engine must not start beside the old one.
    if (m_nStopping > 0) return 0;
    if (m_thread.joinable()) {
        if (!m_bExiting) {
            // A stop asked from a callback that has not taken effect yet is taken back.
            m_bStopReq = false;
            m_cv.notify_all();
            return 1;
        }
        // The thread has committed to end and calls nothing any more: joining it is short.
        std::thread old = std::move(m_thread);
        lock.unlock();
        if (old.get_id() == std::this_thread::get_id()) {
            old.detach();
        } else {
            old.join();
        }
        lock.lock();
        if (m_thread.joinable() || !Opened()) return m_thread.joinable() ? 1 : 0;
    }
    m_bStopReq = false;
    m_bExiting = false;
    m_thread = std::thread([this] { Run(); });
    return 1;
}

bool Engine::StopEngine()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopReq = true;
        m_cv.notify_all();
        if (m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id()) return false;
        t = std::move(m_thread);
        ++m_nStopping;
    }
    if (t.joinable()) t.join();
    JoinCaptures();
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_nStopping;
    return true;
}

int32_t Engine::stop()
{
    StopEngine();
    return 1;
}

void Engine::JoinCaptures()
{
    std::unique_ptr<AudioCapture> cap;
    std::vector<std::unique_ptr<AudioCapture>> retired;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        cap = std::move(m_capture);
        retired.swap(m_retired);
    }
    // Captures end in their destructors; one whose own callback called this is left to end by itself.
    auto finish = [](std::unique_ptr<AudioCapture>& c) {
        if (!c) return;
        c->RequestStop();
        if (c->OnCaptureThread()) {
            c.release();  // its thread ends after this callback; the object is leaked rather than self-joined
        } else {
            c.reset();
        }
    };
    finish(cap);
    for (auto& r : retired) finish(r);
}

void Engine::ControlChanged()
{
    ++m_nControlGen;
    m_cv.notify_all();
}

// ------------------------------------------------------------------------------------- callbacks

template <typename Fn>
int32_t Engine::SetCallback(Callback<Fn>& cb, Fn pfn, void* pUser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    cb = {pfn, pUser};
    return 1;
}

int32_t Engine::SetVisibleDecCallBack(LumoDecCallBack pfn, void* pUser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_decCb = {pfn, pUser};
    m_bDecAudio = false;
    return 1;
}

int32_t Engine::SetDecCallBackEx(LumoDecCallBack pfn, void* pUser)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_decCb = {pfn, pUser};
    m_bDecAudio = pfn != nullptr;
    return 1;
}

int32_t Engine::registerDrawFun(LumoDrawCallBack pfn, void* pUser)
{
    return SetCallback(m_drawCb, pfn, pUser);
}

int32_t Engine::setIVSCallBack(LumoIvsCallBack pfn, void* pUser)
{
    return SetCallback(m_ivsCb, pfn, pUser);
}

int32_t Engine::SetDemuxCallBack(LumoDemuxCallBack pfn, void* pUser)
{
    return SetCallback(m_demuxCb, pfn, pUser);
}

int32_t Engine::setFileEndCallBack(LumoFileEndCallBack pfn, void* pUser)
{
    return SetCallback(m_fileEndCb, pfn, pUser);
}

int32_t Engine::SetFileTimeDoneCallBack(LumoFileTimeCallBack pfn, void* pUser)
{
    int64_t nBegin = 0, nEnd = 0;
    bool bKnown = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_fileTimeCb = {pfn, pUser};
        if (m_pFile) {
            bKnown = true;
            nBegin = m_pFile->BeginTime();
            nEnd = m_pFile->EndTime();
        }
    }
    if (bKnown && pfn) pfn(m_nPort, nBegin, nEnd, pUser);
    return 1;
}

// ----------------------------------------------------------------------------------------- sound

int32_t Engine::OpenAudioRecord(LumoAudioCaptureCallBack pfn, int32_t nBits, int32_t nSampleRate, int32_t nFrameLen,
                                int32_t, void* pUser)
{
    if (!pfn || (nBits != 8 && nBits != 16) || nSampleRate < 4000 || nSampleRate > 192000 || nFrameLen <= 0 ||
        nFrameLen > (1 << 20) || (nBits == 16 && nFrameLen % 2)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_capture) return 1;
    // Captures closed earlier and already ended are freed now; joining an ended thread does not wait.
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(), [](const auto& c) { return c->Finished(); }),
                    m_retired.end());
    auto cap = std::make_unique<AudioCapture>(pfn, pUser, nBits, nSampleRate, nFrameLen);
    if (!cap->Start()) return 0;
    m_capture = std::move(cap);
    return 1;
}

int32_t Engine::CloseAudioRecord()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_capture) return 0;
    m_capture->RequestStop();
    m_retired.push_back(std::move(m_capture));
    return 1;
}

int32_t Engine::openSound()
{
    m_sound.Open(true);
    return 1;
}

int32_t Engine::closeSound()
{
    m_sound.Close(true);
    return 1;
}

int32_t Engine::openSoundShare()
{
    m_sound.Open(false);
    return 1;
}

int32_t Engine::closeSoundShare()
{
    m_sound.Close(false);
    return 1;
}

uint16_t Engine::getVolume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nVolume;
}

int32_t Engine::setVolume(uint16_t nVolume)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nVolume = nVolume;
    return 1;
}

int32_t Engine::ChooseAudio(int32_t nChannel, int32_t bEnable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nChannel < 0 || nChannel >= m_nAudioChannels || nChannel >= 32) return 0;
    if (bEnable) {
        m_nChannelMask |= 1u << nChannel;
    } else {
        m_nChannelMask &= ~(1u << nChannel);
    }
    return 1;
}

int32_t Engine::GetAudioChooseState(int32_t nChannel, int32_t* pState)
{
    if (!pState) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nChannel < 0 || nChannel >= m_nAudioChannels || nChannel >= 32) return 0;
    *pState = (m_nChannelMask >> nChannel) & 1u;
    return 1;
}

int32_t Engine::GetAudioChannels(uint32_t* pChannels)
{
    if (!pChannels) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nAudioChannels <= 0) return 0;
    *pChannels = static_cast<uint32_t>(m_nAudioChannels);
    return 1;
}

// --------------------------------------------------------------------------------------- picture

int32_t Engine::getColor(int32_t nRegion, int32_t* pBrightness, int32_t* pContrast, int32_t* pSaturation, int32_t* pHue)
{
    if (nRegion != 0 || !pBrightness || !pContrast || !pSaturation || !pHue) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pBrightness = m_color.nBrightness;
    *pContrast = m_color.nContrast;
    *pSaturation = m_color.nSaturation;
    *pHue = m_color.nHue;
    return 1;
}

int32_t Engine::setColor(int32_t nRegion, int32_t nBrightness, int32_t nContrast, int32_t nSaturation, int32_t nHue)
{
    auto ok = [](int32_t v) { return v >= 0 && v <= 128; };
    if (nRegion != 0 || !ok(nBrightness) || !ok(nContrast) || !ok(nSaturation) || !ok(nHue)) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_color = {nBrightness, nContrast, nSaturation, nHue};
    return 1;
}

SharedPicture Engine::PictureForRequest()
{
    std::vector<FramePtr> frames;
    size_t last = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_lastPic) return m_lastPic;
        frames = m_gop;
        if (frames.empty()) return nullptr;
        last = m_nGopCursor >= 0 ? static_cast<size_t>(m_nGopCursor) : frames.size() - 1;
    }
    // Nothing was decoded: decode on this thread from the last key frame, with a decoder of its own.
    VideoDecoder dec;
    return DecodeRun(frames, last, dec);
}

int32_t Engine::getPictureSize(int32_t* pWidth, int32_t* pHeight)
{
    if (!pWidth || !pHeight) return 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_lastPic) {
            *pWidth = m_lastPic->width;
            *pHeight = m_lastPic->height;
            return 1;
        }
        if (m_nStatedW && m_nStatedH) {
            *pWidth = static_cast<int32_t>(m_nStatedW);
            *pHeight = static_cast<int32_t>(m_nStatedH);
            return 1;
        }
    }
    SharedPicture pic = PictureForRequest();
    if (!pic) return 0;
    *pWidth = pic->width;
    *pHeight = pic->height;
    return 1;
}

int32_t Engine::getPic(void* pBuf, uint32_t nBufSize, uint32_t* pPicLen, int32_t nFormat)
{
    if (!pBuf || !pPicLen) return 0;
    SharedPicture pic = PictureForRequest();
    if (!pic) return 0;
    std::vector<uint8_t> out;
    bool ok = false;
    switch (nFormat) {
        case LUMO_PIC_BMP: ok = PictureToBmp(pic.get(), out); break;
        case LUMO_PIC_JPEG: ok = PictureToJpeg(pic.get(), out, nBufSize); break;
        case LUMO_PIC_I420: ok = PictureToI420(pic.get(), out); break;
        default: return 0;
    }
    if (!ok || out.size() > nBufSize) return 0;
    std::memcpy(pBuf, out.data(), out.size());
    *pPicLen = static_cast<uint32_t>(out.size());
    return 1;
}

int32_t Engine::GetRealFrameBitRate(double* pBitRate)
{
    if (!pBitRate) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_rateWindow.empty()) return 0;
    uint64_t bytes = 0;
    for (const auto& e : m_rateWindow) bytes += e.second;
    int64_t span = m_rateWindow.back().first - m_rateWindow.front().first;
    // The window holds the frames of the last second; a shorter one (start of a stream) is scaled up by
    // the frame count it spans.
    double seconds =
        span > 0 ? (span + span / static_cast<double>(std::max<size_t>(1, m_rateWindow.size() - 1))) / 1000.0 : 1.0;
    *pBitRate = bytes * 8.0 / seconds;
    return 1;
}

int32_t Engine::setDisplayRegion(int32_t nRegion, const LUMORECT* pRect, HWND hWnd, int32_t bEnable)
{
    if (nRegion < 1 || nRegion > 3) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    Region& r = m_regions[nRegion];
    if (!bEnable) {
        r = Region{};
        return 1;
    }
    if (!pRect || !hWnd || pRect->right - pRect->left < 2 || pRect->bottom - pRect->top < 2) return 0;
    r.bEnabled = true;
    r.rect = *pRect;
    r.hWnd = hWnd;
    return 1;
}

int32_t Engine::queryPlayInfo(int32_t nType, void* pBuf, int32_t nBufLen, int32_t* pOutLen)
{
    if (!pBuf || nBufLen < 0) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    int32_t v[6] = {};
    int32_t n = 0;
    switch (nType) {
        case LUMO_QUERY_FRAME_DATETIME:
            // A container that states no calendar time (transport streams) gives none.
            if (!m_lastFrame || m_lastFrame->nTime[0] == 0) return 0;
            for (int i = 0; i < 6; ++i) v[i] = static_cast<int32_t>(m_lastFrame->nTime[i]);
            n = 6;
            break;
        case LUMO_QUERY_PICTURE_SHOWN:
            v[0] = m_bShown ? 1 : 0;
            n = 1;
            break;
        case LUMO_QUERY_FRAME_TIME:
            v[0] = m_lastFrame ? static_cast<int32_t>(m_lastFrame->nTimeStamp) : 0;
            n = 1;
            break;
        case LUMO_QUERY_SOUND_LEVEL:
            v[0] = m_sound.PeakLevel();
            n = 1;
            break;
        default: return 0;
    }
    if (nBufLen < n * 4) return 0;
    std::memcpy(pBuf, v, n * 4);
    if (pOutLen) *pOutLen = n * 4;
    return 1;
}

int32_t Engine::EnableLargePicAdjustment(int32_t bEnable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bLargeFast = bEnable != 0;
    return 1;
}

// --------------------------------------------------------------------------------- file control

int32_t Engine::Pause(int32_t bPause)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bPaused = bPause != 0;
    if (!m_bPaused) m_bStepMode = false;
    ControlChanged();
    return 1;
}

int32_t Engine::fast()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nSpeedExp >= kMaxSpeedExp) return 0;
    ++m_nSpeedExp;
    ControlChanged();
    return 1;
}

int32_t Engine::slow()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nSpeedExp <= kMinSpeedExp) return 0;
    --m_nSpeedExp;
    ControlChanged();
    return 1;
}

int32_t Engine::SetPlayDirection(int32_t nDirection)
{
    if (nDirection != 0 && nDirection != 1) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nDirection != nDirection) m_bEndReported = false;
    m_nDirection = nDirection;
    ControlChanged();
    return 1;
}

int32_t Engine::playOneByOne()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Opened() || !IsFileMode()) return 0;
    m_bStepMode = true;
    ++m_nStepReq;
    ControlChanged();
    return 1;
}

int32_t Engine::playOneByOneBack()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!Opened() || !IsFileMode()) return 0;
    // Only pictures the player can reach again: earlier frames of a local file, or of the group of
    // pictures a fed stream holds.
    int64_t target = 0;
    if (m_pFile) {
        size_t prev = 0;
        int64_t cur = m_nCurIndex + m_nStepReq;
        if (cur <= 0 || !m_pFile->PrevVideo(static_cast<size_t>(std::min<int64_t>(cur, m_pFile->Index().size())), prev))
            return 0;
        target = 1;
    } else {
        int64_t cur = (m_nGopCursor >= 0 ? m_nGopCursor : static_cast<int64_t>(m_gop.size()) - 1) + m_nStepReq;
        target = cur >= 1 ? 1 : 0;
    }
    if (!target) return 0;
    m_bStepMode = true;
    --m_nStepReq;
    ControlChanged();
    return 1;
}

double Engine::getPlayPos()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pFile || !m_lastFrame || m_pFile->LastVideoMs() <= 0) return 0.0;
    return std::clamp(static_cast<double>(m_lastFrame->nTimeMs) / m_pFile->LastVideoMs(), 0.0, 1.0);
}

int32_t Engine::setPlayPos(double fPos)
{
    int64_t ms = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_pFile || !(fPos >= 0.0 && fPos <= 1.0)) return 0;
        ms = static_cast<int64_t>(fPos * m_pFile->LastVideoMs());
    }
    return SetPlayedTimeEx(static_cast<uint32_t>(ms));
}

uint32_t Engine::getPlayedTime()
{
    return GetPlayedTimeEx() / 1000;
}

uint32_t Engine::GetPlayedTimeEx()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFrame ? static_cast<uint32_t>(std::max<int64_t>(0, m_lastFrame->nTimeMs)) : 0;
}

int32_t Engine::SetPlayedTimeEx(uint32_t nMilliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pFile || nMilliseconds > m_pFile->LastVideoMs()) return 0;
    m_nSeekReq = static_cast<int64_t>(m_pFile->KeyAtOrBefore(nMilliseconds));
    m_nStepReq = 0;
    m_bEndReported = false;
    ControlChanged();
    return 1;
}

uint32_t Engine::GetFileTime()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pFile ? static_cast<uint32_t>(m_pFile->LastVideoMs() / 1000) : 0;
}

// ------------------------------------------------------------------------------------- recording

int32_t Engine::startRecord(const char* szFile, int32_t nType)
{
    return m_recorder.Start(szFile, nType) ? 1 : 0;
}

int32_t Engine::stopRecord()
{
    return m_recorder.Stop() ? 1 : 0;
}

// ---------------------------------------------------------------------------------- engine thread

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
            m_cv.wait(lock);
            continue;
        }
        MediaFrame f;
        if (!NextFrame(f, lock)) {
            if (m_pFile && !m_bEndReported) {
                lock.unlock();
                ReportFileEnd();
                lock.lock();
                continue;
            }
            if (!m_bStopReq) m_cv.wait(lock);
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
        if (!m_demux || !m_source.Pop(block)) return false;
        StreamDemuxer* demux = m_demux.get();
        lock.unlock();
        demux->Input(block.data(), block.size(), m_pending);
        lock.lock();
    }
    f = std::move(m_pending.front());
    m_pending.pop_front();
    return true;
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
    if (!f.stream.empty()) m_recorder.WriteRaw(f.stream.data(), f.stream.size());
    if (f.IsVideo()) {
        if (m_recorder.AviActive()) {
            if (f.IsKey() && (nWidth <= 0 || nHeight <= 0)) {
                // The stream does not state its picture size: the key frame tells it when decoded.
                VideoDecoder probe;
                std::vector<PicturePtr> pics;
                probe.Decode(f, pics);
                probe.Drain(pics);
                if (!pics.empty()) {
                    nWidth = pics[0]->width;
                    nHeight = pics[0]->height;
                }
            }
            m_recorder.WriteVideo(f, nWidth, nHeight);
        }
    } else if (f.nType == ZSP_FRAME_AUDIO && m_recorder.AviActive()) {
        m_recorder.WriteAudio(f);
    }
    // After the recording took the frame, so that a demux callback sees it written.
    if (demuxCb.pfn && !m_bStopReq) {
        demuxCb.pfn(m_nPort, reinterpret_cast<const char*>(f.data.data()), static_cast<int32_t>(f.data.size()),
                    static_cast<int32_t>(f.nType), static_cast<int32_t>(f.nTimeStamp), demuxCb.pUser);
    }
    if (f.IsVideo()) return;
    if (f.nType == ZSP_FRAME_AUDIO) {
        ++m_nAudioFrames;
        bool bSound = m_sound.IsOpen();
        if (!bPlayAudio || (!bSound && !(decCb.pfn && bDecAudio))) return;
        PcmBlock pcm;
        if (!m_audio.Decode(f, pcm)) return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nAudioChannels = pcm.nChannels;
        }
        m_sound.Write(pcm, nVolume, nMask);
        if (decCb.pfn && bDecAudio && !m_bStopReq) {
            LUMO_FRAME_INFO info{};
            info.nStamp = static_cast<int32_t>(f.nTimeStamp);
            info.nType = LUMO_FRAME_AUDIO16;
            info.nFrameRate = pcm.nSampleRate;
            info.nFrameNum = m_nAudioFrames - 1;
            info.nChannels = pcm.nChannels;
            decCb.pfn(m_nPort, reinterpret_cast<const char*>(pcm.samples.data()),
                      static_cast<int32_t>(pcm.samples.size() * 2), &info, decCb.pUser, 0);
        }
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
    if (bFileMode && Paced() && !WaitDue(f.nTimeMs, false)) {
        m_held = std::move(f);
        return;
    }
    PresentFrame(std::make_shared<const MediaFrame>(std::move(f)));
}

void Engine::RememberGop(const FramePtr& f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (f->IsKey() || m_gop.size() >= kMaxGopFrames) m_gop.clear();
    // Without its key frame a group cannot be decoded again: such frames are not kept.
    if (f->IsKey() || !m_gop.empty()) m_gop.push_back(f);
    m_nGopCursor = -1;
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
    RememberGop(f);
    Shown s;
    s.frame = f;
    if (NeedDecode()) {
        std::vector<PicturePtr> pics;
        m_video.Decode(*f, pics);
        if (pics.empty()) {
            // Not decodable (yet): the frame still counts as played.
            Present(s);
            return;
        }
        for (PicturePtr& p : pics) {
            s.pic = Share(std::move(p));
            Present(s);
        }
        return;
    }
    Present(s);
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
        m_rateWindow.emplace_back(f.nTimeMs, f.nDataLen);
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
        info.nWidth = pic->width & ~1;
        info.nHeight = pic->height & ~1;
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
        auto quietSince = std::chrono::steady_clock::now();
        for (;;) {
            MediaFrame f;
            if (NextFrame(f, lock)) {
                quietSince = std::chrono::steady_clock::now();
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

extern "C" ILumoPlayerBackend* LumoPlayer_CreateEngine(int32_t nPort, int32_t nProviderType)
{
    return new lumo::Engine(nPort, nProviderType);
}
