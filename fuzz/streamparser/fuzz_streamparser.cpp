// Fuzzes one stream type through the C interface.
//
// Input layout: byte 0 picks the input block size; for RTP bytes 1..4 give encode type, payload
// type, audio sample rate code and the discard flag and the rest is packets, each behind a
// 16-bit big-endian length; for encrypted VOVU bytes 1..16 are the key. The RTSP packaging is
// fed like the other formats (its records' stream data are the input bytes). Every byte behind every
// record's pointers is read, so a pointer outside live memory is caught.
//
// The byte account is checked after the flush (abort when it fails): the records' stream data
// are runs of the input in order, and with "bytes_skipped" they make up the whole input. RTP,
// whose records hold reassembled payloads, gives no account; decrypted VOVU stream data are the
// parser's copies, so only their lengths are checked.
#include "ZStreamParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBlockSizes[8] = {1, 3, 17, 188, 1000, 4096, 65536, 1 << 20};

volatile uint8_t g_sink;

// Walks the input as the records' stream data come out.
struct Account {
    const uint8_t* pInput;
    size_t nInput;
    size_t nPos = 0;       // where the next record's stream data may begin
    uint64_t nGaps = 0;    // input bytes between and before records
    uint64_t nStream = 0;  // stream data bytes
    bool bOrder;           // stream data must be input bytes

    void Take(const ZSP_FRAME& rec)
    {
        nStream += rec.nStreamLen;
        if (!bOrder || rec.nStreamLen == 0) return;
        const uint8_t* from = pInput + nPos;
        const size_t rest = nInput - nPos;
        const void* at = rec.nStreamLen <= rest && std::memcmp(from, rec.pStreamData, rec.nStreamLen) == 0
                             ? from
                             : memmem(from, rest, rec.pStreamData, rec.nStreamLen);
        if (!at) Fail("a record's stream data are not the input bytes behind the previous record's");
        const size_t off = size_t(static_cast<const uint8_t*>(at) - pInput);
        nGaps += off - nPos;
        nPos = off + rec.nStreamLen;
    }

    [[noreturn]] static void Fail(const char* what)
    {
        std::fprintf(stderr, "byte account: %s\n", what);
        std::abort();
    }

    void Check(int h) const
    {
        int64_t skipped = 0;
        if (ZSP_GetParam(h, "bytes_skipped", &skipped) != ZSP_OK) return;
        if (nStream + uint64_t(skipped) != nInput) {
            std::fprintf(stderr, "byte account: %llu stream data bytes + %lld skipped != %zu input\n",
                         (unsigned long long)nStream, (long long)skipped, nInput);
            std::abort();
        }
        if (bOrder && nGaps + (nInput - nPos) != uint64_t(skipped))
            Fail("the bytes left out of the stream data are not the ones counted as skipped");
    }
};

void TakeFrames(int h, Account& account)
{
    ZSP_FRAME rec;
    while (ZSP_GetFrame(h, &rec) == ZSP_OK) {
        uint8_t x = 0;
        for (uint32_t i = 0; rec.pFrameData && i < rec.nFrameLen; ++i) x ^= rec.pFrameData[i];
        for (uint32_t i = 0; rec.pStreamData && i < rec.nStreamLen; ++i) x ^= rec.pStreamData[i];
        g_sink = x;
        account.Take(rec);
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
        Account none{data, 0, 0, 0, 0, false};
        while (nPos + 2 <= size) {
            size_t n = (size_t(data[nPos]) << 8) | data[nPos + 1];
            nPos += 2;
            if (n > size - nPos) n = size - nPos;
            ZSP_InputData(h, data + nPos, uint32_t(n));
            TakeFrames(h, none);
            nPos += n;
        }
        ZSP_Flush(h);
        TakeFrames(h, none);
    } else {
        if (ZSP_FUZZ_STREAM_TYPE == ZSP_STREAM_VOVU_ENCRYPTED && size >= 17) {
            ZSP_SetDecryptKey(h, ZSP_KEY_AES, data + 1, 16);
            nPos = 17;
        }
        Account account{data + nPos, size - nPos, 0, 0, 0, ZSP_FUZZ_STREAM_TYPE != ZSP_STREAM_VOVU_ENCRYPTED};
        while (nPos < size) {
            const size_t n = size - nPos < nBlock ? size - nPos : nBlock;
            ZSP_InputData(h, data + nPos, uint32_t(n));
            TakeFrames(h, account);
            nPos += n;
        }
        ZSP_Flush(h);
        TakeFrames(h, account);
        account.Check(h);
    }
    ZSP_DestroyParser(h);
    return 0;
}
