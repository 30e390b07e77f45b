// PictureCodec: a decoded picture as I420 bytes, 32-bit BMP or JPEG (encoders of libavcodec).

#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace lumo {

// Planar YUV 4:2:0 without padding (width and height rounded down to even); false on failure.
bool PictureToI420(const AVFrame* pic, std::vector<uint8_t>& out);
// A 32-bit BMP file (54-byte header, then width * height * 4 bytes).
bool PictureToBmp(const AVFrame* pic, std::vector<uint8_t>& out);
// A baseline JPEG file of at most nMaxBytes: the finest quality that fits.
bool PictureToJpeg(const AVFrame* pic, std::vector<uint8_t>& out, size_t nMaxBytes);

}  // namespace lumo
