// vorta-rtsp-testserver: a real RTSP/ONVIF server on 127.0.0.1 for the tests, the demo and the
// benchmarks. It serves the clips of TestServer.h on free ports, prints
//   site: <the site document, one line>
//   info: <ports, clip and recording facts, one line>
//   ready
// on stdout, answers "stats" on stdin with "stats: <counters>" (ServerStats.h), and exits by itself
// after --lifetime seconds, on "quit", or when its stdin closes (the test that started it is gone).
#include "SiteFile.h"
#include "TestServer.h"

#include <gst/gst.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>

namespace {

void Usage()
{
    fprintf(stderr, "usage: vorta-rtsp-testserver [--lifetime S] [--site FILE] [--hd] [--copies N] [--no-faults]\n"
                    "         [--replay-seconds S] [--replay-hd --replay-repeat N] [--record-begin UNIX]\n"
                    "         [--timeline FILE] [--talk-dump FILE] [--user NAME] [--password TEXT]\n"
                    "         [--login-user NAME] [--login-password TEXT]\n");
}

std::string RandomPassword()
{
    std::random_device rd;
    const char* pAlphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string s;
    for (int i = 0; i < 16; ++i) s += pAlphabet[rd() % strlen(pAlphabet)];
    return s;
}

struct Loop {
    GMainLoop* pLoop;
    rtsptest::TestServer* pServer;
};

}  // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    rtsptest::ServerOptions options;
    rtsptest::SiteOptions site;
    options.nRecordBeginUnix = static_cast<int64_t>(time(nullptr)) - 600;
    int nLifetime = 120;
    std::string strSiteFile;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                exit(2);
            }
            return argv[++i];
        };
        if (a == "--lifetime")
            nLifetime = atoi(value());
        else if (a == "--site")
            strSiteFile = value();
        else if (a == "--hd")
            options.bHd = true;
        else if (a == "--copies")
            site.nCopies = atoi(value());
        else if (a == "--no-faults")
            site.bFaults = false;
        else if (a == "--replay-seconds")
            options.nReplaySeconds = atoi(value());
        else if (a == "--replay-hd")
            options.bReplayHd = true;
        else if (a == "--replay-repeat")
            options.nReplayRepeat = static_cast<uint32_t>(atoi(value()));
        else if (a == "--record-begin")
            options.nRecordBeginUnix = atoll(value());
        else if (a == "--timeline")
            options.strTimeline = value();
        else if (a == "--talk-dump")
            options.strTalkDump = value();
        else if (a == "--user")
            options.strUser = value();
        else if (a == "--password")
            options.strPassword = value();
        else if (a == "--login-user")
            site.strLoginUser = value();
        else if (a == "--login-password")
            site.strLoginPassword = value();
        else {
            Usage();
            return 2;
        }
    }
    if (nLifetime <= 0 || options.nReplaySeconds <= 0 || options.nReplayRepeat == 0 || site.nCopies < 0) {
        Usage();
        return 2;
    }
    // Without a password given, each run has its own.
    if (options.strPassword.empty()) options.strPassword = RandomPassword();

    rtsptest::TestServer server(options);
    if (!server.Start()) {
        fprintf(stderr, "vorta-rtsp-testserver: cannot start\n");
        return 1;
    }
    const std::string strSite = rtsptest::SiteJson(server, site);
    if (!strSiteFile.empty()) {
        std::ofstream out(strSiteFile);
        out << strSite << "\n";
        if (!out) {
            fprintf(stderr, "vorta-rtsp-testserver: cannot write %s\n", strSiteFile.c_str());
            return 1;
        }
    }
    printf("site: %s\ninfo: %s\nready\n", strSite.c_str(), rtsptest::InfoJson(server).c_str());
    fflush(stdout);

    Loop loop = {g_main_loop_new(nullptr, FALSE), &server};
    g_timeout_add_seconds(
        static_cast<guint>(nLifetime),
        [](gpointer p) -> gboolean {
            g_main_loop_quit(static_cast<Loop*>(p)->pLoop);
            return FALSE;
        },
        &loop);
    GIOChannel* pStdin = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(
        pStdin, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](GIOChannel* pChannel, GIOCondition, gpointer p) -> gboolean {
            auto* l = static_cast<Loop*>(p);
            gchar* pLine = nullptr;
            const GIOStatus eStatus = g_io_channel_read_line(pChannel, &pLine, nullptr, nullptr, nullptr);
            if (eStatus == G_IO_STATUS_EOF || eStatus == G_IO_STATUS_ERROR) {
                g_main_loop_quit(l->pLoop);
                return FALSE;
            }
            const std::string strCmd = pLine != nullptr ? g_strstrip(pLine) : "";
            g_free(pLine);
            if (strCmd == "stats") {
                printf("stats: %s\n", l->pServer->Stats().Json().c_str());
                fflush(stdout);
            } else if (strCmd == "quit") {
                g_main_loop_quit(l->pLoop);
            }
            return TRUE;
        },
        &loop);
    g_main_loop_run(loop.pLoop);
    fflush(stdout);
    // The sessions still open and GStreamer's own state die with the process: a test server has
    // nothing to hand back, and tearing every pipeline down would only slow the tests' ends.
    _exit(0);
}
