// vorta-demo: a wall of 16 live views on the embedded platform, with a table per camera, a snapshot
// of each camera and the whole wall as one PNG; then a remote playback, a download, a local
// recording and a talk, and a summary of every family with what it measured.
//
//   vorta-demo [--out DIR] [--seconds N] [--user NAME] [--site FILE]
//
// Logs in with the platform's default configuration; the user (and its password) come from that
// configuration unless --user and the environment variable VORTA_DEMO_PASSWORD name others.
// --site FILE loads a configuration with a site of real RTSP/ONVIF cameras instead: the wall shows
// the site's cameras (16 views, the cameras taking turns), the tour, PTZ and snapshot use its first cameras, playback
// and download its first camera with a replay URI, talk its first camera with a back channel.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <nxo/DJsonReader.h>
#include <nxo/DPrintLog.h>

#include "DemoDownload.h"
#include "DemoOverlays.h"
#include "DemoPlayback.h"
#include "DemoRecording.h"
#include "DemoSummary.h"
#include "DemoTalk.h"
#include "DemoWall.h"
#include "Vorta_Core.h"
#include "Vorta_Ext.h"
#include "Vorta_Sim.h"
#include "vwin/Windows.h"

namespace {

constexpr int kWallViews = 16;

struct Options {
    std::string strOut = "demo-out";
    int nSeconds = 5;
    std::string strUser;
    std::string strSite;
};

bool ParseArgs(int argc, char** argv, Options& opt)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc) {
            opt.strOut = argv[++i];
        } else if (a == "--seconds" && i + 1 < argc) {
            opt.nSeconds = std::atoi(argv[++i]);
            if (opt.nSeconds < 1 || opt.nSeconds > 600) return false;
        } else if (a == "--user" && i + 1 < argc) {
            opt.strUser = argv[++i];
        } else if (a == "--site" && i + 1 < argc) {
            opt.strSite = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

// Creates each level in turn: "a/b" makes "a", then "a/b". A level that exists already (EEXIST) is
// no failure, so the demo can run again into the same directory. An empty path creates nothing and
// succeeds.
bool MakeDirs(const std::string& path)
{
    std::string cur;
    for (size_t i = 0; i <= path.size(); ++i) {
        // The loop takes one step past the end, because no slash follows the last component. With
        // a leading slash, cur is still empty at the first separator and nothing is created for
        // it.
        if (i == path.size() || path[i] == '/') {
            if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) cur += path[i];
    }
    return true;
}

// Device type 18 decides before packaging and codec are looked at; an unknown packaging is named
// VOVU. For example "ps", "hikvision", type 0 and "h265" give "PS with IMKH header, H.265".
std::string PackagingName(const std::string& packaging, const std::string& make, int deviceType,
                          const std::string& codec)
{
    std::string name;
    if (deviceType == 18) {
        name = "H.264 fragments (type 18)";
    } else if (packaging == "ps") {
        name = make == "hikvision" ? "PS with IMKH header" : "PS";
    } else if (packaging == "ts") {
        name = "TS";
    } else {
        name = "VOVU";
    }
    if (deviceType != 18 && codec == "h265") name += ", H.265";
    return name;
}

// The platform's default configuration: where to log in, who, and the cameras with their packaging.
bool ReadPlatform(nlohmann::json& cfg)
{
    // The first call passes no buffer and serves only to learn the size; the second fills a string
    // of that size.
    int32_t nNeeded = 0;
    VSIM_GetDefaultConfig(nullptr, 0, &nNeeded);
    if (nNeeded <= 0) return false;
    std::string text(static_cast<size_t>(nNeeded), '\0');
    if (VSIM_GetDefaultConfig(text.data(), nNeeded, &nNeeded) != 0) return false;
    // Parsing from c_str() ends at the first zero byte, so a terminator counted in nNeeded does
    // not reach the parser.
    return nxo::DJsonReader::Parse(text.c_str(), cfg);
}

// A configuration file of the caller's (a site): its text as JSON; false when it cannot be read.
bool ReadConfigFile(const std::string& path, nlohmann::json& cfg)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    return in.good() || in.eof() ? nxo::DJsonReader::Parse(text.c_str(), cfg) : false;
}

