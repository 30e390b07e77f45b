/*
 * Runs a stream through a fresh parser in blocks of a chosen size and compares results by value.
 * Records are drained after each block and again after the flush. Each is deep-copied, so the
 * results outlive both block and handle.
 */
#include "ParserHarness.h"

#include <algorithm>
#include <cstring>

namespace Zentro::StreamParser::Test {

bool TakenFrame::operator==(const TakenFrame& o) const
{
    // Bytewise comparison works because TakeAll has nulled the record's pointers.
    return std::memcmp(&rec, &o.rec, sizeof rec) == 0 && frameData == o.frameData && streamData == o.streamData &&
           esData == o.esData;
}

std::vector<TakenFrame> TakeAll(int h)
{
    std::vector<TakenFrame> out;
    ZSP_FRAME rec;
    while (ZSP_GetFrame(h, &rec) == ZSP_OK) {
        TakenFrame t;
        // Copy before the pointers are nulled below; a null pointer leaves the vector empty.
        if (rec.pFrameData) t.frameData.assign(rec.pFrameData, rec.pFrameData + rec.nFrameLen);
        if (rec.pStreamData) t.streamData.assign(rec.pStreamData, rec.pStreamData + rec.nStreamLen);
        if (rec.pEsData) t.esData.assign(rec.pEsData, rec.pEsData + rec.nEsLen);
        // Pointers differ between runs; what they point at is compared instead.
        rec.pFrameData = rec.pStreamData = rec.pEsData = rec.pExt99 = rec.pPriv9C = rec.pPrivB0 = nullptr;
        t.rec = rec;
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<TakenFrame> ParseInChunks(const Bytes& stream, size_t nChunk, uint32_t nStreamType,
                                      std::vector<int>* pResults)
{
    const int h = ZSP_CreateParserEx(0x100000, nStreamType);
    std::vector<TakenFrame> out;
    if (h == 0) return out;
    // 10 bytes with nChunk 4 give blocks of 4, 4 and 2; nChunk 0 would never advance.
    for (size_t nPos = 0; nPos < stream.size(); nPos += nChunk) {
        const size_t n = std::min(nChunk, stream.size() - nPos);
        // Each block in memory of its own, as a network receive gives it.
        const Bytes block(stream.begin() + long(nPos), stream.begin() + long(nPos + n));
        const int r = ZSP_InputData(h, block.data(), uint32_t(block.size()));
        if (pResults) pResults->push_back(r);
        // Drain inside the loop: records may point into `block`, which dies with this pass.
        for (auto& t : TakeAll(h)) out.push_back(std::move(t));
    }
    ZSP_Flush(h);
    for (auto& t : TakeAll(h)) out.push_back(std::move(t));
    ZSP_DestroyParser(h);
    return out;
}

}  // namespace Zentro::StreamParser::Test
