/*
 * Makes test streams by running ffmpeg through the shell and reads back what ffprobe reports about
 * them. The files share one temporary folder, created when a path is first asked for and removed
 * at process exit. A stream has to be made before it is probed or transcoded, because those steps
 * only build its path from the name.
 */
#include "FfmpegTool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace Zentro::StreamParser::Fixture {
namespace {

std::string g_folder;

void RemoveFolder()
{
    // With an error_code, a removal that fails during process exit is ignored instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

const std::string& Folder()
{
    if (g_folder.empty()) {
        // mkdtemp replaces the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/vorta-es-XXXXXX";
        const char* dir = mkdtemp(tmpl);
        EXPECT_NE(dir, nullptr) << "no temporary folder";
        g_folder = dir ? dir : "/tmp/vorta-es-unavailable";
        if (dir) std::atexit(RemoveFolder);  // the streams are made anew by every test run
    }
    return g_folder;
}

}  // namespace

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string RunTool(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // The output is drained first, so the tool cannot block on a full pipe while pclose waits for
    // it to exit.
    int rc = pclose(p);
    EXPECT_EQ(rc, 0) << cmd;
    return out;
}

std::string StreamPath(const std::string& name)
{
    return Folder() + "/" + name;
}

std::vector<uint8_t> MakeStream(const std::string& name, const std::string& args)
{
    // Keyed by name alone: a second call with the same name returns the first bytes whatever its
    // args, so different arguments need different names.
    static std::map<std::string, std::vector<uint8_t>> made;
    auto it = made.find(name);
    if (it != made.end()) return it->second;
    RunTool("ffmpeg -nostdin -y -v error " + args + " " + StreamPath(name));
    auto bytes = ReadFile(StreamPath(name));
    EXPECT_FALSE(bytes.empty()) << "ffmpeg made no " << name;
    made[name] = bytes;
    return bytes;
}

std::vector<uint8_t> Transcode(const std::string& name, const std::string& args, const std::string& outName)
{
    RunTool("ffmpeg -nostdin -y -v error -i " + StreamPath(name) + " " + args + " " + StreamPath(outName));
    return ReadFile(StreamPath(outName));
}

std::vector<ProbedPacket> ProbePackets(const std::string& name)
{
    std::string csv =
        RunTool("ffprobe -v error -show_entries packet=codec_type,pts,flags,size -of csv=p=0 " + StreamPath(name));
    std::vector<ProbedPacket> out;
    std::istringstream lines(csv);
    std::string line;
    while (std::getline(lines, line)) {
        // codec_type,pts,size,flags
        std::vector<std::string> f;
        std::istringstream cells(line);
        std::string c;
        while (std::getline(cells, c, ',')) f.push_back(c);
        // Skips blank or short lines, which keeps f[0] to f[3] below in range.
        if (f.size() < 4) continue;
        ProbedPacket p;
        p.strType = f[0];
        p.bHasPts = f[1] != "N/A";
        // Guarded because stoll throws on "N/A".
        if (p.bHasPts) p.nPts = std::stoll(f[1]);
        p.nSize = std::stoul(f[2]);
        p.bKey = !f[3].empty() && f[3][0] == 'K';
        out.push_back(p);
    }
    return out;
}

std::string ProbePictureTypes(const std::string& name)
{
    std::string csv = RunTool("ffprobe -v error -show_entries frame=pict_type -of csv=p=0 " + StreamPath(name));
    std::string out;
    // Drops line ends and separators: "I\nB\nP\n" becomes "IBP".
    for (char c : csv)
        if (c == 'I' || c == 'P' || c == 'B') out += c;
    return out;
}

}  // namespace Zentro::StreamParser::Fixture
