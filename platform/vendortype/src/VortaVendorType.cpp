#include "VortaVendorType.h"

#include <cstdio>
#include <vector>

#include "ZStreamParser.h"

namespace {

constexpr size_t kChunk = 65536;

// The two values of the first frame the parser handed out.
void ValuesOfFrame(const ZSP_FRAME& frame, uint32_t& vendor, uint32_t& format)
{
    switch (frame.nStreamType) {
        case ZSP_STREAM_VOVU:
        case ZSP_STREAM_VOVU_ENCRYPTED:
            vendor = VVT_VENDOR_OWN;
            format = VVT_FORMAT_VOVU;
            break;
        case ZSP_STREAM_MPEG2_PS:
            // The parser marks the program streams that open with the "IMKH" header by their maker.
            vendor = frame.nVendor == 1 ? VVT_VENDOR_IMKH : VVT_NONE;
            format = VVT_FORMAT_PS;
            break;
        case ZSP_STREAM_MPEG2_TS: format = VVT_FORMAT_TS; break;
        case ZSP_STREAM_H264_ES: format = VVT_FORMAT_H264; break;
        case ZSP_STREAM_H265_ES: format = VVT_FORMAT_H265; break;
        case ZSP_STREAM_RTSP: format = VVT_FORMAT_RTSP; break;
        default: break;
    }
}

// Takes frames until one names its stream; true when it did.
bool TakeFrames(int h, uint32_t& vendor, uint32_t& format)
{
    ZSP_FRAME frame;
    while (ZSP_GetFrame(h, &frame) == ZSP_OK) {
        if (frame.nStreamType == ZSP_STREAM_AUTO) continue;
        ValuesOfFrame(frame, vendor, format);
        return true;
    }
    return false;
}

}  // namespace

extern "C" int32_t VVT_GetFileVendorType(const char* szPath, uint32_t* pnVendorType, uint32_t* pnFormat)
{
    if (pnVendorType != nullptr) *pnVendorType = VVT_NONE;
    if (pnFormat != nullptr) *pnFormat = VVT_NONE;
    if (szPath == nullptr || pnVendorType == nullptr || pnFormat == nullptr) return VVT_E_NULL_ARG;
    FILE* f = std::fopen(szPath, "rb");
    if (f == nullptr) return VVT_E_READ;
    const int h = ZSP_CreateParser(0x100000);
    if (h <= 0) {
        std::fclose(f);
        return VVT_E_PARSER;
    }
    std::vector<uint8_t> buf(kChunk);
    uint32_t vendor = VVT_NONE, format = VVT_NONE;
    size_t total = 0;
    bool bFound = false;
    int32_t ret = VVT_OK;
    while (!bFound && total < ZSP_RECOGNITION_LIMIT) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), f);
        if (n == 0) {
            if (std::ferror(f)) ret = VVT_E_READ;
            // The whole file is in: the parser hands out what it held back for more data.
            ZSP_Flush(h);
            bFound = TakeFrames(h, vendor, format);
            break;
        }
        total += n;
        // A refusal means the bytes are no format the parser knows; no frame will follow.
        if (ZSP_InputData(h, buf.data(), static_cast<uint32_t>(n)) != ZSP_OK) {
            bFound = TakeFrames(h, vendor, format);
            break;
        }
        bFound = TakeFrames(h, vendor, format);
    }
    ZSP_DestroyParser(h);
    std::fclose(f);
    if (ret != VVT_OK) return ret;
    *pnVendorType = vendor;
    *pnFormat = format;
    return VVT_OK;
}
