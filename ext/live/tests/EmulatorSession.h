// Logs in to the embedded platform with its default configuration (credentials taken from that
// configuration, never written into the test).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>
#include <nxo/DJsonReader.h>

#include "Vorta_Core.h"
#include "Vorta_Ext.h"
#include "Vorta_Sim.h"

// The platform's built-in configuration as JSON; false when it cannot be read.
inline bool DefaultPlatformConfig(nlohmann::json& cfg)
{
    int32_t nNeeded = 0;
    VSIM_GetDefaultConfig(nullptr, 0, &nNeeded);
    if (nNeeded <= 0) return false;
    std::string text(static_cast<size_t>(nNeeded), '\0');
    if (VSIM_GetDefaultConfig(text.data(), nNeeded, &nNeeded) != 0) return false;
    return nxo::DJsonReader::Parse(text.c_str(), cfg);
}

// Logs in to the loaded platform at cfg's address as cfg's first user; the handle, or 0.
inline int32_t LoginFirstUser(const nlohmann::json& cfg)
{
    const auto& user = cfg["users"][0];
    int32_t h = 0;
    const int32_t r =
        VORTA_Login(cfg["platform"]["address"].get<std::string>().c_str(), cfg["platform"]["port"].get<int>(),
                    user["name"].get<std::string>().c_str(), user["password"].get<std::string>().c_str(), &h);
    return r == 0 ? h : 0;
}

inline int32_t LoginDefaultPlatform()
{
    if (VSIM_LoadDefaultConfig() != 0 || VORTA_Init() != 0) return 0;
    nlohmann::json cfg;
    return DefaultPlatformConfig(cfg) ? LoginFirstUser(cfg) : 0;
}

inline VORTA_REALPLAY_REQUEST LiveRequest(const char* szCameraId)
{
    VORTA_REALPLAY_REQUEST req{};
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    return req;
}
