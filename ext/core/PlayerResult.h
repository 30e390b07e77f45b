// The player answers non-zero for success and 0 for failure; the extension's own functions and its
// exports answer 0 for success. A player's answer is turned around here and nowhere else.
#pragma once

#include <cstdint>

// The player call succeeded.
constexpr bool PlayerSucceeded(int32_t nPlayerRet)
{
    return nPlayerRet != 0;
}

// 0 when the player call succeeded, else nFailure (the code the caller documents for it).
constexpr int32_t ResultOfPlayer(int32_t nPlayerRet, int32_t nFailure)
{
    return PlayerSucceeded(nPlayerRet) ? 0 : nFailure;
}
