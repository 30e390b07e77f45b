// Decodes the video of a stream file (any format the stream parser reads) and reads the frame
// number every picture of the emulator carries.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <string>
#include <vector>

#include "record/tests/RecordTestPlatform.h"
#include "Vorta_SimPattern.h"
#include "ZStreamParser.h"

inline std::vector<int32_t> PatternNumbersOfFile(const std::string& path)
{
    std::vector<int32_t> numbers;
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) < 0) return numbers;
    auto receive = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0)
            numbers.push_back(VSIM_PatternRead(frame->data[0], frame->linesize[0], frame->width, frame->height));
    };
    const int h = ZSP_CreateParser(0x100000);
    auto drain = [&] {
        ZSP_FRAME f;
        while (ZSP_GetFrame(h, &f) == 0) {
            if (f.nFrameType != ZSP_FRAME_VIDEO || f.pFrameData == nullptr) continue;
            // The decoder gets the frame without the parser's nHeaderLen leading bytes.
            av_new_packet(pkt, static_cast<int>(f.nFrameLen - f.nHeaderLen));
            std::memcpy(pkt->data, f.pFrameData + f.nHeaderLen, f.nFrameLen - f.nHeaderLen);
            avcodec_send_packet(ctx, pkt);
            av_packet_unref(pkt);
            receive();
        }
    };
    for (size_t off = 0; off < bytes.size(); off += 65536) {
        // The last chunk is shorter: 150000 bytes go in as 65536, 65536 and 18928.
        ZSP_InputData(h, bytes.data() + off, static_cast<uint32_t>(std::min<size_t>(65536, bytes.size() - off)));
        drain();
    }
    ZSP_Flush(h);
    drain();
    ZSP_DestroyParser(h);
    // A null packet starts draining, which releases pictures the decoder still delays.
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return numbers;
}

inline std::vector<int32_t> Range(int32_t from, int32_t to)
{
    std::vector<int32_t> v;
    // Both ends are included: 3 to 5 gives 3, 4, 5.
    for (int32_t i = from; i <= to; ++i) v.push_back(i);
    return v;
}
