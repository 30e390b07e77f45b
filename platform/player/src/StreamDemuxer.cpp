#include "StreamDemuxer.h"

#include <algorithm>
#include <cstring>

#include <ZStreamParser.h>

#include "FrameBoundary.h"

namespace lumo {

namespace {

// The parser's input buffer: as the media path creates it.
constexpr uint32_t kParserBuffer = 0x100000;

bool StartCode(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// Frames of vendor-headed ("IMKH") program streams keep their packaging: the frame data are the packs.
// This takes the payloads of the frame's PES packets (video 0xE0.., audio 0xC0..) out of them; false when
// the data are not packs.
bool PesPayload(const uint8_t* p, size_t n, bool bVideo, std::vector<uint8_t>& out)
{
    if (n < 4 || !StartCode(p) || (p[3] != 0xBA && p[3] < 0xBC)) return false;
    out.clear();
    size_t pos = 0;
    while (pos + 4 <= n) {
        if (!StartCode(p + pos)) {
            ++pos;
            continue;
        }
        uint8_t id = p[pos + 3];
        if (id == 0xBA) {
            // MPEG-2 pack headers are 14 bytes and stuffing; MPEG-1 ones 12.
            bool bMpeg2 = pos + 4 < n && (p[pos + 4] & 0xC0) == 0x40;
            if (pos + (bMpeg2 ? 14 : 12) > n) break;
            pos += bMpeg2 ? 14 + (p[pos + 13] & 7) : 12;
            continue;
        }
        if (id < 0xB9) {
            // A start code inside elementary data that ran on without a PES length: not a packet head.
            ++pos;
            continue;
        }
        if (id == 0xB9 || pos + 6 > n) {
            pos += 4;
            continue;
        }
        size_t len = static_cast<size_t>(p[pos + 4]) << 8 | p[pos + 5];
        size_t end = len ? std::min(n, pos + 6 + len) : n;
        bool bWanted = bVideo ? (id >= 0xE0 && id <= 0xEF) : (id >= 0xC0 && id <= 0xDF);
        if (bWanted && pos + 9 <= end) {
            size_t start = pos + 6;
            if ((p[start] & 0xC0) == 0x80) {
                start = pos + 9 + p[pos + 8];
            } else {
                // MPEG-1 packet header: stuffing, buffer size, then the time stamp fields.
                while (start < end && p[start] == 0xFF) ++start;
                if (start < end && (p[start] & 0xC0) == 0x40) start += 2;
                if (start < end) start += (p[start] & 0xF0) == 0x20 ? 5 : (p[start] & 0xF0) == 0x30 ? 10 : 1;
            }
            if (start < end) out.insert(out.end(), p + start, p + end);
        }
        pos = end;
    }
    return true;
}

}  // namespace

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
    m_nStreamType = 0;
    if (m_hParser > 0 && !m_header.empty()) {
        // The record makes no frame: nothing to take.
        ZSP_InputData(m_hParser, m_header.data(), static_cast<uint32_t>(m_header.size()));
    }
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

bool StreamDemuxer::EndFrame(const uint8_t* pData, size_t nLen, std::deque<MediaFrame>& out)
{
    if (m_hParser <= 0) return false;
    if (m_nStreamType == 0) {
        int64_t type = 0;
        if (ZSP_GetParam(m_hParser, "stream_type", &type) != ZSP_OK) return false;
        m_nStreamType = static_cast<uint32_t>(type);
    }
    if (!HoldsWholePackets(m_nStreamType, pData, nLen)) return false;
    Flush(out);
    return true;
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
        f.nTimeStamp = rec.nTimeStamp;
        for (int i = 0; i < 6; ++i) f.nTime[i] = rec.nTime[i];
        f.nFrameRate = rec.nFrameRate;
        f.nWidth = rec.nWidth;
        f.nHeight = rec.nHeight;
        f.nSampleRate = rec.nSampleRate;
        f.nChannels = rec.nChannels;
        bool bVovu = rec.nStreamType == ZSP_STREAM_VOVU || rec.nStreamType == ZSP_STREAM_VOVU_ENCRYPTED;
        f.nTimeMs = f.IsVideo() ? m_video.Next(rec.nTimeStamp, bVovu, rec.nFrameRate) : m_video.Now();
        f.bAfterLoss = m_bLoss;
        if (f.IsVideo()) m_bLoss = false;
        if (rec.nStreamType == ZSP_STREAM_RTSP &&
            (m_header.size() != rec.nHeaderLen || std::memcmp(m_header.data(), rec.pFrameData, rec.nHeaderLen) != 0))
            m_header.assign(rec.pFrameData, rec.pFrameData + rec.nHeaderLen);
        const uint8_t* pData = rec.pFrameData + rec.nHeaderLen;
        size_t nData = rec.nFrameLen - rec.nHeaderLen;
        if (rec.nVendor != 0 && rec.nStreamType == ZSP_STREAM_MPEG2_PS &&
            PesPayload(pData, nData, f.IsVideo(), m_pes)) {
            pData = m_pes.data();
            nData = m_pes.size();
            if (nData == 0) continue;
        }
        f.nDataLen = static_cast<uint32_t>(nData);
        if (m_bKeepData) f.data.assign(pData, pData + nData);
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

}  // namespace lumo
