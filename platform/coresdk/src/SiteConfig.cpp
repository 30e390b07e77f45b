/*
 * Turns the "site" object into devices and cameras appended to the platform's lists, and strips
 * credentials from URIs found in a text. ParseSite reads devices first, into a map local to the
 * call, because each camera takes its host, port, login, transport and timeout from there. Stream
 * URIs go through Uri, which completes device paths and uses WithoutCredentials to detect an
 * embedded login. A failed check throws, and entries added before it stay in cfg and ids.
 */
#include "SiteConfig.h"

#include <map>

#include "ConfigRead.h"

namespace vcore {

using nlohmann::json;

std::string WithoutCredentials(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t scheme = text.find("://", pos);
        if (scheme == std::string::npos) break;
        const size_t authority = scheme + 3;
        out.append(text, pos, authority - pos);
        // The authority ends at the path, the end of the token or the line.
        size_t end = text.find_first_of("/?# \t\r\n\"'<>", authority);
        if (end == std::string::npos) end = text.size();
        // The search runs backwards so that a password containing '@' goes as a whole: "u:a@b@cam"
        // leaves "cam". It may run past the start of the authority, so the next line accepts only
        // a hit inside it; an '@' in a path or query is kept.
        const size_t at = text.rfind('@', end == authority ? authority : end - 1);
        pos = at != std::string::npos && at >= authority && at < end ? at + 1 : authority;
    }
    // Copies the tail after the last authority start, or the whole text when no scheme was found.
    out.append(text, pos, std::string::npos);
    return out;
}

namespace {

// What cameras need from their device while parsing. The login stays out of DeviceCfg and is
// copied into each SiteCamera instead.
struct SiteDevice {
    std::string strHost;
    int nPort = 554;
    std::string strUser, strPassword;
    bool bUdp = false;
    int nTimeoutMs = 5000;
};

// Returns true for UDP. The default is def, so a camera that names no transport inherits its
// device's.
bool Transport(const json& j, bool def, const std::string& where)
{
    const std::string t = Str(j, "transport", def ? "udp" : "tcp", where);
    if (t != "tcp" && t != "udp") Fail(where + ": transport must be \"tcp\" or \"udp\"");
    return t == "udp";
}

// A path on the device, or a full rtsp:// URI without credentials.
std::string Uri(const std::string& value, const SiteDevice& dev, const std::string& where)
{
    if (value.empty()) return value;
    if (value[0] == '/') return "rtsp://" + dev.strHost + ":" + std::to_string(dev.nPort) + value;
    if (value.rfind("rtsp://", 0) != 0) Fail(where + ": a stream URI is a path (\"/...\") or an rtsp:// URI");
    if (WithoutCredentials(value) != value)
        Fail(where + ": an rtsp:// URI must not carry user:password@ (give \"user\" and \"password\" on the device)");
    return value;
}

// An unknown name fails rather than yielding 0, because 0 already stands for both no audio and
// AAC.
int AudioCode(const std::string& audio, const std::string& where)
{
    if (audio == "none" || audio == "aac") return 0;  // the camera list has no code for AAC
    if (audio == "alaw") return 14;
    if (audio == "ulaw") return 22;
    Fail(where + ": audio must be \"none\", \"alaw\", \"ulaw\" or \"aac\"");
}

}  // namespace

