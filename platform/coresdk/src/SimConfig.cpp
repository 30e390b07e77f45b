#include "SimConfig.h"

#include <cstring>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "ConfigRead.h"
#include "SiteConfig.h"

namespace vcore {

using nlohmann::json;

// Scans in order for an exact match and returns null when there is none. The pointer refers to an
// element of the vector, so adding or removing cameras can leave it dangling.
const CameraCfg* SimConfig::FindCamera(const std::string& id) const
{
    for (const auto& c : cameras)
        if (c.strId == id) return &c;
    return nullptr;
}

const DeviceCfg* SimConfig::FindDevice(const std::string& id) const
{
    for (const auto& d : devices)
        if (d.strId == id) return &d;
    return nullptr;
}

// The cut is made by bytes, so a multi-byte character at the limit can be split. With a size of 8
// and a source of 10 bytes, 7 bytes are copied and the last one is zero.
void CopyField(char* dst, size_t size, const std::string& src)
{
    if (!dst || size == 0) return;
    const size_t n = std::min(size - 1, src.size());
    std::memcpy(dst, src.data(), n);
    // Clears the whole rest of the field, not just one byte, so nothing of an earlier, longer text
    // stays behind. Since n is at most size - 1, at least one zero is written.
    std::memset(dst + n, 0, size - n);
}

namespace {

// An empty object is a valid profile: H.264 at 352x288, 25 pictures a second and no audio. Several
// checks and defaults depend on fields read earlier, so the order of the reads must be kept.
MediaProfile ParseProfile(const json& j, const std::string& where)
{
    if (!j.is_object()) Fail(where + ": a profile must be an object");
    MediaProfile p;
    p.strCodec = Str(j, "codec", "h264", where);
    if (p.strCodec != "h264" && p.strCodec != "h265") Fail(where + ": codec must be \"h264\" or \"h265\"");
    p.nWidth = IntIn(j, "width", 352, 64, 3840, where);
    p.nHeight = IntIn(j, "height", 288, 64, 2160, where);
    if (p.nWidth % 2 || p.nHeight % 2) Fail(where + ": width and height must be even");
    p.nFps = IntIn(j, "fps", 25, 1, 60, where);
    p.nBitrate = IntIn(j, "bitrate", 1000000, 32000, 50000000, where);
    // The default follows the rate just read: a profile that sets only fps to 10 gets a gop of 10,
    // which is one second of pictures.
    p.nGop = IntIn(j, "gop", p.nFps, 1, 600, where);
    p.nSeconds = IntIn(j, "seconds", 2, 1, 60, where);
    // Audio of 8000 samples a second must split evenly over the pictures. At 25 pictures each gets
    // 320 samples; 30 would leave a remainder of 20 and is refused. The check applies to profiles
    // without audio too.
    if (8000 % p.nFps) Fail(where + ": fps must divide 8000 (audio chunks per picture)");
    // Cameras of 1080 lines and more cut each H.264 picture into 8 slices, as many real ones do; smaller
    // pictures are one slice.
    const int slices = !p.IsH265() && p.nHeight >= 1080 ? 8 : 1;
    // The default passes the row check below: 1080 lines make 68 rows of macroblocks, enough for
    // 17 slices. A 288-line picture has 18 rows and so takes at most 4.
    p.nSlices = IntIn(j, "slices", slices, 1, 16, where);
    if (p.IsH265() && p.nSlices != 1) Fail(where + ": slices apply to H.264 pictures only");
    // The encoder gives each slice at least four rows of macroblocks.
    if (p.nSlices > 1 && p.nSlices > (p.nHeight + 15) / 16 / 4)
        Fail(where + ": " + std::to_string(p.nSlices) + " slices need at least " + std::to_string(64 * p.nSlices) +
             " lines");
    const std::string audio = Str(j, "audio", "none", where);
    if (audio == "none")
        p.eAudio = AudioCodec::None;
    else if (audio == "alaw")
        p.eAudio = AudioCodec::ALaw;
    else if (audio == "ulaw")
        p.eAudio = AudioCodec::ULaw;
    else
        Fail(where + ": audio must be \"none\", \"alaw\" or \"ulaw\"");
    return p;
}

// A text names an entry of "profiles"; anything else is parsed as a profile written in place.
MediaProfile ProfileRef(const json& j, const std::map<std::string, MediaProfile>& named, const std::string& where)
{
    if (j.is_string()) {
        auto it = named.find(j.get<std::string>());
        if (it == named.end()) Fail(where + ": unknown profile \"" + j.get<std::string>() + "\"");
        // Returned as a copy, so a camera can later change its audio or slices without touching
        // other cameras that use the same named profile.
        return it->second;
    }
    return ParseProfile(j, where);
}

void ParseInto(const json& doc, int64_t now, SimConfig& cfg)
{
    if (!doc.is_object()) Fail("the configuration must be a JSON object");
    if (doc.contains("platform")) {
        const json& p = doc["platform"];
        cfg.strAddress = Str(p, "address", cfg.strAddress, "platform");
        cfg.nPort = IntIn(p, "port", cfg.nPort, 1, 65535, "platform");
        cfg.nMaxStreams = IntIn(p, "maxStreams", cfg.nMaxStreams, 1, 100000, "platform");
        cfg.nThreads = IntIn(p, "threads", cfg.nThreads, 1, 64, "platform");
        cfg.nOpenLatencyMs = IntIn(p, "openLatencyMs", cfg.nOpenLatencyMs, 0, 5000, "platform");
    }
    for (const json& u : doc.value("users", json::array())) {
        UserCfg user{Str(u, "name", "", "user"), Str(u, "password", "", "user")};
        if (user.strName.empty()) Fail("user: \"name\" is required");
        cfg.users.push_back(user);
    }
    if (cfg.users.empty()) Fail("at least one user is required");
    std::map<std::string, MediaProfile> profiles;
    if (doc.contains("profiles")) {
        if (!doc["profiles"].is_object()) Fail("\"profiles\" must be an object of named profiles");
        for (const auto& [name, j] : doc["profiles"].items()) profiles[name] = ParseProfile(j, "profile " + name);
    }
    std::set<std::string> ids;
    for (const json& d : doc.value("devices", json::array())) {
        DeviceCfg dev;
        dev.strId = Str(d, "id", "", "device");
        if (dev.strId.empty() || dev.strId.size() > 63 || !ids.insert("d:" + dev.strId).second)
            Fail("device: \"id\" must be unique, 1..63 characters");
        dev.strName = Str(d, "name", dev.strId, "device " + dev.strId);
        dev.strAddress = Str(d, "address", "", "device " + dev.strId);
        dev.nType = IntIn(d, "type", 1, 0, 1000, "device " + dev.strId);
        cfg.devices.push_back(dev);
    }
    for (const json& c : doc.value("cameras", json::array())) {
        CameraCfg cam;
        cam.strId = Str(c, "id", "", "camera");
        const std::string where = "camera " + cam.strId;
        if (cam.strId.empty() || cam.strId.size() > 63 || !ids.insert("c:" + cam.strId).second)
            Fail("camera: \"id\" must be unique, 1..63 characters");
        cam.strDevice = Str(c, "device", "", where);
        const DeviceCfg* dev = cfg.FindDevice(cam.strDevice);
        if (!dev) Fail(where + ": unknown device \"" + cam.strDevice + "\"");
        cam.strName = Str(c, "name", cam.strId, where);
        cam.nChannel = IntIn(c, "channel", 1, 1, 4096, where);
        cam.bOnline = Bool(c, "online", true, where);
        if (!c.contains("profile")) Fail(where + ": \"profile\" is required");
        cam.main = ProfileRef(c["profile"], profiles, where);
        if (c.contains("subProfile")) {
            cam.bHasSub = true;
            cam.sub = ProfileRef(c["subProfile"], profiles, where);
        }
        cam.main.nLook = cam.sub.nLook = IntIn(c, "look", 0, 0, kLookCount - 1, where);
        const std::string pack = Str(c, "packaging", dev->nType == 18 ? "frag" : "vovu", where);
        if (!ParsePackaging(pack, cam.ePackaging)) Fail(where + ": packaging must be vovu, ps, ts or frag");
        if ((dev->nType == 18) != (cam.ePackaging == Packaging::Frag))
            Fail(where + ": fragment packets are the packaging of devices of type 18, and only theirs");
        // Program stream cameras are of hikvision make unless the configuration names another.
        cam.strMake = Str(c, "make", cam.ePackaging == Packaging::Ps ? "hikvision" : "zentro", where);
        if (cam.strMake != "hikvision" && cam.strMake != "zentro") Fail(where + ": make must be hikvision or zentro");
        if (cam.ePackaging == Packaging::Frag) {
            // The fragment path carries H.264 pictures only.
            if (cam.main.IsH265() || (cam.bHasSub && cam.sub.IsH265()))
                Fail(where + ": fragment packets carry H.264 only");
            cam.main.eAudio = AudioCodec::None;
            cam.sub.eAudio = AudioCodec::None;
            // Each fragmented slice ends a picture for the receiver: these devices send one slice a picture.
            cam.main.nSlices = 1;
            cam.sub.nSlices = 1;
        }
        if (c.contains("ptz")) {
            const json& p = c["ptz"];
            cam.bPtz = true;
            cam.nPtzResult = IntIn(p, "result", 0, INT32_MIN, INT32_MAX, where + " ptz");
            cam.nPtzDelayMs = IntIn(p, "delayMs", 0, 0, 60000, where + " ptz");
        }
        cam.bTalk = Bool(c, "talk", cam.main.eAudio != AudioCodec::None, where);
        cam.strFile = Str(c, "file", "", where);
        if (!cam.strFile.empty() && cam.ePackaging == Packaging::Frag)
            Fail(where + ": a device of type 18 sends fragment packets, not a media file");
        cam.records = ParseRecords(c, now, where);
        cfg.cameras.push_back(cam);
    }
    if (doc.contains("site")) ParseSite(doc["site"], now, cfg, ids);
    int32_t nextSwitch = 1;
    for (const json& s : doc.value("switchPlans", json::array())) {
        VORTA_SWITCH_INFO info{};
        info.nSwitchId = nextSwitch++;
        info.nInterval = IntIn(s, "interval", 10, 1, 86400, "switch plan");
        CopyField(info.szName, sizeof info.szName, Str(s, "name", "", "switch plan"));
        CopyField(info.szMonitorId, sizeof info.szMonitorId, Str(s, "monitor", "", "switch plan"));
        std::string list;
        int count = 0;
        for (const json& id : s.value("cameras", json::array())) {
            if (!id.is_string() || !cfg.FindCamera(id.get<std::string>())) Fail("switch plan: unknown camera");
            if (count++) list += ',';
            list += id.get<std::string>();
        }
        if (list.size() >= sizeof info.szCameraIds) Fail("switch plan: camera list too long");
        CopyField(info.szCameraIds, sizeof info.szCameraIds, list);
        info.nCameraCount = count;
        cfg.switchPlans.push_back(info);
    }
}

}  // namespace

// On failure out keeps its old contents and only strError is set; on success strError is left as
// it was.
bool ParseSimConfig(const std::string& text, int64_t nowSeconds, SimConfig& out, std::string& strError)
{
    SimConfig cfg;
    try {
        // The last two arguments make the parser throw on bad syntax and skip comments. The
        // built-in document opens with a comment, so it would not load without the second.
        const json doc = json::parse(text, nullptr, true, true);
        ParseInto(doc, nowSeconds, cfg);
    } catch (const ConfigError& e) {
        strError = e.text;
        return false;
    } catch (const std::exception& e) {
        strError = std::string("not valid JSON: ") + e.what();
        return false;
    }
    out = std::move(cfg);
    return true;
}

const std::string& DefaultConfigText()
{
    static const std::string text = R"json(// The built-in platform: one of each kind of camera the clients meet.
{
  "platform": {"address": "127.0.0.1", "port": 9000, "maxStreams": 2000, "threads": 4},
  "users": [
    {"name": "admin", "password": "admin123"},
    {"name": "operator", "password": "operator123"}
  ],
  "profiles": {
    "cif-h264": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 600000, "gop": 25, "seconds": 2},
    "cif-h264-alaw": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 600000, "gop": 25, "seconds": 2, "audio": "alaw"},
    "cif-h264-ulaw": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 600000, "gop": 25, "seconds": 2, "audio": "ulaw"},
    "cif-h265": {"codec": "h265", "width": 352, "height": 288, "fps": 25, "bitrate": 400000, "gop": 25, "seconds": 2},
    "qcif-h264": {"codec": "h264", "width": 176, "height": 144, "fps": 25, "bitrate": 200000, "gop": 25, "seconds": 2}
  },
  "devices": [
    {"id": "dev-nvr-01", "name": "NVR 1", "type": 1, "address": "10.0.1.1"},
    {"id": "dev-ipc-02", "name": "IPC PS", "type": 2, "address": "10.0.1.2"},
    {"id": "dev-ts-03", "name": "Encoder TS", "type": 3, "address": "10.0.1.3"},
    {"id": "dev-frag-18", "name": "Fragment camera", "type": 18, "address": "10.0.1.18"},
    {"id": "dev-talk-21", "name": "Intercom 21", "type": 21, "address": "10.0.1.21"},
    {"id": "dev-talk-25", "name": "Intercom 25", "type": 25, "address": "10.0.1.25"},
    {"id": "dev-cascade", "name": "Lower platform", "type": 1, "address": "10.0.2.1"}
  ],
  "cameras": [
    {"id": "cam-101", "device": "dev-nvr-01", "channel": 1, "name": "Gate", "profile": "cif-h264-alaw",
     "subProfile": "qcif-h264", "packaging": "vovu", "ptz": {"result": 0, "delayMs": 20},
     "records": [{"index": 1, "beginAgo": 7200, "seconds": 60}, {"index": 2, "beginAgo": 3600, "seconds": 60, "type": 2},
                 {"index": 3, "beginAgo": 600, "seconds": 30, "source": 2}]},
    {"id": "cam-102", "look": 1, "device": "dev-nvr-01", "channel": 2, "name": "Hall H.265", "profile": "cif-h265",
     "packaging": "vovu", "records": [{"index": 1, "beginAgo": 3600, "seconds": 60}]},
    {"id": "cam-103", "look": 2, "device": "dev-nvr-01", "channel": 3, "name": "Yard (offline)", "profile": "cif-h264",
     "online": false},
    {"id": "cam-201", "look": 3, "device": "dev-ipc-02", "channel": 1, "name": "Lobby PS", "profile": "cif-h264-ulaw",
     "packaging": "ps", "ptz": {"result": 0, "delayMs": 0},
     "records": [{"index": 1, "beginAgo": 3600, "seconds": 60}]},
    {"id": "cam-202", "look": 4, "device": "dev-ipc-02", "channel": 2, "name": "Stairs PS H.265", "profile": "cif-h265",
     "packaging": "ps"},
    {"id": "cam-301", "look": 5, "device": "dev-ts-03", "channel": 1, "name": "Road TS", "profile": "cif-h264-alaw",
     "packaging": "ts", "records": [{"index": 1, "beginAgo": 3600, "seconds": 60}]},
    {"id": "cam-1801", "look": 6, "device": "dev-frag-18", "channel": 1, "name": "Fragment H.264", "profile": "cif-h264",
     "records": [{"index": 1, "beginAgo": 3600, "seconds": 30}]},
    {"id": "cam-2101", "look": 7, "device": "dev-talk-21", "channel": 1, "name": "Door 21", "profile": "cif-h264-alaw",
     "packaging": "vovu", "talk": true},
    {"id": "cam-2501", "look": 2, "device": "dev-talk-25", "channel": 1, "name": "Door 25", "profile": "cif-h264-ulaw",
     "packaging": "ps", "talk": true},
    {"id": "cam-401@cascade", "look": 8, "device": "dev-cascade", "channel": 1, "name": "Cascaded", "profile": "cif-h264",
     "packaging": "vovu", "records": [{"index": 1, "beginAgo": 3600, "seconds": 30}]}
  ],
  "switchPlans": [
    {"name": "Entrances", "interval": 10, "monitor": "wall-1", "cameras": ["cam-101", "cam-201"]}
  ]
}
)json";
    return text;
}

}  // namespace vcore
