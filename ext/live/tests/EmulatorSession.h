// Logs in to the embedded platform with its default configuration (credentials taken from that
// configuration, never written into the test).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// Every core call of the journal named op (without the VORTA_ prefix) made for seq (0: any).
inline std::vector<nlohmann::json> CoreCalls(const std::string& op, int32_t nSeq = 0)
{
    int32_t nNeeded = 0;
    VSIM_GetJournal(nullptr, 0, &nNeeded);
    std::string text(static_cast<size_t>(nNeeded) + 1024, '\0');
    if (VSIM_GetJournal(text.data(), static_cast<int32_t>(text.size()), &nNeeded) != 0) return {};
    std::vector<nlohmann::json> out;
    for (const auto& call : nlohmann::json::parse(text.c_str())) {
        if (call["op"] == op && (nSeq == 0 || call["seq"] == nSeq)) out.push_back(call);
    }
    return out;
}

// Polls pred every 5 ms for at most ms milliseconds of real time.
inline bool WaitUntil(const std::function<bool()>& pred, int ms = 10000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Pictures in the looped clip of a camera of the default configuration (fps * seconds of its
// profile), or 0 when the configuration does not say.
inline int32_t ClipFrames(const char* szCameraId)
{
    int32_t nNeeded = 0;
    VSIM_GetDefaultConfig(nullptr, 0, &nNeeded);
    std::string text(static_cast<size_t>(nNeeded), '\0');
    nlohmann::json cfg;
    if (VSIM_GetDefaultConfig(text.data(), nNeeded, &nNeeded) != 0 || !nxo::DJsonReader::Parse(text.c_str(), cfg))
        return 0;
    for (const auto& cam : cfg["cameras"]) {
        if (cam.value("id", "") != szCameraId) continue;
        const nlohmann::json& profile =
            cam["profile"].is_string() ? cfg["profiles"][cam["profile"].get<std::string>()] : cam["profile"];
        return profile.value("fps", 0) * profile.value("seconds", 0);
    }
    return 0;
}
