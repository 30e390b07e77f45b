/*
 * Turns the parser's frame records and return codes into a report. Each record passes through
 * AddFrame, which can print it as a JSON line, can append its video to an output file and folds it
 * into running counts and sets. AddInputResult and AddFlushResult gather the codes of the parser
 * calls beside them. PrintSummary reads all of this without changing it, so it belongs after the
 * last record and the flush result. The small functions at the top put codes into words for the
 * summary.
 */
#include "FrameReport.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>

namespace {

// A record without data (null pointer or length 0) gives 0, which is also zlib's starting value.
uint32_t Crc(const uint8_t* p, uint32_t n)
{
    return p ? uint32_t(crc32(0, p, n)) : 0;
}

// A type outside the three named ones prints as "none" too, so a summary can hold more than one
// such line.
const char* TypeName(uint32_t nType)
{
    switch (nType) {
        case ZSP_FRAME_VIDEO: return "video";
        case ZSP_FRAME_AUDIO: return "audio";
        case ZSP_FRAME_DATA: return "data";
        default: return "none";
    }
}

// Names of the codecs the parser tells apart; null for a code it only passes on. Video and audio
// codes overlap in the own format's numbering, so the frame type chooses the table.
const char* CodecName(uint32_t nType, uint32_t nEncode)
{
    if (nType == ZSP_FRAME_VIDEO) {
        switch (nEncode) {
            case ZSP_ENC_MPEG4: return "MPEG-4 Part 2";
            case ZSP_ENC_JPEG: return "JPEG";
            case ZSP_ENC_H264: return "H.264";
            case ZSP_ENC_MPEG2: return "MPEG-2 video";
            case ZSP_ENC_H265: return "H.265";
            default: return nullptr;
        }
    }
    // Data records have no codec table; the summary prints their bare encode number.
    if (nType != ZSP_FRAME_AUDIO) return nullptr;
    switch (nEncode) {
        // The own format's audio codec numbers (A-law 14, u-law 10 recorded as 22, AMR-NB 20) and
        // the systems stream types 0x90 and 0x91 agree on the two G.711 laws.
        case ZSP_ENC_AUDIO_144: return "G.711 A-law";
        case ZSP_ENC_AUDIO_145: return "G.711 u-law";
        case 20: return "AMR-NB";
        case ZSP_ENC_MPEG_AUDIO: return "MPEG audio";
        case ZSP_ENC_AAC: return "AAC";
        case ZSP_ENC_AC3: return "AC-3";
        case ZSP_ENC_EAC3: return "E-AC-3";
        case ZSP_ENC_LPCM: return "LPCM";
        case ZSP_ENC_G726: return "G.726";
        case ZSP_ENC_L16: return "L16 PCM";
        case ZSP_ENC_AUDIO_RTP: return "RTP audio of another encoding";
        default: return nullptr;
    }
}

const char* StreamTypeName(int64_t nType)
{
    switch (nType) {
        case ZSP_STREAM_VOVU: return "VOVU";
        case ZSP_STREAM_VOVU_ENCRYPTED: return "VOVU with encrypted payloads";
        case ZSP_STREAM_RTP: return "RTP";
        case ZSP_STREAM_RTSP: return "RTSP interleaved packaging";
        case ZSP_STREAM_MPEG2_PS: return "MPEG-2 program stream";
        case ZSP_STREAM_MPEG2_TS: return "MPEG-2 transport stream";
        case ZSP_STREAM_H264_ES: return "H.264 elementary stream";
        case ZSP_STREAM_H265_ES: return "H.265 elementary stream";
        case ZSP_STREAM_MPEG4_ES: return "MPEG-4 Part 2 elementary stream";
        default: return "another format";
    }
}

// ZSP_OK needs no case here: the callers below store failures alone. The summary prints the number
// beside the words, so codes sharing "error" stay distinguishable.
const char* ResultName(int nResult)
{
    switch (nResult) {
        case ZSP_ERR_REJECTED: return "packet refused";
        case ZSP_ERR_NO_DATA: return "out of memory";
        case ZSP_ERR_NOT_RECOGNISED: return "format not recognised";
        default: return "error";
    }
}

}  // namespace

