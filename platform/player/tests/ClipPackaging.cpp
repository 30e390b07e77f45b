// Clip packaging: VOVU frames, containers written by libavformat, and vendor-headed program streams.

#include "TestClip.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

namespace lumotest {

// Packs payload bytes into one VOVU frame: a 24-byte header, the extensions, the payload and an
// 8-byte trailer. The container writers below take such frames apart again by the same offsets, so
// a change to this layout must be repeated in each of them. They write the video payloads into
// memory as a libavformat container, as interleaved RTP or as a program stream, while Concat joins
// the whole frames untouched.
std::vector<uint8_t> Vovu(uint8_t kind, uint32_t seq, uint16_t ts, const std::vector<uint8_t>& ext,
                          const uint8_t* payload, size_t len, uint8_t subKind)
{
    // The total covers header and trailer too: 8 extension bytes and 100 payload bytes give 24 + 8
    // + 100 + 8 = 140.
    uint32_t total = static_cast<uint32_t>(24 + ext.size() + len + 8);
    std::vector<uint8_t> v(total, 0);
    std::memcpy(v.data(), "VOVU", 4);
    v[4] = kind;
    v[5] = subKind;
    auto put32 = [&](size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
    };
    put32(8, seq);
    put32(12, total);
    // 2026-12-22 10:00:<seq/25>
    uint32_t sec = (seq / 25) % 60;
    // Seconds take bits 0 to 5, minutes start at bit 6, hours at 12, the day at 17, the month at
    // 22 and the year, less 2000, at 26. Sequence number 75 gives second 3.
    put32(16, sec | 0u << 6 | 10u << 12 | 22u << 17 | 12u << 22 | 26u << 26);
    v[20] = static_cast<uint8_t>(ts);
    v[21] = static_cast<uint8_t>(ts >> 8);
    // One byte holds the extension size, so ext may have at most 255 bytes; readers find the
    // payload at 24 plus this value.
    v[22] = static_cast<uint8_t>(ext.size());
    uint8_t sum = 0;
    // The checksum is the sum of bytes 0 to 22 modulo 256, so it has to come after every other
    // header field is set.
    for (int i = 0; i < 23; ++i) sum = static_cast<uint8_t>(sum + v[i]);
    v[23] = sum;
    if (!ext.empty()) std::memcpy(v.data() + 24, ext.data(), ext.size());
    if (len) std::memcpy(v.data() + 24 + ext.size(), payload, len);
    std::memcpy(v.data() + total - 8, "vovu", 4);
    // The trailer repeats the length stored at offset 12; in a 140-byte frame the end mark is at
    // 132 and this copy at 136.
    put32(total - 4, total);
    return v;
}

namespace {

// Returning the full size tells libavformat that the whole block was written.
int CollectPacket(void* opaque, uint8_t* buf, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(opaque);
    out->insert(out->end(), buf, buf + size);
    return size;
}

}  // namespace

// Returns an empty vector when the format is unknown to libavformat or its header cannot be
// written.
std::vector<uint8_t> Mux(const std::vector<ClipFrame>& clip, const char* szFormat)
{
    std::vector<uint8_t> out;
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, szFormat, nullptr) < 0) return out;
    AVStream* st = avformat_new_stream(oc, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_H264;
    st->codecpar->width = kClipWidth;
    st->codecpar->height = kClipHeight;
    st->time_base = AVRational{1, 90000};
    const int kIoSize = 4096;
    uint8_t* io = static_cast<uint8_t*>(av_malloc(kIoSize));
    // No seek callback is given, so the muxer sees an output that it cannot go back into and
    // patch.
    oc->pb = avio_alloc_context(io, kIoSize, 1, &out, nullptr, &CollectPacket, nullptr);
    if (avformat_write_header(oc, nullptr) >= 0) {
        AVPacket* pkt = av_packet_alloc();
        for (const ClipFrame& c : clip) {
            if (!c.bVideo) continue;
            // The VOVU frame's payload: after the 24-byte header and the extensions, before the trailer.
            size_t start = 24 + c.vovu[22];
            // The packet only borrows the clip's bytes and holds no buffer reference, so freeing
            // it leaves them alone.
            pkt->data = const_cast<uint8_t*>(c.vovu.data() + start);
            pkt->size = static_cast<int>(c.vovu.size() - start - 8);
            pkt->stream_index = 0;
            // The time base is read from the stream because writing the header may change it. At
            // 1/90000, frame 2 gets 2 * 3600 + 90000 = 97200.
            pkt->pts = pkt->dts = av_rescale_q(c.nNumber, AVRational{1, 25}, st->time_base) + 90000;
            pkt->flags = c.bKey ? AV_PKT_FLAG_KEY : 0;
            av_write_frame(oc, pkt);
        }
        av_packet_free(&pkt);
        av_write_trailer(oc);
    }
    avio_flush(oc->pb);
    // The buffer is freed through the context, since libavformat may have replaced the one
    // allocated above, and before the context, which does not free it.
    av_freep(&oc->pb->buffer);
    avio_context_free(&oc->pb);
    avformat_free_context(oc);
    return out;
}

