// vorta-probe [options] FILE: feeds a stream file to the stream parser and tells what came out.
#include "FrameReport.h"
#include "ProbeOptions.h"
#include "ZStreamParser.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

void TakeFrames(int h, CFrameReport& report)
{
    ZSP_FRAME rec;
    while (ZSP_GetFrame(h, &rec) == ZSP_OK) report.AddFrame(rec);
}

// An RTP file is RTSP interleaved framing: '$', channel, 16-bit big-endian length, packet.
// Bytes that do not start a frame are skipped up to the next '$'.
void FeedRtp(int h, const std::vector<uint8_t>& file, CFrameReport& report)
{
    size_t nPos = 0;
    while (nPos + 4 <= file.size()) {
        if (file[nPos] != '$') {
            ++nPos;
            continue;
        }
        const size_t nLen = (size_t(file[nPos + 2]) << 8) | file[nPos + 3];
        if (nPos + 4 + nLen > file.size()) break;  // a cut-off last packet
        report.AddInputResult(ZSP_InputData(h, file.data() + nPos + 4, uint32_t(nLen)));
        TakeFrames(h, report);
        nPos += 4 + nLen;
    }
}

void FeedChunks(int h, const std::vector<uint8_t>& file, uint32_t nChunk, CFrameReport& report)
{
    for (size_t nPos = 0; nPos < file.size(); nPos += nChunk) {
        const size_t n = file.size() - nPos < nChunk ? file.size() - nPos : nChunk;
        report.AddInputResult(ZSP_InputData(h, file.data() + nPos, uint32_t(n)));
        TakeFrames(h, report);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string strError;
    const auto opts = ParseProbeOptions(argc, argv, &strError);
    if (!opts) {
        std::fprintf(stderr, "vorta-probe: %s\n%s", strError.c_str(), kProbeUsage);
        return 2;
    }
    std::ifstream in(opts->strFile, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vorta-probe: cannot read %s\n", opts->strFile.c_str());
        return 2;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "vorta-probe: cannot read %s\n", opts->strFile.c_str());
        return 2;
    }
    std::FILE* pVideo = nullptr;
    if (!opts->strExtractVideo.empty() && !(pVideo = std::fopen(opts->strExtractVideo.c_str(), "wb"))) {
        std::fprintf(stderr, "vorta-probe: cannot write %s\n", opts->strExtractVideo.c_str());
        return 2;
    }

    const int h = ZSP_CreateParserEx(0x100000, opts->nStreamType);
    if (h == 0) {
        std::fprintf(stderr, "vorta-probe: the stream parser has no parser for stream type %u\n", opts->nStreamType);
        if (pVideo) std::fclose(pVideo);
        return 2;
    }
    if (opts->IsRtp()) {
        ZSP_SetParam(h, "rtp_encode_type", opts->nRtpEncodeType);
        ZSP_SetParam(h, "rtp_payload_type", opts->nRtpPayloadType);
        if (opts->nRtpAudioSample > 0) ZSP_SetParam(h, "rtp_audio_sample", opts->nRtpAudioSample);
        if (opts->bRtpDiscard) ZSP_SetParam(h, "rtp_discard_flag", 1);
    }

    CFrameReport report(opts->bJson, opts->bHash, pVideo);
    if (opts->IsRtp())
        FeedRtp(h, file, report);
    else
        FeedChunks(h, file, opts->nChunk, report);
    const int nFlush = ZSP_Flush(h);
    if (nFlush != ZSP_OK) report.AddInputResult(nFlush);
    TakeFrames(h, report);

    int64_t nStreamType = 0, nRejected = 0;
    ZSP_GetParam(h, "stream_type", &nStreamType);
    ZSP_GetParam(h, "rejected", &nRejected);
    ZSP_DestroyParser(h);
    if (!opts->bJson) report.PrintSummary(stdout, nStreamType, nRejected);
    if (pVideo && (std::fclose(pVideo) != 0 || report.VideoWriteFailed())) {
        std::fprintf(stderr, "vorta-probe: writing %s failed\n", opts->strExtractVideo.c_str());
        return 2;
    }
    return 0;
}
