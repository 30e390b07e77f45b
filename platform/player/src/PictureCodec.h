// PictureCodec: a decoded picture as I420 bytes, 32-bit BMP or JPEG (encoders of libavcodec).

#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace lumo {

// Planar YUV 4:2:0 without padding at the picture's own size, whatever its format (4:2:2, 4:4:4, 10-bit
// and others are converted); an odd width or height gives chroma planes of (width + 1) / 2 x
// (height + 1) / 2. False on failure.
bool PictureToI420(const AVFrame* pic, std::vector<uint8_t>& out);
inline size_t I420Size(int nWidth, int nHeight)
{
    return static_cast<size_t>(nWidth) * nHeight + 2 * static_cast<size_t>((nWidth + 1) / 2) * ((nHeight + 1) / 2);
}
// A 32-bit BMP file (54-byte header, then width * height * 4 bytes).
bool PictureToBmp(const AVFrame* pic, std::vector<uint8_t>& out);
// A baseline JPEG file of at most nMaxBytes: the finest quality that fits.
bool PictureToJpeg(const AVFrame* pic, std::vector<uint8_t>& out, size_t nMaxBytes);

}  // namespace lumo
