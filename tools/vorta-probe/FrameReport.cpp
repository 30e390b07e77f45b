#include "FrameReport.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>

namespace {

uint32_t Crc(const uint8_t* p, uint32_t n)
{
    return p ? uint32_t(crc32(0, p, n)) : 0;
}

const char* TypeName(uint32_t nType)
{
    switch (nType) {
        case ZSP_FRAME_VIDEO: return "video";
        case ZSP_FRAME_AUDIO: return "audio";
        case ZSP_FRAME_DATA: return "data";
        default: return "none";
    }
}

}  // namespace

void CFrameReport::AddFrame(const ZSP_FRAME& r)
{
    if (m_bJson) {
        std::printf("{\"type\":%u,\"subtype\":%u,\"encode\":%u,\"stream\":%u,\"frame_len\":%u,\"stream_len\":%u,"
                    "\"ts\":%u,\"seq\":%u,\"rate\":%u,\"width\":%u,\"height\":%u,\"scan\":%u,\"state\":%u,"
                    "\"vendor\":%u,\"header_len\":%u,\"time\":[%u,%u,%u,%u,%u,%u,%u]",
                    r.nFrameType, r.nFrameSubType, r.nEncodeType, r.nStreamType, r.nFrameLen, r.nStreamLen,
                    r.nTimeStamp, r.nSequence, r.nFrameRate, r.nWidth, r.nHeight, r.nScan, r.nFrameState,
                    unsigned(r.nVendor), unsigned(r.nHeaderLen), r.nTime[0], r.nTime[1], r.nTime[2], r.nTime[3],
                    r.nTime[4], r.nTime[5], r.nTime[6]);
        if (m_bHash)
            std::printf(",\"frame_crc\":%u,\"stream_crc\":%u", Crc(r.pFrameData, r.nFrameLen),
                        Crc(r.pStreamData, r.nStreamLen));
        std::printf("}\n");
    }
    const bool bGoodVideo = r.nFrameType == ZSP_FRAME_VIDEO && r.nFrameState == ZSP_STATE_GOOD;
    if (m_pVideoOut && bGoodVideo && r.pFrameData && r.nFrameLen > 0 &&
        std::fwrite(r.pFrameData, 1, r.nFrameLen, m_pVideoOut) != r.nFrameLen)
        m_bVideoWriteFailed = true;

    ++m_framesByType[r.nFrameType];
    ++m_framesByState[r.nFrameState];
    if (r.nFrameState != ZSP_STATE_GOOD) return;
    if (r.nFrameType != ZSP_FRAME_NONE) m_codecs.insert({r.nFrameType, r.nEncodeType});
    if (bGoodVideo) {
        if (r.nWidth || r.nHeight) m_sizes.insert({r.nWidth, r.nHeight});
        if (r.nFrameRate) m_rates.insert(r.nFrameRate);
        // VOVU time stamps are 16-bit milliseconds and wrap.
        const bool bVovu = r.nStreamType == ZSP_STREAM_VOVU || r.nStreamType == ZSP_STREAM_VOVU_ENCRYPTED;
        if (bVovu && m_bHaveVideoTs && r.nTimeStamp < m_nLastVideoTs && m_nLastVideoTs - r.nTimeStamp > 0x8000)
            m_nWrap += 0x10000;
        const uint64_t nTs = m_nWrap + r.nTimeStamp;
        m_nMinTs = m_bHaveVideoTs ? std::min(m_nMinTs, nTs) : nTs;
        m_nMaxTs = m_bHaveVideoTs ? std::max(m_nMaxTs, nTs) : nTs;
        m_bHaveVideoTs = true;
        m_nLastVideoTs = r.nTimeStamp;
    }
}

void CFrameReport::AddInputResult(int nResult)
{
    ++m_nInputs;
    if (nResult != ZSP_OK) ++m_inputErrors[nResult];
}

void CFrameReport::PrintSummary(std::FILE* f, int64_t nStreamType, int64_t nRejected) const
{
    std::fprintf(f, "stream type: %" PRId64 "\n", nStreamType);
    std::fprintf(f, "inputs: %" PRIu64 "\n", m_nInputs);
    uint64_t nTotal = 0;
    for (const auto& [t, n] : m_framesByType) nTotal += n;
    std::fprintf(f, "frame records: %" PRIu64 "\n", nTotal);
    for (const auto& [t, n] : m_framesByType) std::fprintf(f, "  %s: %" PRIu64 "\n", TypeName(t), n);
    for (const auto& [type, enc] : m_codecs) std::fprintf(f, "codec: %s encode type %u\n", TypeName(type), enc);
    for (const auto& [w, h] : m_sizes) std::fprintf(f, "picture size: %ux%u\n", w, h);
    for (uint32_t r : m_rates) std::fprintf(f, "frame rate: %u\n", r);
    std::fprintf(f, "duration: %.3f s\n", double(m_nMaxTs - m_nMinTs) / 1000.0);
    uint64_t nLost = 0;
    for (const auto& [s, n] : m_framesByState)
        if (s == ZSP_STATE_FRAMES_LOST) nLost = n;
    std::fprintf(f, "errors: %" PRId64 " rejected candidates, %" PRIu64 " frames-lost records",
                 nRejected < 0 ? 0 : nRejected, nLost);
    for (const auto& [code, n] : m_inputErrors) std::fprintf(f, ", %" PRIu64 " inputs with result %d", n, code);
    std::fprintf(f, "\n");
}
