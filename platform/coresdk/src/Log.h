// Log lines of the core go to the base library's print log, file "Vorta_Core".
#pragma once

#include <nxo/DPrintLog.h>

#define VCORE_LOG(level, ...)                                                                                          \
    ::nxo::DPrintLog::Instance().Log("Vorta_Core", __LINE__, __func__, "", (level), __VA_ARGS__)
