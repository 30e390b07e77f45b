/*
 * Puts a CH264EsParser behind an opaque pointer for C callers, turning the result of
 * AnalyseAccessUnit into a status code and a plain struct; H264PL_Destroy must get the same
 * pointer that H264PL_Create returned.
 */
#include "H264ParserLib.h"

#include <new>

#include "H264EsParser.h"

using Zentro::StreamParser::AnalyseAccessUnit;
using Zentro::StreamParser::CH264EsParser;
using Zentro::StreamParser::EsFrameInfo;

void* H264PL_Create(void)
{
    return new (std::nothrow) CH264EsParser();
}

void H264PL_Destroy(void* inst)
{
    delete static_cast<CH264EsParser*>(inst);
}

int32_t H264PL_Analyse(void* inst, const uint8_t* data, uint32_t len, H264PL_FRAME_INFO* info)
{
    if (!inst || !data || !info || len == 0) return H264PL_ERR_ARGUMENT;
    EsFrameInfo f;
    size_t end = AnalyseAccessUnit(*static_cast<CH264EsParser*>(inst), data, len, f);
    // *info is still untouched here, so its values count only after H264PL_OK.
    if (!f.bHasPicture) return H264PL_ERR_NO_PICTURE;
    info->nFrameKind = static_cast<int32_t>(f.nSubType);
    info->nLength = static_cast<uint32_t>(end);
    info->nWidth = f.nWidth;
    info->nHeight = f.nHeight;
    return H264PL_OK;
}
