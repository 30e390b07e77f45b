#include "VovuStreamGen.h"

#include <zlib.h>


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

std::vector<uint8_t> MakeVovuStream(const std::vector<H264Packet>& clip, int nRepeat, bool bCrc)
{
    std::vector<uint8_t> out;
    uint32_t nSeq = 0;
    for (int r = 0; r < nRepeat; ++r) {
        for (const H264Packet& pkt : clip) {
            AppendFrame(out, pkt.bKey ? 0xFD : 0xFC, nSeq, uint16_t(nSeq * 40), bCrc, pkt.data.data(), pkt.data.size());
            ++nSeq;
        }
    }
    return out;
}
