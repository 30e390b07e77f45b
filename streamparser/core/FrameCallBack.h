// The receiver of the frame records a parser finds.
#pragma once

#include "FrameRecord.h"

namespace Zentro::StreamParser {

class IFrameCallBack {
public:
    // Takes a copy of the record. Returns 0, or ZSP_ERR_NO_DATA when it had no room for it; a
    // parser passes that result on and stops parsing the current input.
    virtual int OnFrame(const SFrameRecord& rec) = 0;

protected:
    ~IFrameCallBack() = default;
};

}  // namespace Zentro::StreamParser
