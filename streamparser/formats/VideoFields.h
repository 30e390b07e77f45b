// The fields of a video frame record that the frame's elementary stream parser describes.
#pragma once

#include "core/FrameRecord.h"
#include "es/EsUnitParser.h"

namespace Zentro::StreamParser {

inline void SetVideoFields(SFrameRecord& rec, const EsFrameInfo& info)
{
    rec.nFrameSubType = info.nSubType;
    rec.nFrameRate = info.nFrameRate;
    rec.nWidth = info.nWidth;
    rec.nHeight = info.nHeight;
}

}  // namespace Zentro::StreamParser
