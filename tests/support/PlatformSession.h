// The embedded platform as the tests meet it: its built-in configuration, a login as the
// configuration's first user (credentials taken from that configuration, never written into a
// test), and the journal of the core calls it served.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <nxo/DJsonReader.h>

#include "Vorta_Core.h"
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

// One record file of a camera of the configuration: its index, begin (seconds since 1970) and length.
struct RecordSpan {
    int32_t index;
    uint64_t begin;
    int32_t seconds;
};

// A camera of the configuration with its record files; packaging empty: the device's own.
inline nlohmann::json RecordCamera(const std::string& id, const std::string& device, int32_t channel,
                                   const std::string& profile, const std::string& packaging,
                                   std::initializer_list<RecordSpan> records)
{
    nlohmann::json cam = {{"id", id}, {"device", device}, {"channel", channel}, {"profile", profile}};
    if (!packaging.empty()) cam["packaging"] = packaging;
    cam["records"] = nlohmann::json::array();
    for (const RecordSpan& r : records)
        cam["records"].push_back({{"index", r.index}, {"begin", r.begin}, {"seconds", r.seconds}});
    return cam;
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

// Loads cfg into the platform, starts the core SDK and logs in as cfg's first user; the handle, or 0.
inline int32_t LoginPlatform(const nlohmann::json& cfg)
{
    if (VSIM_LoadConfigText(cfg.dump().c_str()) != 0 || VORTA_Init() != 0) return 0;
    return LoginFirstUser(cfg);
}

inline int32_t LoginDefaultPlatform()
{
    if (VSIM_LoadDefaultConfig() != 0 || VORTA_Init() != 0) return 0;
    nlohmann::json cfg;
    return DefaultPlatformConfig(cfg) ? LoginFirstUser(cfg) : 0;
}

// A second login to the loaded platform, with the default configuration's first user.
inline int32_t LoginAgain()
{
    nlohmann::json cfg;
    return DefaultPlatformConfig(cfg) ? LoginFirstUser(cfg) : 0;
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

// Pictures in the looped clip of a camera of the default configuration (fps * seconds of its
// profile), or 0 when the configuration does not say.
inline int32_t ClipFrames(const char* szCameraId)
{
    nlohmann::json cfg;
    if (!DefaultPlatformConfig(cfg)) return 0;
    for (const auto& cam : cfg["cameras"]) {
        if (cam.value("id", "") != szCameraId) continue;
        const nlohmann::json& profile =
            cam["profile"].is_string() ? cfg["profiles"][cam["profile"].get<std::string>()] : cam["profile"];
        return profile.value("fps", 0) * profile.value("seconds", 0);
    }
    return 0;
}
