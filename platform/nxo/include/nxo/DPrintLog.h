#pragma once
#include <cstdarg>
#include <cstddef>

#include <nxo/nxo_export.h>
#include <nxo/nxo_log.h>

namespace nxo {

// Log levels; a message is written when its level is at least the configured lowest level.
enum LogLevel : int {
    kLogTrace = 1,
    kLogDebug = 2,
    kLogInfo = 3,
    kLogProgress = 4,  // the system's progress messages ("level 4")
    kLogWarning = 5,
    kLogError = 6,  // the system's failures ("level 6")
    kLogOff = 7,    // as the lowest level: nothing is written
};

// Longest line written, newline included; longer messages are cut to fit.
constexpr size_t kLogLineMax = 4096;

// The process-wide log. Each call writes one line:
//   2026-12-22 16:43:46.123 [12345] PROG Vorta_Ext:120 CPDLLVortaExt::StopPlay <module> message
// (local time with milliseconds, kernel thread id, level name TRACE/DEBUG/INFO/PROG/WARN/ERROR, file,
// line, function, the module in angle brackets only when not empty, then the message).
// The line goes to the application callback when one is installed (nxo_log_set_callback),
// otherwise to the log file when set, otherwise to stderr.
// Settings at start: VORTA_LOG_LEVEL (1..7) and VORTA_LOG_FILE (append; default stderr). Until a
// level is set (that variable or SetLevel) the lowest level is 5 (warnings and errors) for stderr
// and the file, and 4 (the progress lines too) while an application callback is installed.
// Thread-safe; lines of different threads never interleave.
// Never pass passwords, keys or other secrets: the log is kept in the clear.
class NXO_API DPrintLog {
public:
    static DPrintLog& Instance();

    void Log(const char* file, int line, const char* func, const char* module, int level, const char* fmt, ...)
        __attribute__((format(printf, 7, 8)));
    void LogV(const char* file, int line, const char* func, const char* module, int level, const char* fmt,
              va_list args) __attribute__((format(printf, 7, 0)));

    // Lowest level written; values are clamped to 1..7. GetLevel gives the level in force (the
    // default of the current output while none was set).
    void SetLevel(int level);
    int GetLevel() const;
    bool IsEnabled(int level) const { return level >= GetLevel(); }
    // Appends to the file at path from now on; null or "" returns to stderr.
    // False when the file cannot be opened (the output is then unchanged).
    bool SetFile(const char* path);
    // The application callback; see nxo_log_set_callback, which calls this.
    void SetCallback(nxo_log_cb cb, void* user);

    // Formats one line into buf (cap bytes, cap >= 2) exactly as Log writes it, newline and
    // terminator included; returns its length without the terminator. Used by Log and by tests.
    static size_t FormatLine(char* buf, size_t cap, const char* file, int line, const char* func, const char* module,
                             int level, const char* fmt, va_list args) __attribute__((format(printf, 8, 0)));

    struct Impl;

private:
    DPrintLog();
    ~DPrintLog();
    Impl* m_impl;
};

}  // namespace nxo
