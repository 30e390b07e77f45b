/*
 * Logs a PES header that grew too long; it changes no assembler state.
 */
#include "TsPes.h"

namespace Zentro::StreamParser::Ts {

void LogPesHeaderTooLong(size_t nGathered)
{
    ZSP_REJECT_LOG("TS PES header not whole after %zu bytes > %zu: PES not followed", nGathered, kMaxGatheredPesHeader);
}

}  // namespace Zentro::StreamParser::Ts
