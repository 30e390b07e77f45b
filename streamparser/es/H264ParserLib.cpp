#include "H264ParserLib.h"

#include <new>

#include "H264EsParser.h"
#include "StartCode.h"

using Zentro::StreamParser::CH264EsParser;
using Zentro::StreamParser::EsFrameInfo;
using Zentro::StreamParser::FindStartCode;

void* H264PL_Create(void) { return new (std::nothrow) CH264EsParser(); }

void H264PL_Destroy(void* inst) { delete static_cast<CH264EsParser*>(inst); }

int32_t H264PL_Analyse(void* inst, const uint8_t* data, uint32_t len, H264PL_FRAME_INFO* info) {
    if (!inst || !data || !info || len == 0) return H264PL_ERR_ARGUMENT;
    auto* parser = static_cast<CH264EsParser*>(inst);
    parser->EndFrame();  // whatever an earlier call left: this call starts a frame
    size_t end = len;
    size_t pos = FindStartCode(data, len, 0);
    bool first = true;
    while (pos < len) {
        size_t next = FindStartCode(data, len, pos + 3);
        EsFrameInfo closed;
        bool opens = parser->PushUnit(data + pos + 3, next - pos - 3, closed);
        if (opens && !first) {
            // A second frame begins here; a zero byte before its prefix is part of it.
            end = (pos > 0 && data[pos - 1] == 0) ? pos - 1 : pos;
            break;
        }
        first = false;
        pos = next;
    }
    EsFrameInfo f = parser->EndFrame();
    if (!f.bHasPicture) return H264PL_ERR_NO_PICTURE;
    info->nFrameKind = static_cast<int32_t>(f.nSubType);
    info->nLength = static_cast<uint32_t>(end);
    info->nWidth = f.nWidth;
    info->nHeight = f.nHeight;
    return H264PL_OK;
}