// A site camera's stream in words, from what the site says of it ("RTSP, H.264, G.711 A-law").
std::string SiteStreamName(const nlohmann::json& c)
{
    static const std::map<std::string, std::string> names = {
        {"h264", "H.264"}, {"h265", "H.265"}, {"alaw", "G.711 A-law"}, {"ulaw", "G.711 mu-law"}, {"aac", "AAC"}};
    std::string name = "RTSP";
    auto add = [&](const std::string& codec) {
        if (codec.empty() || codec == "none") return;
        const auto it = names.find(codec);
        name += ", " + (it != names.end() ? it->second : codec);
    };
    if (c.contains("video") && c["video"].is_object()) add(c["video"].value("codec", ""));
    add(c.value("audio", ""));
    return name;
}

// The demo's cameras and which of them each family uses.
struct DemoCast {
    std::vector<DemoCamera> vecWall;
    DemoOverlayCameras overlays;
    std::string strRecord;  // playback and download
    std::string strLive;    // local recording
    std::string strTalk;
};

// Whether the platform lists the camera as taking PTZ commands (RTSP cameras of a site do not).
bool OffersPtz(int32_t h, const std::string& strCamera)
{
    int32_t nCount = 0;
    VORTA_GetCameraList(h, nullptr, 0, &nCount);
    std::vector<VORTA_CAMERA_INFO> cams(static_cast<size_t>(std::max(nCount, 0)));
    if (nCount <= 0 || VORTA_GetCameraList(h, cams.data(), nCount, &nCount) != 0) return true;
    for (const VORTA_CAMERA_INFO& c : cams)
        if (strCamera == c.szCameraId) return c.nPtz != 0;
    return true;
}

DemoCast SiteCast(const nlohmann::json& cfg)
{
    DemoCast cast;
    for (const auto& c : cfg["site"].value("cameras", nlohmann::json::array())) {
        const std::string id = c.value("id", "");
        cast.vecWall.push_back({id, SiteStreamName(c)});
        if (cast.strRecord.empty() && c.contains("replay")) cast.strRecord = id;
        if (cast.strTalk.empty() && c.contains("backchannel")) cast.strTalk = id;
    }
    if (cast.vecWall.size() > static_cast<size_t>(kWallViews)) cast.vecWall.resize(kWallViews);
    if (cast.vecWall.empty()) return cast;
    auto nth = [&](size_t i) { return cast.vecWall[i % cast.vecWall.size()].strId; };
    cast.overlays = {{nth(0), nth(1), nth(2)}, nth(0), nth(1)};
    cast.strLive = nth(0);
    return cast;
}

std::vector<DemoCamera> OnlineCameras(const nlohmann::json& cfg)
{
    // A camera entry only names its device, so the device types are indexed by id before the
    // cameras are walked.
    std::map<std::string, int> deviceTypes;
    for (const auto& d : cfg.value("devices", nlohmann::json::array()))
        deviceTypes[d.value("id", "")] = d.value("type", 0);
    std::vector<DemoCamera> out;
    for (const auto& c : cfg.value("cameras", nlohmann::json::array())) {
        // A camera that says nothing about being online counts as online.
        if (!c.value("online", true)) continue;
        const std::string profile = c.value("profile", "");
        // An unknown profile leaves the codec empty, which gives a name without the H.265 suffix.
        const std::string codec = cfg["profiles"].contains(profile) ? cfg["profiles"][profile].value("codec", "") : "";
        const std::string packaging = c.value("packaging", "vovu");
        // Program stream cameras are of hikvision make unless the configuration names another.
        const std::string make = c.value("make", packaging == "ps" ? "hikvision" : "zentro");
        // A device id missing from the map yields type 0, so the name then follows the packaging.
        out.push_back({c.value("id", ""), PackagingName(packaging, make, deviceTypes[c.value("device", "")], codec)});
    }
    return out;
}

