// The parser factory and the recognition probes of every format.
#include "FormatRegistry.h"

#include "formats/PSStream.h"
#include "formats/RTPStream.h"
#include "formats/RawEsStream.h"
#include "formats/RtspInterleavedStream.h"
#include "formats/TSStream.h"
#include "vovu/QMAVStream.h"

namespace Zentro::StreamParser {

namespace {

// The constructor arguments are template arguments, so each instantiation takes no parameters and
// fits pfnCreate: Make<CQMAVStream, true> runs make_unique<CQMAVStream>(true).
template <typename T, auto... Args>
std::unique_ptr<CStreamParseBase> Make()
{
    return std::make_unique<T>(Args...);
}

// The vovu-encrypted and rtp rows have no counterpart in kProbes, so no probe can pick them; their
// parsers are reached by type code alone.
const SParserEntry kParsers[] = {
    {ZSP_STREAM_VOVU, "vovu", &Make<CQMAVStream, false>},
    {ZSP_STREAM_VOVU_ENCRYPTED, "vovu-encrypted", &Make<CQMAVStream, true>},
    {ZSP_STREAM_RTP, "rtp", &Make<CRTPStream>},
    {ZSP_STREAM_RTSP, "rtsp", &Make<CRtspInterleavedStream>},
    {ZSP_STREAM_MPEG2_PS, "ps", &Make<CPSStream>},
    {ZSP_STREAM_MPEG2_TS, "ts", &Make<CTSStream>},
    {ZSP_STREAM_H264_ES, "h264", &Make<CRawEsStream, uint32_t(ZSP_STREAM_H264_ES)>},
    {ZSP_STREAM_H265_ES, "h265", &Make<CRawEsStream, uint32_t(ZSP_STREAM_H265_ES)>},
    {ZSP_STREAM_MPEG4_ES, "mpeg4", &Make<CRawEsStream, uint32_t(ZSP_STREAM_MPEG4_ES)>},
};

// Order matters only for equal scores: the earlier row wins.
const SProbeEntry kProbes[] = {
    {"vovu", ZSP_STREAM_VOVU, &CQMAVStream::Probe},
    {"rtsp", ZSP_STREAM_RTSP, &CRtspInterleavedStream::Probe},
    {"ps", ZSP_STREAM_MPEG2_PS, &CPSStream::Probe},
    {"ts", ZSP_STREAM_MPEG2_TS, &CTSStream::Probe},
    {"h264", ZSP_STREAM_H264_ES, &CRawEsStream::Probe<ZSP_STREAM_H264_ES>},
    {"h265", ZSP_STREAM_H265_ES, &CRawEsStream::Probe<ZSP_STREAM_H265_ES>},
    {"mpeg4", ZSP_STREAM_MPEG4_ES, &CRawEsStream::Probe<ZSP_STREAM_MPEG4_ES>},
};

}  // namespace

std::span<const SProbeEntry> ProbeTable()
{
    // The span views an array with static storage, so callers may keep it without copying the
    // rows.
    return kProbes;
}

std::unique_ptr<CStreamParseBase> CreateFormatParser(uint32_t nStreamType)
{
    // The scan stops at the first row with this code, so a second row for the same code would
    // never be reached. Each match builds a new parser, which the caller owns.
    for (const SParserEntry& e : kParsers)
        if (e.nStreamType == nStreamType) return e.pfnCreate();
    return nullptr;
}

}  // namespace Zentro::StreamParser
