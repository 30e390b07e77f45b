// The simulated platform's configuration, read from JSON (comments allowed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MediaProfile.h"
#include "Packager.h"
#include "Vorta_Core.h"

namespace vcore {

struct RecordFileCfg {
    int32_t nIndex = 0;
    int32_t nSourceType = 1;
    int32_t nRecordType = 1;
    uint64_t nBegin = 0;  // seconds since 1970
    uint64_t nEnd = 0;
    // Site cameras: the size a query reports, and the file's own replay URI (empty: the camera's).
    uint32_t nSizeKB = 0;
    std::string strUri;
};

struct SiteCamera;

struct CameraCfg {
    std::string strId, strDevice, strName;
    int32_t nChannel = 1;
    bool bOnline = true;
    MediaProfile main;
    bool bHasSub = false;
    MediaProfile sub;
    Packaging ePackaging = Packaging::Vovu;
    std::string strMake;  // "hikvision" (program streams with the "IMKH" header) or "zentro"
    bool bPtz = false;
    int32_t nPtzResult = 0;
    int32_t nPtzDelayMs = 0;
    bool bTalk = false;
    std::string strFile;  // a media file served instead of the clip
    std::vector<RecordFileCfg> records;
    // Set for a camera of the site: its streams come over RTSP from a real device, not from clips.
    std::shared_ptr<const SiteCamera> site;
    int32_t nSiteAudioCode = 0;  // site cameras: the audio code the camera list shows
};

struct DeviceCfg {
    std::string strId, strName, strAddress;
    int32_t nType = 1;
};

struct UserCfg {
    std::string strName, strPassword;
};

struct SimConfig {
    std::string strAddress = "127.0.0.1";
    int32_t nPort = 9000;
    int32_t nMaxStreams = 2000;
    int32_t nThreads = 4;
    int32_t nOpenLatencyMs = 20;  // real time from an open to its first block
    std::vector<UserCfg> users;
    std::vector<DeviceCfg> devices;
    std::vector<CameraCfg> cameras;
    std::vector<VORTA_SWITCH_INFO> switchPlans;

    const CameraCfg* FindCamera(const std::string& id) const;
    const DeviceCfg* FindDevice(const std::string& id) const;
};

// Parses and checks a document; nowSeconds resolves "beginAgo". False with strError on failure.
bool ParseSimConfig(const std::string& text, int64_t nowSeconds, SimConfig& out, std::string& strError);

// The built-in document (see README.md).
const std::string& DefaultConfigText();

// Copies text into a fixed field, cut to fit and terminated.
void CopyField(char* dst, size_t size, const std::string& src);

}  // namespace vcore
