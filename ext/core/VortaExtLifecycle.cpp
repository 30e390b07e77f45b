// The lifecycle exports: the extension's start, its end, and the end of one core SDK handle.
#include "core/ExtLog.h"
#include "core/PDLLVortaExt.h"
#include "core/ParserLogRoute.h"

extern "C" {

int32_t VORTA_InitExt(void)
{
    RouteParserLinesToLog();
    VortaDllExt.Initialize();
    API_LOG("VORTA_InitExt", kLogProgress, "[VORTA_EXT]VortaDllExt.Initialize()");
    return 0;
}

int32_t VORTA_UnitExt(void)
{
    VortaDllExt.Uninitialize();
    API_LOG("VORTA_UnitExt", kLogProgress, "[VORTA_EXT]VortaDllExt.Uninitialize()");
    return 0;
}

int32_t VORTA_CloseTasksByDLLHandle(int32_t nPDLLHandle)
{
    API_LOG("VORTA_CloseTasksByDLLHandle", kLogProgress, "[VORTA_EXT]VORTA_CloseTasksByDLLHandle handle = %d",
            nPDLLHandle);
    VortaDllExt.CloseHandleRecords(nPDLLHandle);
    return 0;
}

}  // extern "C"
