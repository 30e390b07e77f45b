/*
 * Formats the values of a replay request as text and checks speed steps, keeping no state between
 * calls.
 */
#include "OnvifReplay.h"

#include <cstdio>
#include <ctime>

namespace vcore {

namespace {

std::string ClockTime(uint64_t t)
{
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace

std::string ClockRange(uint64_t nStart, uint64_t nEnd)
{
    // A zero end leaves the text closing on the dash, which is how an open range is written.
    return "clock=" + ClockTime(nStart) + "-" + (nEnd ? ClockTime(nEnd) : std::string());
}

bool ValidSpeed(int32_t nSpeed)
{
    return nSpeed == 1 || nSpeed == 2 || nSpeed == 4 || nSpeed == 8 || nSpeed == 16 || nSpeed == 32 || nSpeed == 64;
}

bool RateControlled(int32_t nSpeed)
{
    return nSpeed != 64;
}

std::string ScaleOf(int32_t nSpeed, bool bBackward)
{
    // Step 8 gives 1, 16 gives 2 and 1 gives 0.125; %g drops trailing zeros, so step 4 backward
    // reads "-0.5".
    const double scale = nSpeed == 64 ? 1.0 : nSpeed / 8.0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%g", bBackward ? "-" : "", scale);
    return buf;
}

}  // namespace vcore
