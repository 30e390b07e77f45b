// Test streams made by the ffmpeg command line, and ffprobe's view of them as an outside oracle.
// Streams are written once per test process into a private temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zentro::StreamParser::Fixture {

struct ProbedPacket {
    std::string strType;  // "video" / "audio"
    bool bHasPts = false;
    int64_t nPts = 0;  // in 90 kHz units for MPEG systems streams, the stream's time base otherwise
    bool bKey = false;
    size_t nSize = 0;
};

// Runs a shell command and returns what it wrote to its standard output; fails the test when
// it does not exit with 0.
std::string RunTool(const std::string& cmd);
// The bytes of a file (none when it cannot be read).
std::vector<uint8_t> ReadFile(const std::string& path);
// Runs `ffmpeg -y -v error <args> <folder>/<name>` (once per name) and returns the file's bytes;
// fails the test when ffmpeg fails.
std::vector<uint8_t> MakeStream(const std::string& name, const std::string& args);
// Path of a stream made by MakeStream.
std::string StreamPath(const std::string& name);
// ffprobe's packets of a stream made by MakeStream, in file order.
std::vector<ProbedPacket> ProbePackets(const std::string& name);
// ffprobe's picture types of a stream made by MakeStream, one letter per decoded picture (I, P,
// B), in presentation order.
std::string ProbePictureTypes(const std::string& name);
// Runs `ffmpeg -y -v error -i <stream> <args> <out>` and returns the bytes of out.
std::vector<uint8_t> Transcode(const std::string& name, const std::string& args, const std::string& outName);

}  // namespace Zentro::StreamParser::Fixture
