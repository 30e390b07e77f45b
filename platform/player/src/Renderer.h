// Renderer: draws decoded pictures into windows of the Windows layer, scaled with libswscale, after the
// colour adjustment of the player.

#pragma once

#include <cstdint>
#include <vector>

#include <LumoPlayer.h>

extern "C" {
#include <libavutil/frame.h>
struct SwsContext;
}

namespace lumo {

struct ColorParams {
    int32_t nBrightness = 64;
    int32_t nContrast = 64;
    int32_t nSaturation = 64;
    int32_t nHue = 64;
    bool IsNeutral() const { return nBrightness == 64 && nContrast == 64 && nSaturation == 64 && nHue == 64; }
};

// Applies the colour parameters to a copy of an I420 picture; null when pic is not planar 4:2:0.
AVFrame* AdjustColor(const AVFrame* pic, const ColorParams& c);

class Renderer {
public:
    Renderer() = default;
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Scales pic (or its sub-rectangle pCrop, clipped to the picture) into the whole surface of hWnd
    // and counts a repaint. bFast picks the fast filter. false when the window is gone or the crop is
    // empty.
    bool Render(HWND hWnd, const AVFrame* pic, const LUMORECT* pCrop, bool bFast);

private:
    SwsContext* m_sws = nullptr;
};

}  // namespace lumo
