// The file cut: the video frames of a downloaded file within a span of seconds after its first one.
#pragma once

#include <cstdint>

#include "core/ExtResult.h"

// kBadArgument (a null name, or nStart not before nEnd), kNameTooLong, kFileUnreadable (the source
// cannot be opened or read, or no parser), kFileNotCreated (the cut cannot be created or written).
ExtResult CutFile(const char* szSource, const char* szDest, int32_t nStart, int32_t nEnd);
