// Recordings of running streams: the player's own recording, and the converter recording of the
// stream's received data. Both work on the stream's play record; they hold no state of their own.
#pragma once

#include <cstdint>

#include "core/ExtResult.h"

// kBadArgument (null name), kNameTooLong, kNoStream (no such stream or no player yet), kRefused
// (the player refused).
ExtResult StartPlayerRecord(int32_t nPDLLHandle, int32_t nSeq, const char* szFileName, int32_t nType);
// kNoStream, kRefused.
ExtResult StopPlayerRecord(int32_t nPDLLHandle, int32_t nSeq);
// One converter per stream: a new recording finishes the one before. kBadArgument, kNameTooLong,
// kConverterRefused (the format cannot carry the stream's video, or no file could be made); kOk
// also when there is no such stream (nothing is recorded then).
ExtResult StartConverterRecord(int32_t nPDLLHandle, int32_t nSeq, const char* szFileName, uint32_t nFormat);
// The recording is finished either way; kDataLost tells that its file misses data.
ExtResult StopConverterRecord(int32_t nPDLLHandle, int32_t nSeq);
