#include "voice/TalkFrameEncoder.h"

#include <algorithm>
#include <cstring>

#include "voice/G711Encoder.h"

namespace {

// Samples of one AMR-NB frame in storage format at 10.2 kbit/s take 27 bytes; the area leaves room
// for the largest mode.
constexpr size_t kAmrFrameRoom = 64;

size_t EncodePcm(uint8_t nBits, const uint8_t* pBlock, size_t nLen, uint8_t* buf, const TalkFrameSink& sink)
{
    size_t nFrames = 0;
    // A block of 70000 bytes goes out as payloads of 65528 and 4472; the limit is even, so no
    // 16-bit sample is cut in two.
    for (size_t off = 0; off < nLen; off += kTalkPayloadMax) {
        const size_t n = std::min(kTalkPayloadMax, nLen - off);
        WriteTalkFrameHeader(buf, nBits == 8 ? kTalkCodePcm8 : kTalkCodePcm16, n);
        uint8_t* out = buf + kTalkFrameHeaderLen;
        if (nBits == 8) {
            // The sum wraps at 8 bits: 0 becomes 128 and 200 becomes 72.
            for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(pBlock[off + i] + 128);
        } else {
            std::memcpy(out, pBlock + off, n);
        }
        sink(buf, n + kTalkFrameHeaderLen, true);
        ++nFrames;
    }
    return nFrames;
}

size_t EncodeLaw(G711Law law, const uint8_t* pBlock, size_t nLen, uint8_t* buf, const TalkFrameSink& sink)
{
    size_t nFrames = 0;
    const size_t nSamples = nLen / 2;
    // Counts samples, not bytes, as each yields one payload byte: 1280 bytes of PCM give 640
    // samples and one 648-byte frame.
    for (size_t first = 0; first < nSamples; first += kTalkPayloadMax) {
        const size_t n = std::min(kTalkPayloadMax, nSamples - first);
        WriteTalkFrameHeader(buf, law == G711Law::ALaw ? kTalkCodeALaw : kTalkCodeULaw, n);
        EncodeG711(law, pBlock + 2 * first, 2 * n, buf + kTalkFrameHeaderLen);
        sink(buf, n + kTalkFrameHeaderLen, true);
        ++nFrames;
    }
    return nFrames;
}

size_t EncodeAmr(const uint8_t* pBlock, size_t nLen, const AmrEncodeFn& amr, uint8_t* buf, const TalkFrameSink& sink)
{
    size_t nFrames = 0;
    int16_t samples[kAmrFrameSamples];
    uint8_t coded[kAmrFrameRoom];
    // Steps by 320 bytes: a 1000-byte block gives three frames and its last 40 bytes are not
    // encoded.
    for (size_t off = 0; off + 2 * kAmrFrameSamples <= nLen; off += 2 * kAmrFrameSamples) {
        // The block need not be aligned for 16-bit access.
        std::memcpy(samples, pBlock + off, sizeof samples);
        const int n = amr ? amr(samples, coded) : 0;
        // An empty amr, a failed encode or a count beyond the area skips just this frame; the next
        // 160 samples are still tried.
        if (n <= 0 || static_cast<size_t>(n) > sizeof coded) continue;
        WriteTalkFrameHeader(buf, kTalkCodeAmr, static_cast<size_t>(n));
        std::memcpy(buf + kTalkFrameHeaderLen, coded, static_cast<size_t>(n));
        sink(buf, static_cast<size_t>(n) + kTalkFrameHeaderLen, true);
        ++nFrames;
    }
    return nFrames;
}

size_t EncodeRaw(const uint8_t* pBlock, size_t nLen, const TalkFrameSink& sink)
{
    size_t nFrames = 0;
    for (size_t off = 0; off < nLen; off += kTalkFrameMax) {
        sink(pBlock + off, std::min(kTalkFrameMax, nLen - off), false);
        ++nFrames;
    }
    return nFrames;
}

}  // namespace

void WriteTalkFrameHeader(uint8_t* p, uint8_t nCode, size_t nPayloadLen)
{
    p[0] = 0x00;
    p[1] = 0x00;
    p[2] = 0x01;
    p[3] = 0xF0;
    p[4] = nCode;
    p[5] = 2;
    // Two bytes are enough for the length, since kTalkPayloadMax is 65528.
    p[6] = static_cast<uint8_t>(nPayloadLen & 0xFF);
    p[7] = static_cast<uint8_t>((nPayloadLen >> 8) & 0xFF);
}

size_t EncodeTalkBlock(const TalkAudioParams& params, const uint8_t* pBlock, size_t nLen, const AmrEncodeFn& amr,
                       const TalkFrameSink& sink)
{
    if (pBlock == nullptr || nLen == 0) return 0;
    // Each frame overwrites the one before, so a sink must copy what it keeps before it returns,
    // as OnTalkCapture does.
    uint8_t buf[kTalkFrameMax];
    switch (params.nAudioType) {
        case kTalkAudioPcm: return EncodePcm(params.nAudioBit == 8 ? 8 : 16, pBlock, nLen, buf, sink);
        case kTalkAudioALaw: return EncodeLaw(G711Law::ALaw, pBlock, nLen, buf, sink);
        case kTalkAudioULaw: return EncodeLaw(G711Law::ULaw, pBlock, nLen, buf, sink);
        case kTalkAudioAmr: return EncodeAmr(pBlock, nLen, amr, buf, sink);
        default: return EncodeRaw(pBlock, nLen, sink);
    }
}
