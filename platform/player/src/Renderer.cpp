/*
 * Adjusts the colours of planar 4:2:0 pictures and scales pictures into a window's surface. The
 * two steps are separate: AdjustColor returns a new frame, which the caller must release with
 * av_frame_free, and Render draws whatever frame it is given. Render keeps its scaler context in
 * m_sws between calls and takes no lock, so one Renderer must not draw from two threads at once.
 */
#include "Renderer.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace lumo {

namespace {

// Saturates rather than letting the cast wrap, which would turn 300 into 44.
uint8_t Clip(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

bool IsPlanar420(const AVFrame* pic)
{
    return pic->format == AV_PIX_FMT_YUV420P || pic->format == AV_PIX_FMT_YUVJ420P;
}

}  // namespace

// Only the format, size and pixels reach the new frame; time stamps and other properties of pic
// are not copied.
AVFrame* AdjustColor(const AVFrame* pic, const ColorParams& c)
{
    if (!pic || !IsPlanar420(pic)) return nullptr;
    AVFrame* out = av_frame_alloc();
    if (!out) return nullptr;
    out->format = pic->format;
    out->width = pic->width;
    out->height = pic->height;
    if (av_frame_get_buffer(out, 0) < 0) {
        av_frame_free(&out);
        return nullptr;
    }
    // Luma: contrast around mid grey, then brightness (64 steps either way span +-128 levels).
    uint8_t lutY[256];
    // With contrast 80 and brightness 74, v = 200 gives 72 * 80 / 64 + 128 + 20 = 238. With both
    // at 64 the table maps each level to itself.
    for (int v = 0; v < 256; ++v) lutY[v] = Clip((v - 128) * c.nContrast / 64 + 128 + (c.nBrightness - 64) * 2);
    for (int y = 0; y < pic->height; ++y) {
        const uint8_t* s = pic->data[0] + static_cast<ptrdiff_t>(y) * pic->linesize[0];
        uint8_t* d = out->data[0] + static_cast<ptrdiff_t>(y) * out->linesize[0];
        for (int x = 0; x < pic->width; ++x) d[x] = lutY[s[x]];
    }
    // Chroma: saturation scales, hue rotates the (U, V) vector; 64 = none, 0 and 128 = half a turn.
    double angle = (c.nHue - 64) / 64.0 * M_PI;
    double sat = c.nSaturation / 64.0;
    // Fixed point with 1024 as 1.0, so the pixel loop needs no floating point. Neutral settings
    // give cosA 1024 and sinA 0, which leaves chroma unchanged.
    int cosA = static_cast<int>(std::lround(std::cos(angle) * sat * 1024));
    int sinA = static_cast<int>(std::lround(std::sin(angle) * sat * 1024));
    // Chroma planes round up for odd sizes: a width of 5 has 3 chroma samples.
    int cw = (pic->width + 1) / 2, ch = (pic->height + 1) / 2;
    for (int y = 0; y < ch; ++y) {
        const uint8_t* su = pic->data[1] + static_cast<ptrdiff_t>(y) * pic->linesize[1];
        const uint8_t* sv = pic->data[2] + static_cast<ptrdiff_t>(y) * pic->linesize[2];
        uint8_t* du = out->data[1] + static_cast<ptrdiff_t>(y) * out->linesize[1];
        uint8_t* dv = out->data[2] + static_cast<ptrdiff_t>(y) * out->linesize[2];
        for (int x = 0; x < cw; ++x) {
            // Chroma is stored around 128, so that offset comes off before the rotation and goes
            // back after it. At hue 96, a quarter turn, (148, 128) becomes (128, 148).
            int u = su[x] - 128, v = sv[x] - 128;
            du[x] = Clip(((u * cosA - v * sinA) >> 10) + 128);
            dv[x] = Clip(((u * sinA + v * cosA) >> 10) + 128);
        }
    }
    return out;
}

Renderer::~Renderer()
{
    sws_freeContext(m_sws);
}

bool Renderer::Render(HWND hWnd, const AVFrame* pic, const LUMORECT* pCrop, bool bFast)
{
    if (!hWnd || !pic || pic->width <= 0 || pic->height <= 0) return false;
    int x0 = 0, y0 = 0, x1 = pic->width, y1 = pic->height;
    if (pCrop) {
        x0 = std::clamp<int>(pCrop->left, 0, pic->width);
        y0 = std::clamp<int>(pCrop->top, 0, pic->height);
        x1 = std::clamp<int>(pCrop->right, 0, pic->width);
        y1 = std::clamp<int>(pCrop->bottom, 0, pic->height);
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pic->format));
    if (!desc) return false;
    // Subsampled chroma needs the crop origin on a chroma sample.
    x0 &= ~((1 << desc->log2_chroma_w) - 1);
    // With halved chroma the mask clears the lowest bit, so 7 becomes 6. The right and bottom
    // edges stay as they are.
    y0 &= ~((1 << desc->log2_chroma_h) - 1);
    // Also catches reversed rectangles, because clamping does not put the edges in order.
    if (x1 - x0 < 2 || y1 - y0 < 2) return false;

    uint32_t* pixels = nullptr;
    int w = 0, h = 0, stride = 0;
    // Locked only after the checks above; from here on, the code must reach VWIN_UnlockSurface.
    if (!VWIN_LockSurface(hWnd, &pixels, &w, &h, &stride)) return false;
    bool ok = false;
    // Reuses the context while sizes, format and filter stay the same; otherwise the old one is
    // freed and a new one returned.
    m_sws = sws_getCachedContext(m_sws, x1 - x0, y1 - y0, static_cast<AVPixelFormat>(pic->format), w, h,
                                 AV_PIX_FMT_BGR0, bFast ? SWS_FAST_BILINEAR : SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (m_sws && pixels) {
        const uint8_t* src[4] = {};
        int srcStride[4] = {};
        // The crop is made by moving the plane pointers to its origin while keeping the full
        // strides. For planar 4:2:0 at (10, 6), luma starts at row 6, byte 10 and chroma at row 3,
        // byte 5.
        for (int p = 0; p < 4 && pic->data[p]; ++p) {
            bool chroma = p == 1 || p == 2;
            int px = chroma ? x0 >> desc->log2_chroma_w : x0;
            int py = chroma ? y0 >> desc->log2_chroma_h : y0;
            int step = desc->comp[0].step > 0 && p == 0 ? desc->comp[0].step : 1;
            src[p] = pic->data[p] + static_cast<ptrdiff_t>(py) * pic->linesize[p] + px * step;
            srcStride[p] = pic->linesize[p];
        }
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(pixels), nullptr, nullptr, nullptr};
        int dstStride[4] = {stride, 0, 0, 0};
        ok = sws_scale(m_sws, src, srcStride, 0, y1 - y0, dst, dstStride) > 0;
    }
    VWIN_UnlockSurface(hWnd);
    // Presented after the unlock, and only if rows were scaled.
    if (ok) VWIN_PresentSurface(hWnd);
    return ok;
}

}  // namespace lumo
