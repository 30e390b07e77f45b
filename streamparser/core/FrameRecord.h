// The frame record as the parsers fill it: the public 288-byte ZSP_FRAME, zero-filled first.
#pragma once

#include "ZStreamParser.h"

#include <cstring>

namespace Zentro::StreamParser {

using SFrameRecord = ZSP_FRAME;

// A record is always handed out whole: every field a format does not know stays 0.
inline void ClearFrame(SFrameRecord& rec)
{
    std::memset(&rec, 0, sizeof rec);
}

}  // namespace Zentro::StreamParser