void ParseSite(const json& site, int64_t now, SimConfig& cfg, std::set<std::string>& ids)
{
    if (!site.is_object()) Fail("\"site\" must be an object");
    std::map<std::string, SiteDevice> devices;
    for (const json& d : site.value("devices", json::array())) {
        DeviceCfg dev;
        dev.strId = Str(d, "id", "", "site device");
        const std::string where = "site device " + dev.strId;
        // The "d:" and "c:" prefixes let a device and a camera share an id while two devices
        // cannot. The length tests come first, so a rejected id is not inserted.
        if (dev.strId.empty() || dev.strId.size() > 63 || !ids.insert("d:" + dev.strId).second)
            Fail("site device: \"id\" must be unique, 1..63 characters");
        dev.strName = Str(d, "name", dev.strId, where);
        dev.nType = IntIn(d, "type", 1, 0, 1000, where);
        // Type 18 selects the extension's own fragment path, which an RTSP stream does not take.
        if (dev.nType == 18) Fail(where + ": type 18 (fragment packets) is not a type of RTSP devices");
        SiteDevice sd;
        sd.strHost = Str(d, "address", "", where);
        // The host is pasted into URIs by Uri, where a '/' would end the authority early and an
        // '@' would read as a login.
        if (sd.strHost.empty() || sd.strHost.find_first_of("/@ ") != std::string::npos)
            Fail(where + ": \"address\" (the device's host) is required");
        dev.strAddress = sd.strHost;
        sd.nPort = IntIn(d, "rtspPort", 554, 1, 65535, where);
        sd.strUser = Str(d, "user", "", where);
        sd.strPassword = Str(d, "password", "", where);
        sd.bUdp = Transport(d, false, where);
        sd.nTimeoutMs = IntIn(d, "timeoutMs", 5000, 100, 60000, where);
        devices[dev.strId] = sd;
        cfg.devices.push_back(dev);
    }
    for (const json& c : site.value("cameras", json::array())) {
        CameraCfg cam;
        cam.strId = Str(c, "id", "", "site camera");
        const std::string where = "site camera " + cam.strId;
        if (cam.strId.empty() || cam.strId.size() > 63 || !ids.insert("c:" + cam.strId).second)
            Fail("site camera: \"id\" must be unique, 1..63 characters");
        cam.strDevice = Str(c, "device", "", where);
        // Only devices of this site object are in the map, so a camera cannot refer to any other
        // device in cfg.
        auto dev = devices.find(cam.strDevice);
        if (dev == devices.end()) Fail(where + ": unknown site device \"" + cam.strDevice + "\"");
        cam.strName = Str(c, "name", cam.strId, where);
        cam.nChannel = IntIn(c, "channel", 1, 1, 4096, where);
        auto sc = std::make_shared<SiteCamera>();
        sc->strUser = dev->second.strUser;
        sc->strPassword = dev->second.strPassword;
        sc->bUdp = Transport(c, dev->second.bUdp, where);
        sc->nTimeoutMs = dev->second.nTimeoutMs;
        sc->strMain = Uri(Str(c, "main", "", where), dev->second, where);
        if (sc->strMain.empty()) Fail(where + ": \"main\" (the live stream's URI) is required");
        sc->strSub = Uri(Str(c, "sub", "", where), dev->second, where);
        sc->strReplay = Uri(Str(c, "replay", "", where), dev->second, where);
        // The boolean true means the back channel shares the main stream's URI, and false means
        // none. A string is resolved like the other URIs, and a missing key leaves it empty.
        if (c.contains("backchannel") && c["backchannel"].is_boolean())
            sc->strBackchannel = c["backchannel"].get<bool>() ? sc->strMain : "";
        else
            sc->strBackchannel = Uri(Str(c, "backchannel", "", where), dev->second, where);
        cam.bHasSub = !sc->strSub.empty();
        cam.bTalk = !sc->strBackchannel.empty();
        // What the camera list shows; the stream itself says what it carries.
        const json video = c.value("video", json::object());
        cam.main.strCodec = Str(video, "codec", "h264", where);
        if (cam.main.strCodec != "h264" && cam.main.strCodec != "h265")
            Fail(where + ": video codec must be \"h264\" or \"h265\"");
        cam.main.nWidth = IntIn(video, "width", 0, 0, 8192, where);
        cam.main.nHeight = IntIn(video, "height", 0, 0, 8192, where);
        cam.main.nFps = IntIn(video, "fps", 0, 0, 240, where);
        cam.nSiteAudioCode = AudioCode(Str(c, "audio", "none", where), where);
        cam.records = ParseRecords(c, now, where);
        // Record URIs are completed in place, so that later comparisons between files see full
        // URIs. The check needs strReplay already set, as ReplayUri falls back to it.
        for (auto& r : cam.records) {
            r.strUri = Uri(r.strUri, dev->second, where + " record");
            if (sc->ReplayUri(r).empty())
                Fail(where + ": record " + std::to_string(r.nIndex) + " has no replay URI (\"replay\" or \"uri\")");
        }
        // From here the camera is shared as const, so every field of sc must be filled before this
        // move.
        cam.site = std::move(sc);
        cfg.cameras.push_back(std::move(cam));
    }
}

}  // namespace vcore
