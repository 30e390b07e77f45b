// What a failed RTSP exchange means for the caller: the core result of an error that rtspsrc posts.
#pragma once

#include <cstdint>
#include <string>

namespace vcore {

// domain/code of the GError, its debug text (which carries the server's status line for answers
// rtspsrc has no error of its own for), and whether a record (replay) URI was asked.
int32_t RtspErrorResult(const std::string& strDomain, int nCode, const std::string& strDebug, bool bRecord);

}  // namespace vcore
