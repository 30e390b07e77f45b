// The embedded platform for the extension's tests: the platform session (login, configuration,
// journal), waiting with a time limit, and the live request the tests open streams with.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "PlatformSession.h"
#include "Vorta_Ext.h"
#include "WaitUntil.h"

inline VORTA_REALPLAY_REQUEST LiveRequest(const char* szCameraId)
{
    VORTA_REALPLAY_REQUEST req{};
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    return req;
}
