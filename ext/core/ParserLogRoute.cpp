#include "core/ParserLogRoute.h"

#include <atomic>

#include <nxo/DPrintLog.h>

#include "ZStreamParser.h"

namespace {

void ParserLineToLog(int level, const char* line, void*)
{
    nxo::DPrintLog::Instance().Log("ZStreamParser", 0, "", "", level, "%s", line);
}

// The parser library may outlive this one: its hook must not point here after the unload.
struct RouteRemoval {
    std::atomic<bool> bInstalled{false};
    ~RouteRemoval()
    {
        if (bInstalled.load()) ZSP_SetLogCallback(nullptr, nullptr);
    }
};
RouteRemoval g_route;

}  // namespace

void RouteParserLinesToLog()
{
    if (!nxo::DPrintLog::Instance().IsEnabled(ZSP_LOG_DEBUG)) return;
    ZSP_SetLogCallback(&ParserLineToLog, nullptr);
    g_route.bInstalled.store(true);
}
