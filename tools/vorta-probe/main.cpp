// vorta-probe [options] FILE: feeds a stream file to the stream parser and tells what came out.
#include "FrameReport.h"
#include "InputFile.h"
#include "ProbeOptions.h"
#include "ZStreamParser.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr size_t kRtpBlock = 64 * 1024;

void TakeFrames(int h, CFrameReport& report)
{
    ZSP_FRAME rec;
    while (ZSP_GetFrame(h, &rec) == ZSP_OK) report.AddFrame(rec);
}

// An RTP file is RTSP interleaved framing: '$', channel, 16-bit big-endian length, packet.
// Bytes that do not start a frame are skipped up to the next '$'; a cut-off last packet is left
// out. A packet that straddles two blocks waits in `carry` (at most one packet and a block).
bool FeedRtp(int h, CInputFile& file, CFrameReport& report, std::string* pError)
{
    std::vector<uint8_t> carry;
    std::vector<uint8_t> block(kRtpBlock);
    for (;;) {
        const size_t nRead = file.Read(block.data(), block.size(), pError);
        if (nRead == 0) return !file.Failed();
        carry.insert(carry.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(nRead));
        size_t nPos = 0;
        while (nPos + 4 <= carry.size()) {
            if (carry[nPos] != '$') {
                ++nPos;
                continue;
            }
            const size_t nLen = (size_t(carry[nPos + 2]) << 8) | carry[nPos + 3];
            if (nPos + 4 + nLen > carry.size()) break;  // the rest comes with the next block
            report.AddInputResult(ZSP_InputData(h, carry.data() + nPos + 4, uint32_t(nLen)), nLen);
            TakeFrames(h, report);
            nPos += 4 + nLen;
        }
        carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(nPos));
    }
}

// Every input call but the last gets exactly nChunk bytes, however the file delivers them.
bool FeedChunks(int h, CInputFile& file, uint32_t nChunk, CFrameReport& report, std::string* pError)
{
    // Pages of the chunk are touched only as bytes arrive: a huge --chunk on a small file
    // costs the file's size.
    const auto pChunk = std::make_unique_for_overwrite<uint8_t[]>(nChunk);
    for (;;) {
        const size_t n = file.Read(pChunk.get(), nChunk, pError);
        if (n == 0) return !file.Failed();
        report.AddInputResult(ZSP_InputData(h, pChunk.get(), uint32_t(n)), n);
        TakeFrames(h, report);
        if (n < nChunk) return true;
    }
}

int Probe(const ProbeOptions& opts)
{
    CInputFile file;
    std::string strError;
    if (!file.Open(opts.strFile, &strError)) {
        std::fprintf(stderr, "vorta-probe: %s\n", strError.c_str());
        return 2;
    }
    std::FILE* pVideo = nullptr;
    if (!opts.strExtractVideo.empty() && !(pVideo = std::fopen(opts.strExtractVideo.c_str(), "wb"))) {
        std::fprintf(stderr, "vorta-probe: cannot write %s: %s\n", opts.strExtractVideo.c_str(), std::strerror(errno));
        return 2;
    }

    const int h = ZSP_CreateParserEx(0x100000, opts.nStreamType);
    if (h == 0) {
        std::fprintf(stderr, "vorta-probe: the stream parser has no parser for stream type %u\n", opts.nStreamType);
        if (pVideo) std::fclose(pVideo);
        return 2;
    }
    if (opts.IsRtp()) {
        ZSP_SetParam(h, "rtp_encode_type", opts.nRtpEncodeType);
        ZSP_SetParam(h, "rtp_payload_type", opts.nRtpPayloadType);
        if (opts.nRtpAudioSample > 0) ZSP_SetParam(h, "rtp_audio_sample", opts.nRtpAudioSample);
        if (opts.bRtpDiscard) ZSP_SetParam(h, "rtp_discard_flag", 1);
    }

    CFrameReport report(opts.bJson, opts.bHash, pVideo);
    const bool bRead =
        opts.IsRtp() ? FeedRtp(h, file, report, &strError) : FeedChunks(h, file, opts.nChunk, report, &strError);
    report.AddFlushResult(ZSP_Flush(h));
    TakeFrames(h, report);

    int64_t nStreamType = 0, nRejected = 0;
    ZSP_GetParam(h, "stream_type", &nStreamType);
    ZSP_GetParam(h, "rejected", &nRejected);
    // What the RTSP packaging's session description lacked (a refused description, a media line
    // handed out as data).
    char szNote[512] = "";
    ZSP_GetParamText(h, "rtsp_description_note", szNote, sizeof szNote);
    ZSP_DestroyParser(h);
    if (!opts.bJson) {
        report.PrintSummary(stdout, nStreamType, nRejected);
        if (szNote[0]) std::printf("session description: %s\n", szNote);
    }
    if (pVideo && (std::fclose(pVideo) != 0 || report.VideoWriteFailed())) {
        std::fprintf(stderr, "vorta-probe: writing %s failed\n", opts.strExtractVideo.c_str());
        return 2;
    }
    if (!bRead) {
        // What was read before the failure has been reported above.
        std::fprintf(stderr, "vorta-probe: %s\n", strError.c_str());
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string strError;
    const auto opts = ParseProbeOptions(argc, argv, &strError);
    if (!opts) {
        if (strError.empty()) {  // --help
            std::fputs(kProbeUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "vorta-probe: %s\n%s", strError.c_str(), kProbeUsage);
        return 2;
    }
    try {
        return Probe(*opts);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vorta-probe: out of memory (is --chunk %u too large?)\n", opts->nChunk);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vorta-probe: %s\n", e.what());
    }
    return 2;
}
