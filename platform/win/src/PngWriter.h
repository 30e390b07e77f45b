// Encodes 0x00RRGGBB pixels as a PNG file with libavcodec's encoder.
#pragma once

#include <cstdint>

namespace vwin {

// Returns VWIN_OK, VWIN_E_ENCODE or VWIN_E_IO. stride in pixels.
int WritePng(const uint32_t* pixels, int width, int height, int stride, const char* path);

}  // namespace vwin
