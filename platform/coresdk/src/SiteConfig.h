// The site: real RTSP/ONVIF devices and their cameras, read from the "site" object of the
// configuration. Site devices and cameras join the platform's lists; a site camera's streams are
// opened on its device instead of being made from clips.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "SimConfig.h"

namespace vcore {

// Where and how one RTSP stream is opened. The URI never carries user:password@; the credentials
// only go into the Authorization the server asks for.
struct RtspEndpoint {
    std::string strUri;
    std::string strUser, strPassword;
    bool bUdp = false;          // RTP and RTCP over UDP; otherwise interleaved on the RTSP connection
    int32_t nTimeoutMs = 5000;  // bound of each exchange with the device
};

struct SiteCamera {
    std::string strUser, strPassword;
    bool bUdp = false;
    int32_t nTimeoutMs = 5000;
    std::string strMain, strSub, strReplay, strBackchannel;  // full rtsp:// URIs; empty = none

    RtspEndpoint Endpoint(const std::string& uri) const { return {uri, strUser, strPassword, bUdp, nTimeoutMs}; }
    // The replay URI of a record file: its own, else the camera's (empty when neither).
    const std::string& ReplayUri(const RecordFileCfg& file) const
    {
        return file.strUri.empty() ? strReplay : file.strUri;
    }
};

// Reads doc["site"] into cfg: site devices go to cfg.devices, site cameras (with `site` set) to
// cfg.cameras. ids holds the ids taken so far ("d:" devices, "c:" cameras). Throws ConfigError.
void ParseSite(const nlohmann::json& site, int64_t nowSeconds, SimConfig& cfg, std::set<std::string>& ids);

// A URI with every user:password@ taken out of it (also inside a longer text such as an SDP).
std::string WithoutCredentials(const std::string& text);

}  // namespace vcore
