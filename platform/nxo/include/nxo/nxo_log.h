#pragma once
// C interface through which an application receives the base library's log.
#include <nxo/nxo_export.h>

#ifdef __cplusplus
extern "C" {
#endif

// Receives one log line: level 1..6 (see nxo::LogLevel) and the line text without its newline
// (time, thread, level, place and message, as nxo::DPrintLog documents), terminated, valid only
// during the call. Called on whatever thread logged; calls from several threads may overlap, so the
// callback must be thread-safe. Log calls made from inside the callback go to the file or stderr.
typedef void (*nxo_log_cb)(int level, const char* text, void* user);

// Installs the callback (lines then go only to it); null restores the file/stderr output.
// When it returns, the previous callback is no longer running on any other thread and will not be
// called again, so its user data may be freed (called from inside a callback it does not wait).
NXO_API void nxo_log_set_callback(nxo_log_cb cb, void* user);
// Lowest level delivered (1..7; 7 = nothing). Until one is set here or by VORTA_LOG_LEVEL it is 5
// (warnings and errors) for stderr and the log file, and 4 (progress lines too) for a callback.
NXO_API void nxo_log_set_level(int level);
NXO_API int nxo_log_get_level(void);

#ifdef __cplusplus
}
#endif
