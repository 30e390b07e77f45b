// The ONVIF replay headers of a record stream's PLAY: the recording's clock range, the Scale of a
// speed step (negative backward) and whether the device paces the stream (Rate-Control).
#pragma once

#include <cstdint>
#include <string>

namespace vcore {

// "clock=20231114T221320Z-20231114T221420Z" (UTC, seconds since 1970); end 0 = open-ended.
std::string ClockRange(uint64_t nStart, uint64_t nEnd);

// Speed steps of the core: 8 the recorded pace, each doubling one step (16 = 2x ... 1 = 1/8x),
// 64 as fast as the device can send (Scale 1 without rate control).
std::string ScaleOf(int32_t nSpeed, bool bBackward);
bool RateControlled(int32_t nSpeed);
bool ValidSpeed(int32_t nSpeed);

}  // namespace vcore
