/*
 * Builds two JSON texts from a running test server: a site configuration for clients and a short
 * list of facts for tests. Both read the ports, options and recording from the server, so its
 * Start must have succeeded first. SiteJson makes the devices, one per listening port and login,
 * then cameras that refer to them by id, and wraps both in the final document. The camera paths
 * must match the mounts and fault paths that the server answers.
 */
#include "SiteFile.h"

#include "TestServer.h"

#include <nlohmann/json.hpp>

namespace rtsptest {

using nlohmann::json;

std::string SiteJson(const TestServer& server, const SiteOptions& options)
{
    const ServerOptions& o = server.Options();
    // A device without credentials gets no user or password key at all, rather than empty ones.
    auto device = [&](const char* pId, int nPort, bool bCredentials, const std::string& strPassword) {
        json d = {{"id", pId},         {"name", pId},      {"type", 1}, {"address", "127.0.0.1"},
                  {"rtspPort", nPort}, {"timeoutMs", 3000}};
        if (bCredentials) {
            d["user"] = o.strUser;
            d["password"] = strPassword;
        }
        return d;
    };
    json devices = json::array({
        device("rtsp-basic", server.BasicPort(), true, o.strPassword),
        device("rtsp-digest", server.DigestPort(), true, o.strPassword),
    });
    if (options.bFaults) {
        // The same port as rtsp-digest with a password that cannot match, so what fails is the
        // login and not the connection.
        devices.push_back(device("rtsp-wrong-password", server.DigestPort(), true, o.strPassword + "-wrong"));
        devices.push_back(device("rtsp-raw", server.RawPort(), false, ""));
    }
    const json cif = {{"codec", "h264"}, {"width", 352}, {"height", 288}, {"fps", 25}};
    const json hd = {{"codec", "h264"}, {"width", 1920}, {"height", 1080}, {"fps", 25}};
    auto camera = [](const char* pId, const char* pDevice, const char* pMain) {
        return json{{"id", pId}, {"device", pDevice}, {"name", pId}, {"main", pMain}};
    };
    const Recording& rec = server.Record();
    // Whole seconds, with a remainder cut off: 250 frames of 40 ms give 10.
    const uint64_t nSeconds = rec.Frames() * rec.pClip->nUnitDuration / GST_SECOND;
    uint64_t nClipBytes = 0;
    for (GstBuffer* p : rec.pClip->vecUnits) nClipBytes += gst_buffer_get_size(p);
    // One pass of the clip is summed and multiplied by the repeats, then rounded up to whole KB:
    // 1500 bytes repeated twice are 3000, and (3000 + 1023) / 1024 gives 3.
    const uint64_t nRecordKB = (nClipBytes * rec.nRepeat + 1023) / 1024;
    json main = camera("rtsp-h264", "rtsp-basic", "/live/h264");
    main["video"] = cif;
    main["audio"] = "alaw";
    main["backchannel"] = "/talk";
    main["replay"] = "/replay";
    main["records"] = json::array({{{"index", 1},
                                    {"begin", o.nRecordBeginUnix},
                                    {"seconds", nSeconds},
                                    {"source", 1},
                                    {"type", 1},
                                    {"sizeKB", nRecordKB},
                                    {"uri", "/replay"}}});
    json cameras = json::array({main});
    // The main camera's recording again, sent in large packets.
    json large = main;
    // The copy is taken once main is complete, so it keeps the video, audio and record times; only
    // the id, name and replay paths change, and it loses its back channel. The path stands in two
    // places, which must stay equal.
    large["id"] = "rtsp-replay-large";
    large["name"] = "rtsp-replay-large";
    large.erase("backchannel");
    large["replay"] = "/replay/large";
    large["records"][0]["uri"] = "/replay/large";
    cameras.push_back(large);
    // A null video or audio leaves its key out, which is how most fault cameras come to declare no
    // streams.
    auto add = [&](json c, const json& video, const char* pAudio) {
        if (!video.is_null()) c["video"] = video;
        if (pAudio != nullptr) c["audio"] = pAudio;
        cameras.push_back(std::move(c));
    };
    add(camera("rtsp-h264-digest", "rtsp-digest", "/live/h264"), cif, "alaw");
    json udp = camera("rtsp-h264-udp", "rtsp-digest", "/live/h264");
    udp["transport"] = "udp";
    add(udp, cif, "alaw");
    add(camera("rtsp-h265", "rtsp-digest", "/live/h265"),
        {{"codec", "h265"}, {"width", 352}, {"height", 288}, {"fps", 25}}, "ulaw");
    add(camera("rtsp-aac", "rtsp-basic", "/live/aac"), cif, "aac");
    if (o.bHd) add(camera("rtsp-hd", "rtsp-basic", "/live/hd"), hd, nullptr);
    add(camera("rtsp-shared", "rtsp-basic", "/live/shared"), cif, "alaw");
    json talkU = camera("rtsp-talk-pcmu", "rtsp-basic", "/live/h264");
    talkU["backchannel"] = "/talk/pcmu";
    add(talkU, cif, "alaw");
    json talkAac = camera("rtsp-talk-aac", "rtsp-basic", "/live/h264");
    talkAac["backchannel"] = "/talk/aac";
    add(talkAac, cif, "alaw");
    // These cameras refer to the rtsp-wrong-password and rtsp-raw devices, which are added under
    // the same condition above. Keep the two blocks together, or cameras would name devices that
    // are not in the list.
    if (options.bFaults) {
        add(camera("rtsp-stall", "rtsp-basic", "/fault/stall"), cif, nullptr);
        add(camera("rtsp-foreign", "rtsp-basic", "/fault/foreign"), cif, nullptr);
        add(camera("rtsp-close", "rtsp-basic", "/fault/close"), json(), nullptr);
        add(camera("rtsp-503", "rtsp-basic", "/fault/503"), json(), nullptr);
        add(camera("rtsp-461", "rtsp-basic", "/fault/461"), json(), nullptr);
        add(camera("rtsp-454", "rtsp-basic", "/fault/454"), json(), nullptr);
        add(camera("rtsp-404", "rtsp-basic", "/no/such/path"), json(), nullptr);
        add(camera("rtsp-401", "rtsp-wrong-password", "/live/h264"), json(), nullptr);
        add(camera("rtsp-bad-sdp", "rtsp-raw", "/bad-sdp"), json(), nullptr);
        add(camera("rtsp-bad-reply", "rtsp-raw", "/bad-reply"), json(), nullptr);
    }
    // Numbering starts at 1, and a count of 0 adds none. The /live/hd mount exists only with bHd,
    // so path and video size switch together.
    for (int i = 1; i <= options.nCopies; ++i) {
        const std::string strId = "rtsp-live-" + std::to_string(i);
        add(camera(strId.c_str(), "rtsp-basic", o.bHd ? "/live/hd" : "/live/h264"), o.bHd ? hd : cif, nullptr);
    }
    json doc = {{"platform", {{"address", "127.0.0.1"}, {"port", 9000}}},
                {"users", json::array({{{"name", options.strLoginUser}, {"password", options.strLoginPassword}}})},
                {"site", {{"devices", devices}, {"cameras", cameras}}}};
    return doc.dump();
}

// recordFrames counts all repeats and recordClipFrames a single pass: a clip of 50 frames repeated
// 3 times gives 150 and 50.
std::string InfoJson(const TestServer& server)
{
    const Recording& rec = server.Record();
    json info = {{"basicPort", server.BasicPort()},
                 {"digestPort", server.DigestPort()},
                 {"rawPort", server.RawPort()},
                 {"liveClipFrames", server.LiveClipFrames()},
                 {"liveFps", 25},
                 {"recordBegin", server.Options().nRecordBeginUnix},
                 {"recordFrames", rec.Frames()},
                 {"recordClipFrames", rec.pClip->vecUnits.size()},
                 {"recordFps", 25}};
    return info.dump();
}

}  // namespace rtsptest
