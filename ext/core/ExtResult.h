// Named results of the extension's internal functions. Each family's exports turn them into the
// codes their documentation gives, through one table beside those exports.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ExtResult {
    kOk,
    kBadArgument,       // a null pointer or a request that does not hold together
    kNoFreePort,        // every player port is in use
    kNoStream,          // no record under the handle and seq
    kNoThread,          // a worker thread could not be started
    kNoMemory,          // the memory for the step could not be had
    kRefused,           // the player or the core SDK refused the step
    kUnsupported,       // a value the player's steps cannot reach
    kNameTooLong,       // a file name that does not fit its 260-byte field (it is refused, never cut)
    kConverterRefused,  // no format converter (a container file) could be made for the output
    kDataLost,          // a recording ended, but its file misses data
    kFileUnreadable,    // a file cannot be opened or read
    kFileNotCreated,    // a file cannot be created or written
    kTooLong,           // a text longer than the export takes
    kNoTarget,          // no window or file path for the step
    kNoPlayer,          // the stream's record has no player (yet)
    kNoValue,           // the player has no value to give yet
    kTimedOut,          // what was waited for did not come in time
    kWrongMode,         // the stream was opened in a mode the step does not serve
    kForwarded,         // the code of the core SDK or of another export, handed on as it came
};

// A result with the code it carries when it is kForwarded.
struct ExtStatus {
    ExtResult result = ExtResult::kOk;
    int32_t nForwarded = 0;

    // 0 is success in every layer beneath: it is kOk, any other code is handed on.
    static ExtStatus Forward(int32_t nCode)
    {
        return nCode == 0 ? ExtStatus{} : ExtStatus{ExtResult::kForwarded, nCode};
    }
    bool Ok() const { return result == ExtResult::kOk; }
};

// One row of an exports table: what Export returns for result.
template <class Export>
struct ExtResultRow {
    Export exp;
    ExtResult result;
    int32_t nCode;
};

// A result without a row in the table is a generic failure.
constexpr int32_t kUnmappedResultCode = -1;

// The code of result for exp: 0 for kOk in every export, a forwarded code as it came, the rest
// from the table.
template <class Export, size_t N>
constexpr int32_t CodeOf(const ExtResultRow<Export> (&table)[N], Export exp, ExtStatus status)
{
    if (status.result == ExtResult::kOk) return 0;
    if (status.result == ExtResult::kForwarded) return status.nForwarded;
    for (const ExtResultRow<Export>& row : table) {
        if (row.exp == exp && row.result == status.result) return row.nCode;
    }
    return kUnmappedResultCode;
}

template <class Export, size_t N>
constexpr int32_t CodeOf(const ExtResultRow<Export> (&table)[N], Export exp, ExtResult result)
{
    return CodeOf(table, exp, ExtStatus{result, 0});
}