// The families after the live wall, one after another, each in a window of its own where it shows
// pictures.
void RunFamilies(int32_t h, const DemoCast& cast, const std::string& strOut, std::vector<DemoResult>& results,
                 std::vector<std::string>& files)
{
    HWND wnd = VWIN_CreateWindow(352, 288);
    // A site without a camera for a family says so in that family's row.
    auto missing = [&](const char* pFamily, const char* pWhat) {
        results.push_back({pFamily, "not run", false, DemoFormat("no camera of the site has %s", pWhat)});
    };
    if (cast.strRecord.empty()) {
        missing("remote playback", "a replay URI");
        missing("download", "a replay URI");
    } else {
        results.push_back(RunPlayback(h, cast.strRecord.c_str(), wnd));
        const std::string mp4 = strOut + "/download.mp4";
        results.push_back(RunDownload(h, cast.strRecord.c_str(), mp4));
        files.push_back(mp4);
    }
    const std::string flv = strOut + "/recording.flv";
    results.push_back(RunRecording(h, cast.strLive.c_str(), wnd, flv));
    files.push_back(flv);
    if (cast.strTalk.empty())
        missing("voice", "a back channel");
    else
        results.push_back(RunTalk(h, cast.strTalk.c_str()));
    VWIN_DestroyWindow(wnd);
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!ParseArgs(argc, argv, opt)) {
        std::fprintf(stderr, "usage: vorta-demo [--out DIR] [--seconds N] [--user NAME] [--site FILE]\n");
        return 2;
    }
    if (!MakeDirs(opt.strOut)) {
        std::fprintf(stderr, "vorta-demo: cannot create %s\n", opt.strOut.c_str());
        return 2;
    }
    const std::string logPath = opt.strOut + "/vorta-demo.log";
    nxo::DPrintLog::Instance().SetFile(logPath.c_str());
    // The demo's log is the trace of its run: the progress lines too, unless the caller chose a level.
    if (std::getenv("VORTA_LOG_LEVEL") == nullptr) nxo::DPrintLog::Instance().SetLevel(nxo::kLogProgress);

    // The operator's microphone is a tone unless the caller chose a source: the talk reports the
    // frequency the device heard.
    setenv("VORTA_AUDIO_SOURCE", "tone:1000", 0);
    nlohmann::json cfg;
    DemoCast cast;
    if (!opt.strSite.empty()) {
        if (!ReadConfigFile(opt.strSite, cfg) || VSIM_LoadConfigFile(opt.strSite.c_str()) != 0 || VORTA_Init() != 0) {
            std::fprintf(stderr, "vorta-demo: the site %s cannot be loaded\n", opt.strSite.c_str());
            return 1;
        }
        cast = SiteCast(cfg);
        if (cast.vecWall.empty()) {
            std::fprintf(stderr, "vorta-demo: the site %s has no cameras\n", opt.strSite.c_str());
            return 1;
        }
    } else {
        if (VSIM_LoadDefaultConfig() != 0 || !ReadPlatform(cfg) || VORTA_Init() != 0) {
            std::fprintf(stderr, "vorta-demo: the embedded platform does not start\n");
            return 1;
        }
        cast = {OnlineCameras(cfg),
                {{"cam-101", "cam-201", "cam-301"}, "cam-101", "cam-201"},
                "cam-101",
                "cam-101",
                "cam-101"};
    }
    // A site fills the same wall of 16 views as the emulator, its cameras taking turns.
    const int kViews = kWallViews;
    std::string user = opt.strUser;
    std::string password;
    if (const char* env = std::getenv("VORTA_DEMO_PASSWORD")) password = env;
    if (user.empty() && !cfg["users"].empty()) {
        user = cfg["users"][0].value("name", "");
        if (password.empty()) password = cfg["users"][0].value("password", "");
    }
    const std::string address = cfg["platform"].value("address", "127.0.0.1");
    const int port = cfg["platform"].value("port", 0);
    int32_t h = 0;
    const int32_t loginResult = VORTA_Login(address.c_str(), port, user.c_str(), password.c_str(), &h);
    if (loginResult != 0) {
        std::fprintf(stderr, "vorta-demo: login as %s at %s:%d failed with %d\n", user.c_str(), address.c_str(), port,
                     loginResult);
        return 1;
    }
    std::printf("vorta-demo: logged in to %s:%d as %s; opening %d live views\n", address.c_str(), port, user.c_str(),
                kViews);
    if (!opt.strSite.empty()) cast.overlays.bPtzOffered = OffersPtz(h, cast.overlays.strPtz);
    VORTA_InitExt();

    int rc = 0;
    std::vector<DemoResult> results;
    std::vector<std::string> files;
    const auto tDemo = std::chrono::steady_clock::now();
    {
        DemoWall wall(h, cast.vecWall, kViews);
        const auto tWall = std::chrono::steady_clock::now();
        if (!wall.Start()) {
            std::fprintf(stderr, "vorta-demo: cannot create the windows\n");
            rc = 1;
        } else {
            DemoOverlays overlays(h, wall, cast.overlays);
            if (!overlays.Start()) rc = 1;
            overlays.Tick();
            const auto t0 = std::chrono::steady_clock::now();
            for (int tick = 1; tick <= opt.nSeconds * 2; ++tick) {
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(500 * tick));
                overlays.Tick();
                std::printf("[%5.1f s] %2d/%d views showing pictures, %llu pictures decoded\n", tick * 0.5,
                            wall.Showing(), kViews, static_cast<unsigned long long>(wall.Pictures()));
                std::fflush(stdout);
            }
            const double wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - tWall).count();
            overlays.Snapshot(opt.strOut);
            std::string wallPng;
            const int pngResult = wall.Capture(opt.strOut, wallPng, overlays.Windows());
            wall.PrintTable();
            overlays.PrintReport();
            overlays.Stop();
            wall.Stop();
            if (wall.Showing() != kViews) rc = 1;
            int snapshots = 0;
            bool snapshotsOk = true;
            for (const DemoView* v : wall.Views()) {
                if (v->nStartResult == 0 && v->nSnapshotResult != 0) snapshotsOk = false;
                if (v->nSnapshotResult == 0) ++snapshots;
            }
            results.push_back({"live view",
                               DemoFormat(opt.strSite.empty() ? "wall of %d views, mixed packagings"
                                                              : "wall of %d views of the site's cameras",
                                          kViews),
                               wall.Showing() == kViews && snapshotsOk && pngResult == 0,
                               DemoFormat("%d/%d showing, %llu pictures in %.1f s, %d snapshots", wall.Showing(),
                                          kViews, static_cast<unsigned long long>(wall.Pictures()), wallS, snapshots)});
            for (DemoResult& r : overlays.Results()) results.push_back(std::move(r));
            files.push_back(wallPng + (pngResult == 0 ? "" : " (not written)"));
            for (const DemoView* v : wall.Views()) {
                if (v->nSnapshotResult == 0) files.push_back(v->strSnapshot);
            }
            files.push_back(overlays.SnapshotFile());
            RunFamilies(h, cast, opt.strOut, results, files);
        }
    }
    VORTA_UnitExt();
    VORTA_Logout(h);
    VORTA_Cleanup();
    files.push_back(logPath);
    PrintSummary(results, files);
    for (const DemoResult& r : results) {
        if (!r.bOk) rc = 1;
    }
    const double tookS = std::chrono::duration<double>(std::chrono::steady_clock::now() - tDemo).count();
    std::printf("\nvorta-demo: %s in %.1f s\n",
                rc == 0 ? "every family ran and passed its checks" : "some parts failed", tookS);
    return rc;
}
