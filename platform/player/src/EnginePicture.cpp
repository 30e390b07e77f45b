// Engine: colour, display regions, picture requests (size, snapshot) and what the player tells about the picture on
// screen.

#include "LumoEngine.h"

#include <algorithm>
#include <cstring>

#include "PictureCodec.h"

namespace lumo {

// Answers questions about the current picture and stores the colour and region settings that
// Present() copies for each frame, so a change shows from the next picture presented. State shared
// with the engine thread is touched under m_mutex. Size and snapshot requests fall back on
// PictureForRequest(), which decodes on the calling thread only when no decoded picture is kept. A
// return of 0 leaves the out parameters as they were.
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
    // Both ends of 0 to 128 are allowed. One bad value refuses the call, so the four values change
    // together or not at all.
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
        // Only shared pointers are copied. The frames stay alive if the engine clears the group
        // meanwhile, and the slow decoding runs without holding up the engine thread.
        frames = m_gop;
        if (frames.empty()) return nullptr;
        // After steps back the cursor marks the picture to return: with ten frames held and the
        // cursor at 4, DecodeRun() stops after frame 4. Without a cursor it is the newest frame.
        // The empty check above keeps size() - 1 from wrapping.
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
        // The size stated by the stream spares a decode; a zero in either value means it is not
        // known yet.
        if (m_nStatedW && m_nStatedH) {
            *pWidth = static_cast<int32_t>(m_nStatedW);
            *pHeight = static_cast<int32_t>(m_nStatedH);
            return 1;
        }
    }
    // Must stay outside the locked block, because PictureForRequest() locks m_mutex itself.
    SharedPicture pic = PictureForRequest();
    if (!pic) return 0;
    *pWidth = pic->width;
    *pHeight = pic->height;
    return 1;
}

int32_t Engine::getPic(void* pBuf, uint32_t nBufSize, uint32_t* pPicLen, int32_t nFormat)
{
    if (!pBuf || !pPicLen) return 0;
    // Holding this reference keeps the picture alive during the conversion, even when the engine
    // replaces m_lastPic.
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
    // A buffer that is too small gets nothing, and the length needed is not reported.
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
    // Time stamps mark where frames start, so the span lacks the last frame's own duration. With
    // 25 frames 40 ms apart it is 960 ms; adding 960 / 24 = 40 gives one full second. A single
    // frame has span 0 and is counted over one second.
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
    // Only slots 1 to 3 are drawn as regions by Present(); slot 0 of the array is not.
    if (nRegion < 1 || nRegion > 3) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    Region& r = m_regions[nRegion];
    if (!bEnable) {
        r = Region{};
        return 1;
    }
    // Checked before anything is stored, so a refused call leaves the region as it was.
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
        case LUMO_QUERY_INPUT_DONE:
            // Done means that the loop is waiting for data and no block is left in the source.
            // After inputEnd() the parser must also have been flushed, since it may still hold the
            // last frame.
            v[0] = m_bIdle && m_source.Remain() == 0 && (!m_bInputEnded || m_bEndFlushed) ? 1 : 0;
            n = 1;
            break;
        default: return 0;
    }
    // Answers are 32-bit integers: the date and time needs 24 bytes, the other queries 4.
    if (nBufLen < n * 4) return 0;
    std::memcpy(pBuf, v, n * 4);
    if (pOutLen) *pOutLen = n * 4;
    return 1;
}

int32_t Engine::EnableLargePicAdjustment(int32_t bEnable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Present() applies this only above 2,000,000 pixels, so 1920 x 1080 (2,073,600) already
    // counts as large.
    m_bLargeFast = bEnable != 0;
    return 1;
}

}  // namespace lumo
