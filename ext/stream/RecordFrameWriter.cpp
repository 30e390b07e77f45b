/*
 * Chooses which bytes of a parsed frame go to the sink: a header piece while the stream's provider
 * kind is still open, then the frame's data. The caller keeps nProviderKind between calls, and
 * that value alone tells whether a header is still due.
 */
#include "stream/RecordFrameWriter.h"

#include <vector>

#include "stream/Packaging.h"

bool WriteFramePieces(uint32_t& nProviderKind, const ZSP_FRAME& frame, const uint8_t* pBlock, uint32_t nBlockLen,
                      IFramePieceSink& sink)
{
    if (nProviderKind == 0) {
        const ProviderType kind = FileProviderTypeOfVendor(frame.nVendor);
        nProviderKind = static_cast<uint32_t>(ToInt(kind));
        if (kind == ProviderType::kHikvision) {
            if (StartsWithHikHeader(frame.pFrameData, frame.nFrameLen)) {
                const uint32_t n = frame.nHeaderLen <= frame.nFrameLen ? frame.nHeaderLen : frame.nFrameLen;
                sink.Put(0, frame.pFrameData, n, BlockVendorNameOfProvider(kind), false);
            } else if (nBlockLen > kHikHeaderLen) {
                sink.Put(0, kHikHeaderTemplate, kHikHeaderLen, BlockVendorNameOfProvider(kind), false);
            } else {
                // Back to 0 so that the next frame tries again; nothing was put for this one.
                nProviderKind = 0;
                return false;
            }
        } else {
            sink.Put(0, pBlock, nBlockLen, BlockVendorNameOfProvider(kind), true);
        }
    }
    // Tested after the header step, so a frame without a type can still fix the kind and send the
    // header.
    if (frame.nFrameType == ZSP_FRAME_NONE) return false;
    const ProviderType kind = ProviderTypeOf(static_cast<int32_t>(nProviderKind));
    if (kind == ProviderType::kOwn) {
        if (frame.pStreamData == nullptr) return false;
        sink.Put(1, frame.pStreamData, frame.nStreamLen, BlockVendorNameOfProvider(kind), false);
        return true;
    }
    if (frame.pFrameData == nullptr) return false;
    // Capped at the frame length, or the subtraction for n would wrap.
    const uint32_t head = frame.nHeaderLen <= frame.nFrameLen ? frame.nHeaderLen : frame.nFrameLen;
    const uint8_t* p = frame.pFrameData + head;
    uint32_t n = frame.nFrameLen - head;
    std::vector<uint8_t> copy;
    // p may now point into copy, which ends with this call, so the sink must use the bytes within
    // Put.
    if (kind == ProviderType::kHikvision) p = StripEmbeddedHikHeaders(p, n, copy);
    sink.Put(1, p, n, BlockVendorNameOfProvider(kind), false);
    return true;
}
