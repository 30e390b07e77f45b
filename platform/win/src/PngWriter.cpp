/*
 * Encodes one picture in memory as PNG and then writes it to a file. The pixels are copied into an
 * RGB frame, the encoder turns that frame into one packet, and the packet's bytes are the whole
 * file. Owning pointers free the codec objects on every return path.
 */
#include "PngWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstdio>
#include <memory>

#include "vwin/Windows.h"

namespace vwin {
namespace {

// The libav free functions take the address of a pointer and null it; here that is the deleter's
// own copy, which does no harm.
struct CodecCtxDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

}  // namespace

int WritePng(const uint32_t* pixels, int width, int height, int stride, const char* path)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) return VWIN_E_ENCODE;
    std::unique_ptr<AVCodecContext, CodecCtxDeleter> ctx(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!ctx || !frame || !packet) return VWIN_E_ENCODE;
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_RGB24;
    ctx->time_base = AVRational{1, 25};
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return VWIN_E_ENCODE;

    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    // Needs format and size set first. The library chooses the row length, which may exceed 3 *
    // width, so the copy below steps by linesize.
    if (av_frame_get_buffer(frame.get(), 0) < 0) return VWIN_E_ENCODE;
    // The surface's 0x00RRGGBB words become the encoder's R, G, B bytes.
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = pixels + static_cast<ptrdiff_t>(y) * stride;
        uint8_t* dst = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < width; ++x) {
            // 0x00123456 is stored as 12 34 56.
            dst[3 * x] = static_cast<uint8_t>(src[x] >> 16);
            dst[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
            dst[3 * x + 2] = static_cast<uint8_t>(src[x]);
        }
    }
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_receive_packet(ctx.get(), packet.get()) < 0) {
        return VWIN_E_ENCODE;
    }

    // Opened only once encoding has succeeded, so an encoder failure leaves an existing file as it
    // was.
    std::unique_ptr<FILE, FileCloser> file(fopen(path, "wb"));
    if (!file) return VWIN_E_IO;
    if (fwrite(packet->data, 1, static_cast<size_t>(packet->size), file.get()) != static_cast<size_t>(packet->size)) {
        return VWIN_E_IO;
    }
    // fclose writes out what is still buffered, so its result decides about success. release()
    // keeps the deleter from closing the file a second time.
    return fclose(file.release()) == 0 ? VWIN_OK : VWIN_E_IO;
}

}  // namespace vwin
