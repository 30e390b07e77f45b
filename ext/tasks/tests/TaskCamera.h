// One camera of a task request, as the tests of tours write them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Vorta_Ext.h"

// The camera's main stream, shown nDwell seconds.
inline VORTA_TASK_CAMERA Cam(const char* szId, int32_t nDwell)
{
    VORTA_TASK_CAMERA c{};
    std::snprintf(c.szCameraId, sizeof c.szCameraId, "%s", szId);
    c.nStreamType = 1;
    c.nDwellSeconds = nDwell;
    return c;
}
