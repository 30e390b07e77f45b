// The file names that downloads and recordings are given: held in 260-byte fields, so a name of 260
// bytes or more does not fit. Such a name is refused, never cut: a cut name would create the file
// under another name than the one asked for.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint32_t kPathLen = 260;

// True when the name fits a file name field whole, terminator included.
inline bool FitsPathField(const char* szName)
{
    return std::strlen(szName) < kPathLen;
}
