#include "StreamDemuxer.h"

#include <ZStreamParser.h>

namespace lumo {

namespace {
// The parser's input buffer: as the media path creates it.
constexpr uint32_t kParserBuffer = 0x100000;
}

StreamDemuxer::StreamDemuxer() : m_hParser(ZSP_CreateParser(kParserBuffer)) {}

StreamDemuxer::~StreamDemuxer()
{
    if (m_hParser > 0) ZSP_DestroyParser(m_hParser);
}

void StreamDemuxer::Reset()
{
    if (m_hParser > 0) ZSP_DestroyParser(m_hParser);
    m_hParser = ZSP_CreateParser(kParserBuffer);
    m_video.Reset();
    m_bLoss = false;
}

bool StreamDemuxer::Input(const uint8_t* pData, size_t nLen, std::deque<MediaFrame>& out, uint64_t nBase)
{
    if (m_hParser <= 0 || !pData || nLen == 0) return false;
    bool ok = true;
    // The parser takes 32-bit lengths; larger blocks go in pieces.
    while (nLen > 0) {
        uint32_t n = nLen > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(nLen);
        if (ZSP_InputData(m_hParser, pData, n) != ZSP_OK) ok = false;
        Drain(out, pData, n, nBase);
        pData += n;
        nLen -= n;
        nBase += n;
    }
    return ok;
}

void StreamDemuxer::Flush(std::deque<MediaFrame>& out)
{
    if (m_hParser <= 0) return;
    ZSP_Flush(m_hParser);
    Drain(out, nullptr, 0, 0);
}

void StreamDemuxer::Drain(std::deque<MediaFrame>& out, const uint8_t* pBlock, size_t nLen, uint64_t nBase)
{
    ZSP_FRAME rec;
    while (ZSP_GetFrame(m_hParser, &rec) == ZSP_OK) {
        if (rec.nFrameState == ZSP_STATE_FRAMES_LOST) {
            m_bLoss = true;
            continue;
        }
        if (rec.nFrameType == ZSP_FRAME_NONE || !rec.pFrameData || rec.nFrameLen <= rec.nHeaderLen) continue;
        MediaFrame f;
        f.nType = rec.nFrameType;
        f.nSubType = rec.nFrameSubType;
        f.nEncode = rec.nEncodeType;
        f.nStreamType = rec.nStreamType;
        f.nTimeStamp = rec.nTimeStamp;
        for (int i = 0; i < 6; ++i) f.nTime[i] = rec.nTime[i];
        f.nFrameRate = rec.nFrameRate;
        f.nWidth = rec.nWidth;
        f.nHeight = rec.nHeight;
        f.nSampleRate = rec.nSampleRate;
        f.nChannels = rec.nChannels;
        f.nBits = rec.nBitsPerSample;
        bool bVovu = rec.nStreamType == ZSP_STREAM_VOVU || rec.nStreamType == ZSP_STREAM_VOVU_ENCRYPTED;
        f.nTimeMs = f.IsVideo() ? m_video.Next(rec.nTimeStamp, bVovu, rec.nFrameRate) : m_video.Now();
        f.bAfterLoss = m_bLoss;
        if (f.IsVideo()) m_bLoss = false;
        f.nDataLen = rec.nFrameLen - rec.nHeaderLen;
        if (m_bKeepData) f.data.assign(rec.pFrameData + rec.nHeaderLen, rec.pFrameData + rec.nFrameLen);
        // Where the frame began in the file: exact when it lies in this block; a frame pieced together
        // from the parser's carry began before the block.
        if (pBlock && rec.pStreamData >= pBlock && rec.pStreamData < pBlock + nLen) {
            f.nStreamPos = nBase + static_cast<uint64_t>(rec.pStreamData - pBlock);
        } else {
            f.nStreamPos = nBase > rec.nStreamLen ? nBase - rec.nStreamLen : 0;
        }
        if (m_bKeepStream && rec.pStreamData && rec.nStreamLen) {
            f.stream.assign(rec.pStreamData, rec.pStreamData + rec.nStreamLen);
        }
        out.push_back(std::move(f));
    }
}

} // namespace lumo
