#include "PictureCodec.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace lumo {

namespace {

// Converts pic into a new picture of format fmt and the same size.
AVFrame* Convert(const AVFrame* pic, AVPixelFormat fmt)
{
    // The caller owns the returned frame and must free it with av_frame_free; null means failure.
    AVFrame* dst = av_frame_alloc();
    if (!dst) return nullptr;
    // Format and size must be set before av_frame_get_buffer, which works out the planes from
    // them.
    dst->format = fmt;
    dst->width = pic->width;
    dst->height = pic->height;
    SwsContext* sws = sws_getContext(pic->width, pic->height, static_cast<AVPixelFormat>(pic->format), pic->width,
                                     pic->height, fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws || av_frame_get_buffer(dst, 0) < 0) {
        sws_freeContext(sws);
        av_frame_free(&dst);
        return nullptr;
    }
    sws_scale(sws, pic->data, pic->linesize, 0, pic->height, dst->data, dst->linesize);
    sws_freeContext(sws);
    return dst;
}

bool Encode(const AVFrame* pic, AVCodecID id, AVPixelFormat fmt, std::vector<uint8_t>& out, int nQuality = 3)
{
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec || !pic || pic->width <= 0 || pic->height <= 0) return false;
    AVFrame* src = Convert(pic, fmt);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    bool ok = false;
    if (src && ctx && pkt) {
        ctx->width = pic->width;
        ctx->height = pic->height;
        ctx->pix_fmt = fmt;
        ctx->time_base = AVRational{1, 25};
        // Fixed-quality mode: the quantizer is set on both the context and the frame, and a higher
        // nQuality gives a coarser, smaller picture.
        if (id == AV_CODEC_ID_MJPEG) {
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = FF_QP2LAMBDA * nQuality;
            src->quality = ctx->global_quality;
            ctx->color_range = AVCOL_RANGE_JPEG;
        }
        if (avcodec_open2(ctx, codec, nullptr) >= 0 && avcodec_send_frame(ctx, src) >= 0 &&
            avcodec_receive_packet(ctx, pkt) >= 0) {
            out.assign(pkt->data, pkt->data + pkt->size);
            ok = true;
        }
    }
    // Reached on success and failure alike; these free functions accept null, so a partly failed
    // setup needs no special handling.
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    av_frame_free(&src);
    return ok;
}

}  // namespace

bool PictureToI420(const AVFrame* pic, std::vector<uint8_t>& out)
{
    if (!pic || pic->width < 1 || pic->height < 1) return false;
    const int w = pic->width, h = pic->height;
    const AVFrame* src = pic;
    AVFrame* conv = nullptr;
    AVPixelFormat f = static_cast<AVPixelFormat>(pic->format);
    if (f != AV_PIX_FMT_YUV420P && f != AV_PIX_FMT_YUVJ420P) {
        conv = Convert(pic, AV_PIX_FMT_YUV420P);
        if (!conv) return false;
        src = conv;
    }
    out.resize(I420Size(w, h));
    uint8_t* d = out.data();
    for (int p = 0; p < 3; ++p) {
        const int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
        for (int y = 0; y < ph; ++y) {
            std::memcpy(d, src->data[p] + static_cast<ptrdiff_t>(y) * src->linesize[p], pw);
            d += pw;
        }
    }
    if (conv) av_frame_free(&conv);
    return true;
}

bool PictureToBmp(const AVFrame* pic, std::vector<uint8_t>& out)
{
    return Encode(pic, AV_CODEC_ID_BMP, AV_PIX_FMT_BGRA, out);
}

bool PictureToJpeg(const AVFrame* pic, std::vector<uint8_t>& out, size_t nMaxBytes)
{
    // Fine quality first; a busy picture that does not fit the caller's buffer is coded coarser.
    for (int q : {3, 8, 20, 31}) {
        // A failed encode ends the search at once; only an oversized result moves on to the next
        // quality.
        if (!Encode(pic, AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, out, q)) return false;
        if (out.size() <= nMaxBytes) return true;
    }
    // Even the coarsest picture is too large; out still holds it, so the caller must go by the
    // result.
    return false;
}

}  // namespace lumo
