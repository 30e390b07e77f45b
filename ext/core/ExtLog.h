// Logging of the extension through the base library's print log. Exports log with file "Vorta_Ext",
// the extension object's methods with file "PDLLVortaExt"; the module string is always empty.
#pragma once

#include <nxo/DPrintLog.h>

constexpr int kLogProgress = 4;
constexpr int kLogFailure = 6;

#define VORTA_LOG(file, func, level, ...) ::nxo::DPrintLog::Instance().Log(file, __LINE__, func, "", level, __VA_ARGS__)
// A method of the extension object: `method` is the bare name, e.g. "StopPlay".
#define OBJ_LOG(method, level, ...) VORTA_LOG("PDLLVortaExt", "CPDLLVortaExt::" method, level, __VA_ARGS__)
// An exported function: `func` is its name, e.g. "VORTA_StartRealplay".
#define API_LOG(func, level, ...) VORTA_LOG("Vorta_Ext", func, level, __VA_ARGS__)
