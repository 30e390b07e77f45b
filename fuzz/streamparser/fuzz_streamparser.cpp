// Fuzzes one stream type through the C interface.
//
// Input layout: byte 0 picks the input block size; for RTP bytes 1..4 give encode type, payload
// type, audio sample rate code and the discard flag and the rest is packets, each behind a
// 16-bit big-endian length; for encrypted VOVU bytes 1..16 are the key. Every byte behind every
// record's pointers is read, so a pointer outside live memory is caught.
#include "ZStreamParser.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr size_t kBlockSizes[8] = {1, 3, 17, 188, 1000, 4096, 65536, 1 << 20};

volatile uint8_t g_sink;

void TakeFrames(int h)
{
    ZSP_FRAME rec;
    while (ZSP_GetFrame(h, &rec) == ZSP_OK) {
        uint8_t x = 0;
        for (uint32_t i = 0; rec.pFrameData && i < rec.nFrameLen; ++i) x ^= rec.pFrameData[i];
        for (uint32_t i = 0; rec.pStreamData && i < rec.nStreamLen; ++i) x ^= rec.pStreamData[i];
        g_sink = x;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int h = ZSP_CreateParserEx(0x100000, ZSP_FUZZ_STREAM_TYPE);
    if (h == 0) return 0;
    const size_t nBlock = kBlockSizes[data[0] % 8];
    size_t nPos = 1;
    if (ZSP_FUZZ_STREAM_TYPE == ZSP_STREAM_RTP) {
        if (size < 5) {
            ZSP_DestroyParser(h);
            return 0;
        }
        static const int64_t kRates[4] = {0, 8000, 16000, 44100};
        ZSP_SetParam(h, "rtp_encode_type", data[1]);
        ZSP_SetParam(h, "rtp_payload_type", data[2] & 0x7F);
        ZSP_SetParam(h, "rtp_audio_sample", kRates[data[3] % 4]);
        ZSP_SetParam(h, "rtp_discard_flag", data[4] & 1);
        nPos = 5;
        while (nPos + 2 <= size) {
            size_t n = (size_t(data[nPos]) << 8) | data[nPos + 1];
            nPos += 2;
            if (n > size - nPos) n = size - nPos;
            ZSP_InputData(h, data + nPos, uint32_t(n));
            TakeFrames(h);
            nPos += n;
        }
    } else {
        if (ZSP_FUZZ_STREAM_TYPE == ZSP_STREAM_VOVU_ENCRYPTED && size >= 17) {
            ZSP_SetDecryptKey(h, ZSP_KEY_AES, data + 1, 16);
            nPos = 17;
        }
        while (nPos < size) {
            const size_t n = size - nPos < nBlock ? size - nPos : nBlock;
            ZSP_InputData(h, data + nPos, uint32_t(n));
            TakeFrames(h);
            nPos += n;
        }
    }
    ZSP_Flush(h);
    TakeFrames(h);
    ZSP_DestroyParser(h);
    return 0;
}
