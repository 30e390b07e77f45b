/*
 * Builds a container stream in memory with libavformat's muxer and reads such bytes back with its
 * demuxer. MakeMuxedStream declares the streams, writes the header, feeds video and audio through
 * WritePacket in time order, and takes the result from a dynamic buffer after the trailer.
 * DemuxWithLibavformat goes the other way, with ReadMem serving the bytes from a MemReader as
 * custom I/O. Time stamps are computed in 90 kHz ticks throughout.
 */
#include "MuxedStreamGen.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace {

constexpr int kFps = 25;
constexpr int kIoSize = 64 * 1024;

// Read position over a borrowed vector, which must outlive the AVIOContext that points here.
struct MemReader {
    const std::vector<uint8_t>* pBytes;
    size_t nPos;
};

int ReadMem(void* opaque, uint8_t* buf, int size)
{
    auto* r = static_cast<MemReader*>(opaque);
    const size_t n = std::min(size_t(size), r->pBytes->size() - r->nPos);
    // libavformat expects AVERROR_EOF at the end of the data, not a zero count.
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, r->pBytes->data() + r->nPos, n);
    r->nPos += n;
    return int(n);
}

void WritePacket(AVFormatContext* fmt, int nStream, const std::vector<uint8_t>& data, int64_t nPts, bool bKey)
{
    AVPacket* pkt = av_packet_alloc();
    av_new_packet(pkt, int(data.size()));
    std::memcpy(pkt->data, data.data(), data.size());
    pkt->pts = pkt->dts = nPts;
    pkt->stream_index = nStream;
    if (bKey) pkt->flags |= AV_PKT_FLAG_KEY;
    // avformat_write_header may replace a stream's time base, so the ticks are converted to
    // whatever the stream now uses.
    av_packet_rescale_ts(pkt, {1, 90000}, fmt->streams[nStream]->time_base);
    // The interleaving writer takes over the packet's data reference, leaving only the empty
    // packet to be freed below.
    av_interleaved_write_frame(fmt, pkt);
    av_packet_free(&pkt);
}

}  // namespace

std::vector<uint8_t> MakeMuxedStream(const char* szMuxer, const std::vector<H264Packet>& clip, int nRepeat,
                                     const std::vector<std::vector<uint8_t>>& audio)
{
    std::vector<uint8_t> out;
    AVFormatContext* fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, szMuxer, nullptr) < 0) return out;
    AVStream* st = avformat_new_stream(fmt, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_H264;
    st->codecpar->width = 1920;
    st->codecpar->height = 1080;
    st->time_base = {1, 90000};
    if (!audio.empty()) {
        AVStream* as = avformat_new_stream(fmt, nullptr);
        as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        as->codecpar->codec_id = AV_CODEC_ID_MP2;
        as->codecpar->sample_rate = kMp2SampleRate;
        as->codecpar->frame_size = kMp2FrameSamples;
        av_channel_layout_default(&as->codecpar->ch_layout, 2);
        as->time_base = {1, 90000};
    }
    if (avio_open_dyn_buf(&fmt->pb) < 0) {
        avformat_free_context(fmt);
        return out;
    }
    if (avformat_write_header(fmt, nullptr) < 0) {
        uint8_t* pBuf = nullptr;
        // avformat_free_context does not release the dynamic buffer, so it is closed and freed
        // separately first.
        avio_close_dyn_buf(fmt->pb, &pBuf);
        av_free(pBuf);
        fmt->pb = nullptr;
        avformat_free_context(fmt);
        return out;
    }
    // Both streams start at one second; an audio frame goes in ahead of every picture not earlier than it.
    const auto audioPts = [](size_t n) { return int64_t(n) * kMp2FrameSamples * 90000 / kMp2SampleRate + 90000; };
    // Both counters run on across the repeats, so time never jumps back where the clip starts
    // again.
    size_t nAudio = 0;
    int64_t nIndex = 0;
    for (int r = 0; r < nRepeat; ++r) {
        for (const H264Packet& h : clip) {
            const int64_t nPts = nIndex++ * 90000 / kFps + 90000;
            // Pictures are 3600 ticks apart and audio frames 2160. Picture 1 at 93600 is therefore
            // preceded by audio frame 1 at 92160, while frame 2 at 94320 waits for picture 2.
            for (; nAudio < audio.size() && audioPts(nAudio) <= nPts; ++nAudio)
                WritePacket(fmt, 1, audio[nAudio], audioPts(nAudio), true);
            WritePacket(fmt, 0, h.data, nPts, h.bKey);
        }
    }
    // Audio reaching past the last picture is still written, so every frame passed in ends up in
    // the stream.
    for (; nAudio < audio.size(); ++nAudio) WritePacket(fmt, 1, audio[nAudio], audioPts(nAudio), true);
    av_write_trailer(fmt);
    uint8_t* pBuf = nullptr;
    // Closing the buffer hands its memory to the caller, and it must follow the trailer, which may
    // still write output.
    const int nSize = avio_close_dyn_buf(fmt->pb, &pBuf);
    fmt->pb = nullptr;
    out.assign(pBuf, pBuf + nSize);
    av_free(pBuf);
    avformat_free_context(fmt);
    return out;
}

uint64_t DemuxWithLibavformat(const char* szDemuxer, const std::vector<uint8_t>& bytes)
{
    MemReader reader{&bytes, 0};
    auto* pIoBuf = static_cast<uint8_t*>(av_malloc(kIoSize));
    AVIOContext* io = avio_alloc_context(pIoBuf, kIoSize, 0, &reader, &ReadMem, nullptr, nullptr);
    AVFormatContext* fmt = avformat_alloc_context();
    // Setting pb before the open makes libavformat use this reader and leave its disposal to the
    // caller.
    fmt->pb = io;
    uint64_t nPackets = 0;
    if (avformat_open_input(&fmt, nullptr, av_find_input_format(szDemuxer), nullptr) == 0) {
        AVPacket* pkt = av_packet_alloc();
        while (av_read_frame(fmt, pkt) >= 0) {
            ++nPackets;
            av_packet_unref(pkt);
        }
        av_packet_free(&pkt);
        avformat_close_input(&fmt);
    }  // a failed open has freed the context already
    // libavformat may have swapped the I/O buffer for another, so the one now in the context is
    // freed, not pIoBuf; avio_context_free does not free it.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return nPackets;
}
