// The site document the test server prints for its clients: the core SDK's configuration with a
// "site" of the server's devices and cameras (ports, paths, credentials), and a line of facts about
// what it serves (clip lengths, the recording's time) for the tests.
#pragma once

#include <string>

namespace rtsptest {

class TestServer;

struct SiteOptions {
    std::string strLoginUser = "admin";
    std::string strLoginPassword = "admin123";
    int nCopies = 0;      // extra cameras on /live/h264 (or /live/hd with --hd): rtsp-live-1 .. N
    bool bFaults = true;  // the fault cameras and their devices (a site of good cameras only without)
};

std::string SiteJson(const TestServer& server, const SiteOptions& options);
std::string InfoJson(const TestServer& server);

}  // namespace rtsptest