namespace {

// Every RTP packet the muxer writes arrives in one call (its buffer is larger than a packet, and it
// flushes after each): framed as an interleaved packet on channel 0.
int CollectRtpPacket(void* opaque, uint8_t* buf, int size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(opaque);
    // The length is big-endian: a packet of 1200 bytes gets 0x04 0xB0.
    const uint8_t head[4] = {'$', 0, uint8_t(size >> 8), uint8_t(size)};
    out->insert(out->end(), head, head + 4);
    out->insert(out->end(), buf, buf + size);
    return size;
}

}  // namespace

std::vector<uint8_t> RtspPackaging(const std::vector<ClipFrame>& clip)
{
    std::vector<uint8_t> packets, out;
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "rtp", nullptr) < 0) return out;
    AVStream* st = avformat_new_stream(oc, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_H264;
    st->codecpar->width = kClipWidth;
    st->codecpar->height = kClipHeight;
    st->time_base = AVRational{1, 90000};
    // Keeps RTP packets well below the 4096-byte I/O buffer, which the one-call-per-packet framing
    // depends on.
    oc->packet_size = 1200;
    const int kIoSize = 4096;
    uint8_t* io = static_cast<uint8_t*>(av_malloc(kIoSize));
    oc->pb = avio_alloc_context(io, kIoSize, 1, &packets, nullptr, &CollectRtpPacket, nullptr);
    char sdp[4096] = {0};
    if (avformat_write_header(oc, nullptr) >= 0 && av_sdp_create(&oc, 1, sdp, sizeof sdp) == 0) {
        AVPacket* pkt = av_packet_alloc();
        for (const ClipFrame& c : clip) {
            if (!c.bVideo) continue;
            size_t start = 24 + c.vovu[22];
            pkt->data = const_cast<uint8_t*>(c.vovu.data() + start);
            pkt->size = static_cast<int>(c.vovu.size() - start - 8);
            pkt->stream_index = 0;
            pkt->pts = pkt->dts = av_rescale_q(c.nNumber, AVRational{1, 25}, st->time_base);
            pkt->flags = c.bKey ? AV_PKT_FLAG_KEY : 0;
            av_write_frame(oc, pkt);
        }
        av_packet_free(&pkt);
        av_write_trailer(oc);
        // Must precede the copy of packets into out, or bytes still buffered would be missing.
        avio_flush(oc->pb);
        const size_t n = std::strlen(sdp);
        // The session description goes first, with 0xFF in place of a channel number to set it
        // apart from the media packets on channel 0.
        const uint8_t head[4] = {'$', 0xFF, uint8_t(n >> 8), uint8_t(n)};
        out.assign(head, head + 4);
        out.insert(out.end(), sdp, sdp + n);
        out.insert(out.end(), packets.begin(), packets.end());
    }
    av_freep(&oc->pb->buffer);
    avio_context_free(&oc->pb);
    avformat_free_context(oc);
    return out;
}

