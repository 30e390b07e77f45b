// What a failed RTSP exchange means for the caller: the core result of an error that rtspsrc posts.
#pragma once

#include <cstdint>
#include <string>

namespace vcore {

// domain/code of the GError, its message and debug text (which carries the server's status line for answers
// rtspsrc has no error of its own for), whether a record (replay) URI was asked and whether a SETUP
// went out (a description without a usable stream never gets that far).
int32_t RtspErrorResult(const std::string& strDomain, int nCode, const std::string& strDebug, bool bRecord,
                        bool bSetupSent);

}  // namespace vcore
