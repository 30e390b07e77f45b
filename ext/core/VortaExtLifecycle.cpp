// The lifecycle exports.
#include "core/ExtLog.h"
#include "core/PDLLVortaExt.h"

extern "C" {

int32_t VORTA_InitExt(void)
{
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

}  // extern "C"
