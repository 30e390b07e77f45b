#include "Reject.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Zentro::StreamParser {
namespace {

// VORTA_LOG_LEVEL as the SDK's log reads it: 1 (trace) and 2 (debug) want these lines.
bool EnvWantsDebug()
{
    const char* level = std::getenv("VORTA_LOG_LEVEL");
    if (!level || !*level) return false;
    const long n = std::strtol(level, nullptr, 10);
    return n >= 1 && n <= kRejectLogLevel;
}

struct SHook {
    std::mutex lock;  // one line at a time; the hook is not changed under a line being written
    RejectLogHook fn = nullptr;
    void* user = nullptr;
    bool bEnvDebug = EnvWantsDebug();
};

SHook& Hook()
{
    static SHook hook;
    return hook;
}

}  // namespace

std::atomic<bool> g_bRejectLogOn{Hook().bEnvDebug};

void SetRejectLogHook(RejectLogHook hook, void* user)
{
    SHook& h = Hook();
    std::lock_guard<std::mutex> guard(h.lock);
    h.fn = hook;
    h.user = user;
    g_bRejectLogOn.store(hook != nullptr || h.bEnvDebug, std::memory_order_relaxed);
}

void LogReject(const char* fmt, ...)
{
    char line[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    SHook& h = Hook();
    std::lock_guard<std::mutex> guard(h.lock);
    if (h.fn)
        h.fn(kRejectLogLevel, line, h.user);
    else if (h.bEnvDebug)
        std::fprintf(stderr, "DEBUG <streamparser> %s\n", line);
}

}  // namespace Zentro::StreamParser