// The order matters: JSON, video output and the two counters see a record before the state check
// returns, while codecs, sizes, rates and time stamps come from good records alone.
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
        // The object is still open at this point, so the optional checksums join the same line
        // before the closing brace.
        if (m_bHash)
            std::printf(",\"frame_crc\":%u,\"stream_crc\":%u", Crc(r.pFrameData, r.nFrameLen),
                        Crc(r.pStreamData, r.nStreamLen));
        std::printf("}\n");
    }
    const bool bGoodVideo = r.nFrameType == ZSP_FRAME_VIDEO && r.nFrameState == ZSP_STATE_GOOD;
    // The RTSP packaging's frame data begin with its description record: the elementary frame
    // follows it.
    const bool bRtsp = r.nStreamType == ZSP_STREAM_RTSP;
    const uint8_t* pVideo = bRtsp ? r.pEsData : r.pFrameData;
    const uint32_t nVideo = bRtsp ? r.nEsLen : r.nFrameLen;
    // The frame test comes before fwrite, so damaged frames never reach the output. A short write
    // sets the flag and nothing here clears it, so one failure stays visible although later frames
    // are still written.
    if (m_pVideoOut && bGoodVideo && pVideo && nVideo > 0 && std::fwrite(pVideo, 1, nVideo, m_pVideoOut) != nVideo)
        m_bVideoWriteFailed = true;

    // Counted ahead of the return below, otherwise frames-lost records would be missing from the
    // summary.
    ++m_framesByType[r.nFrameType];
    ++m_framesByState[r.nFrameState];
    if (r.nFrameState != ZSP_STATE_GOOD) return;
    // Own-format P frames before the first key picture cannot know their codec (they take it from
    // the key picture): their encode type 0 names none.
    if (bGoodVideo && r.nFrameSubType == ZSP_VIDEO_I) m_bSeenKey = true;
    // The key flag was updated just above, so a key picture with encode type 0 goes into m_codecs
    // as it is. An earlier P frame with type 0 raises the flag instead, and PrintSummary decides
    // what to make of it.
    if (bGoodVideo && r.nEncodeType == ZSP_ENC_UNKNOWN && !m_bSeenKey)
        m_bCodecLessVideo = true;
    else if (r.nFrameType != ZSP_FRAME_NONE)
        m_codecs.insert({r.nFrameType, r.nEncodeType});
    if (bGoodVideo) {
        if (r.nWidth || r.nHeight) m_sizes.insert({r.nWidth, r.nHeight});
        if (r.nFrameRate) m_rates.insert(r.nFrameRate);
        // VOVU time stamps are 16-bit milliseconds and wrap.
        const bool bVovu = r.nStreamType == ZSP_STREAM_VOVU || r.nStreamType == ZSP_STREAM_VOVU_ENCRYPTED;
        // A drop of more than half the range is a wrap, a smaller one a frame out of order. From
        // 65500 to 20 the drop is 65480, above 32768, so 65536 is added and the frame counts as
        // 65556. From 1000 to 960 nothing is added.
        if (bVovu && m_bHaveVideoTs && r.nTimeStamp < m_nLastVideoTs && m_nLastVideoTs - r.nTimeStamp > 0x8000)
            m_nWrap += 0x10000;
        const uint64_t nTs = m_nWrap + r.nTimeStamp;
        // Minimum and maximum rather than first and last, as time stamps may step back. The first
        // good video frame sets both.
        m_nMinTs = m_bHaveVideoTs ? std::min(m_nMinTs, nTs) : nTs;
        m_nMaxTs = m_bHaveVideoTs ? std::max(m_nMaxTs, nTs) : nTs;
        m_bHaveVideoTs = true;
        // Keeps the raw value, not nTs, because the wrap test compares it with the next raw time
        // stamp.
        m_nLastVideoTs = r.nTimeStamp;
    }
}

// Bytes of a refused input count as well; PrintSummary relies on a total of 0 to report an empty
// file.
void CFrameReport::AddInputResult(int nResult, size_t nBytes)
{
    ++m_nInputs;
    m_nBytes += nBytes;
    if (nResult != ZSP_OK) ++m_inputErrors[nResult];
}

// A flush feeds no data, so its failure joins the error counts without raising the number of
// inputs.
void CFrameReport::AddFlushResult(int nResult)
{
    if (nResult != ZSP_OK) ++m_inputErrors[nResult];
}

void CFrameReport::PrintSummary(std::FILE* f, int64_t nStreamType, int64_t nRejected) const
{
    if (nStreamType != ZSP_STREAM_AUTO) {
        std::fprintf(f, "stream type: %" PRId64 " (%s)\n", nStreamType, StreamTypeName(nStreamType));
    } else {
        // The parser never chose a format: say why in words, not by the code alone.
        std::fprintf(f, "stream type: 0 (format not recognised: %s)\n",
                     m_nBytes == 0 ? "the file is empty" : "no known format in these bytes");
    }
    std::fprintf(f, "inputs: %" PRIu64 " (%" PRIu64 " bytes)\n", m_nInputs, m_nBytes);
    uint64_t nTotal = 0;
    for (const auto& [t, n] : m_framesByType) nTotal += n;
    std::fprintf(f, "frame records: %" PRIu64 "\n", nTotal);
    for (const auto& [t, n] : m_framesByType) std::fprintf(f, "  %s: %" PRIu64 "\n", TypeName(t), n);
    // Video that never reached a key picture is still reported with the only code it had.
    std::set<std::pair<uint32_t, uint32_t>> codecs = m_codecs;
    // Works on the copy because the method is const. Once a key picture was seen, the earlier type
    // 0 frames get no codec line of their own.
    if (m_bCodecLessVideo && !m_bSeenKey) codecs.insert({ZSP_FRAME_VIDEO, ZSP_ENC_UNKNOWN});
    for (const auto& [type, enc] : codecs) {
        if (const char* szName = CodecName(type, enc))
            std::fprintf(f, "codec: %s %s (encode type %u)\n", TypeName(type), szName, enc);
        else
            std::fprintf(f, "codec: %s encode type %u\n", TypeName(type), enc);
    }
    for (const auto& [w, h] : m_sizes) std::fprintf(f, "picture size: %ux%u\n", w, h);
    for (uint32_t r : m_rates) std::fprintf(f, "frame rate: %u\n", r);
    // The span between the lowest and highest video time stamp, without the last frame's own
    // display time: 25 frames 40 ms apart give 0.960 s.
    std::fprintf(f, "duration: %.3f s\n", double(m_nMaxTs - m_nMinTs) / 1000.0);
    uint64_t nLost = 0;
    for (const auto& [s, n] : m_framesByState)
        if (s == ZSP_STATE_FRAMES_LOST) nLost = n;
    // A negative rejected count prints as 0. The line stays open so that the input errors below
    // can follow on it.
    std::fprintf(f, "errors: %" PRId64 " rejected candidates, %" PRIu64 " frames-lost records",
                 nRejected < 0 ? 0 : nRejected, nLost);
    for (const auto& [code, n] : m_inputErrors)
        std::fprintf(f, ", %" PRIu64 "x result %d (%s)", n, code, ResultName(code));
    std::fprintf(f, "\n");
}
