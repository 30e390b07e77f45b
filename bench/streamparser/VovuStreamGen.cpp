#include "VovuStreamGen.h"

#include <zlib.h>

#include <random>

namespace {

void PutLE(std::vector<uint8_t>& b, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

void AppendFrame(std::vector<uint8_t>& out, uint8_t nKind, uint32_t nSeq, uint16_t nTs, bool bCrc,
                 const uint8_t* pPayload, size_t nPayload)
{
    std::vector<uint8_t> ext = {0x81, 0, 8, 25, 0x82, 1, 0, 0};  // H.264 at 25 fps, 1920x1080
    PutLE(ext, 1920, 2);
    PutLE(ext, 1080, 2);
    if (bCrc) {
        ext.push_back(0x88);
        PutLE(ext, crc32(0, pPayload, uInt(nPayload)), 4);
        ext.insert(ext.end(), {0, 0, 2});
    }
    const uint32_t nLen = uint32_t(24 + ext.size() + nPayload + 8);
    const size_t nStart = out.size();
    out.insert(out.end(), {'V', 'O', 'V', 'U', nKind, 0, 0, 0});
    PutLE(out, nSeq, 4);
    PutLE(out, nLen, 4);
    PutLE(out, 0x6B2D1000, 4);
    PutLE(out, nTs, 2);
    out.push_back(uint8_t(ext.size()));
    uint8_t nSum = 0;
    for (size_t i = nStart; i < out.size(); ++i) nSum = uint8_t(nSum + out[i]);
    out.push_back(nSum);
    out.insert(out.end(), ext.begin(), ext.end());
    out.insert(out.end(), pPayload, pPayload + nPayload);
    out.insert(out.end(), {'v', 'o', 'v', 'u'});
    PutLE(out, nLen, 4);
}

}  // namespace

std::vector<uint8_t> MakeVovuStream(const VovuStreamSpec& spec, uint64_t* pFrames)
{
    // A key frame about four times a P frame, as x264 gives at this rate.
    const uint64_t nBytesPerGop = uint64_t(spec.nBitRate) / 8 * spec.nGop / spec.nFps;
    const size_t nP = size_t(nBytesPerGop / (spec.nGop + 3));
    const size_t nKey = nP * 4;
    std::mt19937 rng(1234);
    std::vector<uint8_t> payload(nKey);
    for (auto& b : payload) b = uint8_t(rng());
    payload[0] = payload[1] = payload[2] = 0;
    payload[3] = 1;

    std::vector<uint8_t> out;
    const uint64_t nFrames = uint64_t(spec.nFps) * spec.nSeconds;
    out.reserve(size_t(nFrames * (nP + 64) + nFrames / spec.nGop * nKey));
    for (uint32_t i = 0; i < nFrames; ++i) {
        const bool bKey = i % spec.nGop == 0;
        payload[4] = bKey ? 0x65 : 0x41;
        payload[5] = uint8_t(i);  // frames differ
        AppendFrame(out, bKey ? 0xFD : 0xFC, i, uint16_t(i * 40), spec.bCrc, payload.data(), bKey ? nKey : nP);
    }
    *pFrames = nFrames;
    return out;
}
