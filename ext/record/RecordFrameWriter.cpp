/*
 * Turns parsed frames into sink pieces: a header piece when the stream's kind gets fixed, then one
 * data piece for each writable frame. WriteHeldFrames pulls the frames from the parser and hands
 * the result of each write to the loss meter. The caller keeps nProviderKind between blocks, and
 * it alone records that the header step is done, so a new stream must start with 0.
 */
#include "RecordFrameWriter.h"

#include <vector>

#include "MediaDataPath.h"

// The result is nonzero for every code, which leaves 0 free to mean "not fixed yet".
uint32_t DownloadKindOfVendor(uint32_t nVendor)
{
    if (nVendor == 1 || nVendor == 2) return 2;
    if (nVendor == 0) return 1;
    if (nVendor == 85) return 10;
    return nVendor;
}

namespace {

const char* VendorOfKind(uint32_t nKind)
{
    switch (nKind) {
        case 1: return "zentro";
        case 2: return "hikvision";
        case 3: return "h3c";
        default: return "TS";
    }
}

}  // namespace

bool WriteFramePieces(uint32_t& nProviderKind, const ZSP_FRAME& frame, const uint8_t* pBlock, uint32_t nBlockLen,
                      IFramePieceSink& sink)
{
    if (nProviderKind == 0) {
        nProviderKind = DownloadKindOfVendor(frame.nVendor);
        if (nProviderKind == 2) {
            if (StartsWithHikHeader(frame.pFrameData, frame.nFrameLen)) {
                const uint32_t n = frame.nHeaderLen <= frame.nFrameLen ? frame.nHeaderLen : frame.nFrameLen;
                sink.Put(0, frame.pFrameData, n, "hikvision", false);
            } else if (nBlockLen > kHikHeaderLen) {
                sink.Put(0, kHikHeaderTemplate, kHikHeaderLen, "hikvision", false);
            } else {
                // Back to 0, so that the next frame tries again instead of going out without a
                // header.
                nProviderKind = 0;
                return false;
            }
        } else {
            sink.Put(0, pBlock, nBlockLen, VendorOfKind(nProviderKind), true);
        }
    }
    // Tested after the header step: a first frame without a type can still fix the kind.
    if (frame.nFrameType == ZSP_FRAME_NONE) return false;
    if (nProviderKind == 1) {
        if (frame.pStreamData == nullptr) return false;
        sink.Put(1, frame.pStreamData, frame.nStreamLen, "zentro", false);
        return true;
    }
    if (frame.pFrameData == nullptr) return false;
    // The clamp keeps the subtraction below from wrapping: nHeaderLen 50 with nFrameLen 40 gives
    // head 40 and n 0.
    const uint32_t head = frame.nHeaderLen <= frame.nFrameLen ? frame.nHeaderLen : frame.nFrameLen;
    const uint8_t* p = frame.pFrameData + head;
    uint32_t n = frame.nFrameLen - head;
    std::vector<uint8_t> copy;
    if (nProviderKind == 2) p = StripEmbeddedHikHeaders(p, n, copy);
    sink.Put(1, p, n, VendorOfKind(nProviderKind), false);
    return true;
}

void WriteHeldFrames(int h, uint32_t& nProviderKind, const uint8_t* pBlock, uint32_t nBlockLen, IFramePieceSink& sink,
                     CStreamLossMeter& loss, const bool* pbStop)
{
    ZSP_FRAME frame;
    // The flag is read before a frame is taken, so after a stop the remaining frames stay in the
    // parser.
    while ((pbStop == nullptr || !*pbStop) && ZSP_GetFrame(h, &frame) == 0)
        loss.OnRecord(frame, WriteFramePieces(nProviderKind, frame, pBlock, nBlockLen, sink));
}