std::vector<uint8_t> ImkhHeader()
{
    // Only the first 22 bytes are listed; the language fills the other 18 with zeros.
    static const uint8_t h[40] = {'I', 'M',  'K',  'H', 1,    1,    0,    0, 2, 0,    1,
                                  0,   0x21, 0x72, 1,   0x10, 0x80, 0x3E, 0, 0, 0x80, 0x3E};
    return std::vector<uint8_t>(h, h + sizeof(h));
}

std::vector<uint8_t> VendorPs(const std::vector<ClipFrame>& clip)
{
    std::vector<uint8_t> out = ImkhHeader();
    for (const ClipFrame& c : clip) {
        if (!c.bVideo) continue;
        // This value serves as both clock reference and presentation time: frame 2 gives 97200.
        uint64_t t = 90000 + c.nNumber * 3600ull;  // 90 kHz
        // Pack header: system clock reference t, mux rate, no stuffing.
        const uint8_t pack[14] = {0,
                                  0,
                                  1,
                                  0xBA,
                                  static_cast<uint8_t>(0x44 | ((t >> 27) & 0x38) | ((t >> 28) & 0x03)),
                                  static_cast<uint8_t>(t >> 20),
                                  static_cast<uint8_t>(0x04 | ((t >> 12) & 0xF8) | ((t >> 13) & 0x03)),
                                  static_cast<uint8_t>(t >> 5),
                                  static_cast<uint8_t>(0x04 | ((t << 3) & 0xF8)),
                                  0x01,
                                  0x01,
                                  0x89,
                                  0xC3,
                                  0xF8};
        out.insert(out.end(), pack, pack + sizeof(pack));
        size_t start = 24 + c.vovu[22];
        const uint8_t* es = c.vovu.data() + start;
        size_t left = c.vovu.size() - start - 8;
        bool first = true;
        while (left > 0) {
            // The PES length field has 16 bits, so large pictures are split: 150000 bytes become
            // 60000, 60000 and 30000, with lengths 60008, 60003 and 30003.
            size_t n = std::min<size_t>(left, 60000);
            size_t hdr = first ? 5 : 0;  // the first PES of a picture carries its time stamp
            size_t len = 3 + hdr + n;
            const uint8_t head[9] = {0,
                                     0,
                                     1,
                                     0xE0,
                                     static_cast<uint8_t>(len >> 8),
                                     static_cast<uint8_t>(len),
                                     0x80,
                                     static_cast<uint8_t>(first ? 0x80 : 0),
                                     static_cast<uint8_t>(hdr)};
            out.insert(out.end(), head, head + sizeof(head));
            if (first) {
                // The 33-bit stamp is split into 3, 15 and 15 bits, each part followed by a marker
                // bit of 1. For 90000 the bytes are 21 00 05 BF 21 in hex.
                const uint8_t pts[5] = {static_cast<uint8_t>(0x21 | ((t >> 29) & 0x0E)), static_cast<uint8_t>(t >> 22),
                                        static_cast<uint8_t>(((t >> 14) & 0xFE) | 1), static_cast<uint8_t>(t >> 7),
                                        static_cast<uint8_t>(((t << 1) & 0xFE) | 1)};
                out.insert(out.end(), pts, pts + sizeof(pts));
            }
            out.insert(out.end(), es, es + n);
            es += n;
            left -= n;
            first = false;
        }
    }
    return out;
}

// Unlike the writers above, this keeps frames that are not video.
std::vector<uint8_t> Concat(const std::vector<ClipFrame>& clip)
{
    std::vector<uint8_t> all;
    for (const ClipFrame& c : clip) all.insert(all.end(), c.vovu.begin(), c.vovu.end());
    return all;
}

}  // namespace lumotest
