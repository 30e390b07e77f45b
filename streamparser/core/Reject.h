// Rejections that name their field.
//
// A parser that turns input down says which field and why in one debug line ("TS PMT
// section_length 1030 > 1021"), then returns its rejection. The line goes to the log hook the
// application installed (ZSP_SetLogCallback), else to stderr when VORTA_LOG_LEVEL asks for debug
// lines (1 or 2). With neither, a rejection costs one relaxed load and no formatting.
#pragma once

#include <atomic>

namespace Zentro::StreamParser {

// The level the parser's lines carry: debug, as in the SDK's log.
constexpr int kRejectLogLevel = 2;

extern std::atomic<bool> g_bRejectLogOn;

inline bool RejectLogOn()
{
    return g_bRejectLogOn.load(std::memory_order_relaxed);
}

// Formats one line and hands it on; call only when RejectLogOn().
void LogReject(const char* fmt, ...) __attribute__((format(printf, 1, 2), cold));

// Installs the application's hook (null: back to the VORTA_LOG_LEVEL default).
using RejectLogHook = void (*)(int level, const char* line, void* user);
void SetRejectLogHook(RejectLogHook hook, void* user);

}  // namespace Zentro::StreamParser

// Logs why, when lines are wanted.
#define ZSP_REJECT_LOG(...)                                                                                            \
    do {                                                                                                               \
        if (::Zentro::StreamParser::RejectLogOn()) ::Zentro::StreamParser::LogReject(__VA_ARGS__);                     \
    } while (0)

// Returns `result` from the enclosing function unless cond holds, logging the reason: a printf
// format and its values naming the field, its value and the bound it broke. A function without
// a result passes void().
#define ZSP_RCHECK(cond, result, ...)                                                                                  \
    do {                                                                                                               \
        if (!(cond)) [[unlikely]] {                                                                                    \
            ZSP_REJECT_LOG(__VA_ARGS__);                                                                               \
            return result;                                                                                             \
        }                                                                                                              \
    } while (0)
