// vorta-probe's command line and output, run as a program on files written here.
#include "support/VovuWriter.h"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace Zentro::StreamParser::Test;
namespace fs = std::filesystem;

namespace {

// nExit is -1 when the command could not be started or did not end by a normal exit; strOut holds
// standard output only.
struct ProbeRun {
    int nExit;
    std::string strOut;
};

// The command goes through a shell, which splits strArgs at blanks, so several options fit in one
// string. Standard error is dropped, so tests that use this judge a refusal by the exit code.
ProbeRun RunProbe(const std::string& strArgs)
{
    const std::string cmd = std::string(VORTA_PROBE_PATH) + " " + strArgs + " 2>/dev/null";
    std::FILE* p = popen(cmd.c_str(), "r");
    ProbeRun r{-1, {}};
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.strOut.append(buf, n);
    // The output has been read to its end by now. Closing the pipe earlier could stop the probe
    // with SIGPIPE and lose its real exit code.
    const int status = pclose(p);
    r.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Runs the probe on its standard input, fed nBytes of zeros through a pipe; returns the exit code
// and the probe's peak resident memory in KiB.
std::pair<int, long> RunProbeOnZeros(size_t nBytes)
{
    int fds[2];
    if (pipe(fds) != 0) return {-1, 0};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        // If the child kept this write end, the pipe would never come to its end and the probe
        // would wait for input forever.
        close(fds[1]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        // A sanitizer keeps freed blocks for a while; that is no memory the probe holds.
        setenv("ASAN_OPTIONS", "quarantine_size_mb=1", 1);
        execl(VORTA_PROBE_PATH, VORTA_PROBE_PATH, "/dev/stdin", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves without flushing the stdio buffers copied
        // from the parent, which would print their contents twice.
        _exit(127);
    }
    close(fds[0]);
    // Should the probe end early, write then returns an error and the loop below stops, where the
    // signal would have killed the test program. The setting stays in force afterwards.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<char> zeros(1 << 20, 0);
    for (size_t nSent = 0; nSent < nBytes;) {
        // A pipe may take fewer bytes than offered, so progress is counted by what write returns.
        const ssize_t n = write(fds[1], zeros.data(), std::min(zeros.size(), nBytes - nSent));
        if (n <= 0) break;
        nSent += size_t(n);
    }
    // This gives the probe its end of input. It has to come before wait4, or parent and child
    // would wait for each other.
    close(fds[1]);
    int status = 0;
    struct rusage usage {};
    // wait4 returns the resource use of this one child, so earlier probe runs do not enter into
    // the peak; Linux gives ru_maxrss in KiB.
    wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// Gives each test a scratch directory that is removed with all its files afterwards. The process
// id in the name keeps test programs that run at the same time apart.
class ProbeTool : public testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("vorta-probe-test-" + std::to_string(getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string Write(const char* szName, const Bytes& b)
    {
        // The stream is a temporary, closed at the end of the next statement, so the bytes are in
        // the file before the caller gets the path and starts the probe.
        const fs::path p = m_dir / szName;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return p.string();
    }
    fs::path m_dir;
};

// CRC-32 as zlib computes it from the start value 0, to compare with the checksums that --hash
// adds.
uint32_t Crc(const Bytes& b)
{
    return uint32_t(crc32(0, b.data(), uInt(b.size())));
}

}  // namespace

// One file is run twice: first as JSON with checksums and extraction, then for the plain summary.
// With --chunk 7 even the key frame's 8-byte payload cannot fit in one input call, so the parser
// has to join records across calls.
TEST_F(ProbeTool, JsonLinesWithHashesAndExtractedVideo)
{
    const Bytes key = {0, 0, 0, 1, 0x65, 1, 2, 3};
    const Bytes p = {0, 0, 0, 1, 0x41, 9};
    const Bytes keyFrame = WriteVovu({.nKind = 0xFD,
                                      .nSeq = 7,
                                      .nDateTime = (1u << 26) | (2u << 22),
                                      .nTimeStamp = 40,
                                      .ext = Concat({ExtCodec(8, 25), ExtSize(1, 352, 288)}),
                                      .payload = key});
    const Bytes audio = WriteVovu({.nKind = 0xF0, .nSeq = 1, .ext = ExtAudio(1, 14, 2), .payload = {5, 5}});
    const Bytes ulaw = WriteVovu({.nKind = 0xF0, .nSeq = 2, .ext = ExtAudio(1, 10, 2), .payload = {5, 5}});
    // A P frame before the first key picture knows no codec yet.
    const Bytes early = WriteVovu({.nKind = 0xFC, .nSeq = 0, .payload = {0, 0, 0, 1, 0x41, 1}});
    // Number 9 after the key frame's 7 leaves a hole at 8, which comes out as a record of its own
    // ahead of this frame. The audio record between them has number 1 and does not disturb the
    // video count.
    const Bytes pFrame = WriteVovu({.nKind = 0xFC, .nSeq = 9, .nTimeStamp = 120, .payload = p});
    const std::string strFile = Write("in.vovu", Concat({keyFrame, audio, pFrame}));
    const std::string strVideo = (m_dir / "video.h264").string();

    const ProbeRun r = RunProbe("--json --hash --chunk 7 --extract-video " + strVideo + " " + strFile);
    ASSERT_EQ(r.nExit, 0);
    std::istringstream lines(r.strOut);
    std::vector<nlohmann::json> recs;
    for (std::string line; std::getline(lines, line);) recs.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(recs.size(), 4u);  // key, audio, frames lost (8), P
    const nlohmann::json& k = recs[0];
    for (const char* szKey :
         {"type", "subtype", "encode", "stream", "frame_len", "stream_len", "ts", "seq", "rate", "width", "height",
          "scan", "state", "vendor", "header_len", "time", "frame_crc", "stream_crc"})
        EXPECT_TRUE(k.contains(szKey)) << szKey;
    EXPECT_EQ(k["type"], 1);
    EXPECT_EQ(k["encode"], 4);
    EXPECT_EQ(k["stream"], 8);
    EXPECT_EQ(k["seq"], 7);
    EXPECT_EQ(k["ts"], 40);
    EXPECT_EQ(k["width"], 352);
    // The date was written as (1u << 26) | (2u << 22): year 1 counted from 2000, and month 2. The
    // fields left at zero come out as zero, the day included.
    EXPECT_EQ(k["time"], nlohmann::json({2001, 2, 0, 0, 0, 0, 0}));
    // frame_crc covers the payload alone, stream_crc the whole record as it was written, header
    // included.
    EXPECT_EQ(k["frame_crc"], Crc(key));
    EXPECT_EQ(k["stream_crc"], Crc(keyFrame));
    EXPECT_EQ(recs[1]["type"], 2);
    EXPECT_EQ(recs[2]["state"], 7);
    EXPECT_EQ(recs[2]["seq"], 8);
    // A lost frame has no data, and the CRC-32 of no bytes is 0.
    EXPECT_EQ(recs[2]["frame_crc"], 0);
    EXPECT_EQ(recs[3]["width"], 352);  // from the key frame

    std::ifstream v(strVideo, std::ios::binary);
    const Bytes video((std::istreambuf_iterator<char>(v)), std::istreambuf_iterator<char>());
    // The two video payloads stand back to back without their VOVU headers; neither the audio nor
    // the lost record adds a byte.
    EXPECT_EQ(video, Concat({key, p}));

    const ProbeRun summary = RunProbe(strFile);
    ASSERT_EQ(summary.nExit, 0);
    // The frames-lost record counts as video as well: key, lost, P.
    EXPECT_NE(summary.strOut.find("video: 3"), std::string::npos) << summary.strOut;
    EXPECT_NE(summary.strOut.find("audio: 1"), std::string::npos);
    EXPECT_NE(summary.strOut.find("picture size: 352x288"), std::string::npos);
    EXPECT_NE(summary.strOut.find("1 frames-lost records"), std::string::npos);
    // The video time stamps run from 40 to 120, in milliseconds: 120 - 40 = 80.
    EXPECT_NE(summary.strOut.find("duration: 0.080 s"), std::string::npos);
}

TEST_F(ProbeTool, RtpFramingIsFollowedAcrossReadBlocks)
{
    // 150 interleaved packets of 1,000 payload bytes: 150 kB, so packets straddle the blocks the
    // file is read in. Junk between two packets is skipped; the cut-off last packet is left out.
    Bytes file;
    // Each packet takes 4 + 12 + 1000 = 1016 bytes, and FeedRtp reads 65536 at a time. Packet 64
    // starts at 65024, so only its first 512 bytes are in the first block. Packet 129 starts at
    // 131066, two bytes later for the junk, and has just 6 bytes before the next boundary. Packet
    // 36 is filled with 36, the code of '$', so its payload must be passed over by length and not
    // searched for a frame start.
    for (uint32_t n = 0; n < 150; ++n) {
        // RTP header: version 2, payload type 0, sequence n, time stamp n, SSRC 1; payload bytes n.
        Bytes packet(12 + 1000, uint8_t(n));
        const uint8_t head[12] = {0x80, 0x00, uint8_t(n >> 8), uint8_t(n), 0, 0, uint8_t(n >> 8), uint8_t(n), 0, 0,
                                  0,    1};
        std::copy(std::begin(head), std::end(head), packet.begin());
        file.insert(file.end(), {'$', 0, uint8_t(packet.size() >> 8), uint8_t(packet.size())});
        file.insert(file.end(), packet.begin(), packet.end());
        // Neither byte is '$', so FeedRtp steps over both to the next packet.
        if (n == 70) file.insert(file.end(), {'x', 'y'});
    }
    // The last packet now announces 10 bytes more than the file holds. FeedRtp keeps waiting for
    // them and never hands it over, which leaves 149 records.
    file.erase(file.end() - 10, file.end());
    const ProbeRun r =
        RunProbe("--json --hash --type rtp --rtp-encode-type 14 --rtp-payload-type 0 " + Write("in.rtp", file));
    ASSERT_EQ(r.nExit, 0);
    std::istringstream lines(r.strOut);
    std::vector<nlohmann::json> recs;
    for (std::string line; std::getline(lines, line);) recs.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(recs.size(), 149u);
    for (uint32_t n = 0; n < recs.size(); ++n) {
        EXPECT_EQ(recs[n]["frame_len"], 1000) << n;
        // Since each payload is filled with its own number, a matching checksum also proves the
        // order, and that the 12-byte RTP header is not part of the frame.
        EXPECT_EQ(recs[n]["frame_crc"], Crc(Bytes(1000, uint8_t(n)))) << n;
    }
}

// A file of the RTSP packaging (a raw download of an RTSP camera) is recognised without
// settings; the summary names the format, the codecs and what the session description lacked.
TEST_F(ProbeTool, RtspPackagingIsRecognisedAndItsDescriptionNoteShown)
{
    // The packets below use payload type 8 of the first media line. The second line names
    // MPEG4-GENERIC without an a=fmtp line, and that gap is what the expected note tells about.
    const std::string sdp = "v=0\r\nm=audio 0 RTP/AVP 8\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/16000\r\n";
    // The description travels as an interleaved frame on channel 0xFF. Its length goes into the
    // low byte only, so it has to stay below 256; it is 81 here. The zero byte is added as a char
    // because inside the literal it would end the string.
    std::string text = std::string("$\xFF") + char(0) + char(sdp.size()) + sdp;
    Bytes file(text.begin(), text.end());
    for (uint32_t n = 0; n < 50; ++n) {
        // A-law packets of 160 bytes on channel 0, a sender report on channel 1 now and then.
        Bytes packet(12 + 160, 0xD5);
        // Each packet moves the time stamp on by its 160 samples; the last one is 49 * 160 = 7840,
        // which fits the two bytes written.
        const uint8_t head[12] = {0x80, 0x08, 0, uint8_t(n), 0, 0, uint8_t(160 * n >> 8), uint8_t(160 * n), 0, 0, 0, 1};
        std::copy(std::begin(head), std::end(head), packet.begin());
        file.insert(file.end(), {'$', 0, uint8_t(packet.size() >> 8), uint8_t(packet.size())});
        file.insert(file.end(), packet.begin(), packet.end());
        // Five reports in all, after packets 9, 19, 29, 39 and 49. The expected count of exactly
        // 50 audio frames shows that they are not taken for sound.
        if (n % 10 == 9) file.insert(file.end(), {'$', 1, 0, 8, 0x80, 200, 0, 1, 0, 0, 0, 1});
    }
    const std::string path = Write("in.rtsp", file);
    // The empty string leaves the format to recognition; naming it must lead to the same summary.
    for (const char* type : {"", "--type rtsp "}) {
        const ProbeRun r = RunProbe(std::string(type) + path);
        ASSERT_EQ(r.nExit, 0) << type;
        EXPECT_NE(r.strOut.find("stream type: 21 (RTSP interleaved packaging)"), std::string::npos) << r.strOut;
        EXPECT_NE(r.strOut.find("audio: 50"), std::string::npos) << r.strOut;
        EXPECT_NE(r.strOut.find("codec: audio G.711 A-law (encode type 14)"), std::string::npos) << r.strOut;
        EXPECT_NE(r.strOut.find("session description: media 2: a=fmtp mode: not AAC-hbr or AAC-lbr"), std::string::npos)
            << r.strOut;
    }
}

// The 16-bit stamps go 65500, 4, 44. Unwrapped, the last two are 65540 and 65580, so the span is
// 65580 - 65500 = 80 ms. Without unwrapping it would be 65500 - 4, or 65.496 s.
TEST_F(ProbeTool, SummaryDurationSpansWrappingVovuTimeStamps)
{
    const std::string strFile =
        Write("wrap.vovu", Concat({WriteVovu({.nKind = 0xFD, .nSeq = 1, .nTimeStamp = 65500, .payload = {1}}),
                                   WriteVovu({.nKind = 0xFC, .nSeq = 2, .nTimeStamp = 4, .payload = {1}}),
                                   WriteVovu({.nKind = 0xFC, .nSeq = 3, .nTimeStamp = 44, .payload = {1}})}));
    const ProbeRun r = RunProbe(strFile);
    ASSERT_EQ(r.nExit, 0);
    EXPECT_NE(r.strOut.find("duration: 0.080 s"), std::string::npos) << r.strOut;
}

TEST_F(ProbeTool, BadArgumentsAndUnreadableFilesExitWithTwo)
{
    const std::string strFile = Write("x.vovu", WriteVovu({.payload = {1}}));
    // FILE stands for a file that exists, so the exit code 2 comes from the arguments and not from
    // a missing input.
    const char* const bad[] = {
        "",
        "--type mkv FILE",
        "--chunk 0 FILE",
        "--chunk abc FILE",
        "--type rtp FILE",
        "--type rtp --rtp-encode-type 4 FILE",
        "--bogus FILE",
        "FILE FILE",
        "--extract-video",
    };
    for (const char* szArgs : bad) {
        std::string args = szArgs;
        // The search starts from the front after each replacement, so the path itself must not
        // contain the word FILE or the loop would not end.
        for (size_t at; (at = args.find("FILE")) != std::string::npos;) args.replace(at, 4, strFile);
        EXPECT_EQ(RunProbe(args).nExit, 2) << szArgs;
    }
    EXPECT_EQ(RunProbe((m_dir / "missing").string()).nExit, 2);
    EXPECT_EQ(RunProbe(m_dir.string()).nExit, 2);  // a directory opens but cannot be read
    // The same file with good arguments gives 0, so the refusals above were not caused by its
    // content.
    EXPECT_EQ(RunProbe("--type vovu " + strFile).nExit, 0);
}

// Without a log callback the parser's rejection lines go to stderr when VORTA_LOG_LEVEL is 1
// (trace) or 2 (debug), and nowhere at other levels or without it.
TEST_F(ProbeTool, ParserRejectionLinesGoToStderrAtTheDebugLevels)
{
    // Four packets of PID 256 whose adaptation_field_control is 0 (reserved).
    Bytes ts;
    for (int k = 0; k < 4; ++k) {
        Bytes packet(188, 0xFF);
        // The low five bits of byte 1 together with byte 2 make the PID, 0x100 = 256. Byte 3 holds
        // only the counter k from 0 to 3, which leaves the adaptation_field_control bits at 0.
        packet[0] = 0x47, packet[1] = 0x01, packet[2] = 0x00, packet[3] = uint8_t(k);
        ts.insert(ts.end(), packet.begin(), packet.end());
    }
    const std::string strFile = Write("reserved.ts", ts);
    const std::string kLine = "DEBUG <streamparser> TS PID 256 adaptation_field_control 0 (reserved)\n";
    const struct {
        const char* szLevel;
        bool bLines;
    } cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"2", true}, {"3", false}};
    for (const auto& c : cases) {
        // Removing the variable matters because the probe would otherwise inherit a level set in
        // the environment the tests run in.
        const std::string env = c.szLevel ? std::string("VORTA_LOG_LEVEL=") + c.szLevel : "env -u VORTA_LOG_LEVEL";
        // The order of the redirections counts: standard error is first pointed at the pipe, then
        // standard output is sent away. The other way round both would be lost.
        const std::string cmd = env + " " + VORTA_PROBE_PATH + " --type ts " + strFile + " 2>&1 >/dev/null";
        std::FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string err;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) err.append(buf, n);
        pclose(p);
        SCOPED_TRACE(c.szLevel ? c.szLevel : "unset");
        if (c.bLines) {
            EXPECT_NE(err.find(kLine), std::string::npos) << err;
        } else {
            // Looks for the parser's tag and not the one line, so a rejection line with different
            // words fails the test too.
            EXPECT_EQ(err.find("<streamparser>"), std::string::npos) << err;
        }
    }
}

// RunProbe drops standard error, so finding the text here also proves that requested help goes to
// standard output.
TEST_F(ProbeTool, HelpPrintsTheUsageAndSucceeds)
{
    const ProbeRun r = RunProbe("--help");
    EXPECT_EQ(r.nExit, 0);
    EXPECT_NE(r.strOut.find("usage: vorta-probe"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("--extract-video"), std::string::npos) << r.strOut;
}

TEST_F(ProbeTool, SummaryNamesTheFormatAndCodecsInWords)
{
    const Bytes key = WriteVovu({.nKind = 0xFD, .nSeq = 1, .ext = ExtCodec(8, 25), .payload = {0, 0, 0, 1, 0x65, 1}});
    const Bytes audio = WriteVovu({.nKind = 0xF0, .nSeq = 1, .ext = ExtAudio(1, 14, 2), .payload = {5, 5}});
    // Code 10 is expected to come out as encode type 22, while 14 above stays 14: the summary
    // shows the parser's number, not the one in the stream.
    const Bytes ulaw = WriteVovu({.nKind = 0xF0, .nSeq = 2, .ext = ExtAudio(1, 10, 2), .payload = {5, 5}});
    // A P frame before the first key picture knows no codec yet.
    const Bytes early = WriteVovu({.nKind = 0xFC, .nSeq = 0, .payload = {0, 0, 0, 1, 0x41, 1}});
    Bytes noise(5000);
    uint32_t seed = 99;
    // A fixed seed gives the same noise on every run. The byte is taken from bit 16 upwards
    // because the low bits of such a generator repeat after a short cycle.
    for (auto& b : noise) b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<const char*> lines;
        std::vector<const char*> absent = {};
    };
    // Each of these files must give exit code 0, the empty and unrecognised ones too: not knowing
    // a format is a result, not a failure to read.
    const Case cases[] = {
        {"empty.bin", {}, {"stream type: 0 (format not recognised: the file is empty)"}},
        {"zeros.bin", Bytes(3000, 0), {"stream type: 0 (format not recognised: no known format in these bytes)"}},
        {"noise.bin", noise, {"format not recognised: no known format", "(format not recognised)"}},
        {"av.vovu",
         Concat({early, key, audio, ulaw}),
         {"stream type: 8 (VOVU)", "codec: video H.264 (encode type 4)", "codec: audio G.711 A-law (encode type 14)",
          "codec: audio G.711 u-law (encode type 22)"},
         {"encode type 0"}},
        // Without any key picture the video's only code is still told.
        {"p-only.vovu", early, {"codec: video encode type 0"}},
    };
    for (const Case& c : cases) {
        const ProbeRun r = RunProbe(Write(c.name, c.bytes));
        EXPECT_EQ(r.nExit, 0) << c.name;
        for (const char* szLine : c.lines)
            EXPECT_NE(r.strOut.find(szLine), std::string::npos) << c.name << "\n" << r.strOut;
        // In av.vovu the early P frame has code 0, and once a key picture has named the codec that
        // code must no longer be listed.
        for (const char* szLine : c.absent)
            EXPECT_EQ(r.strOut.find(szLine), std::string::npos) << c.name << "\n" << r.strOut;
    }
}

// Needs ffmpeg on the search path with these encoders; without it the test fails, it does not
// skip.
TEST_F(ProbeTool, SummaryNamesTheSoundOfOtherMakersStreamsInWords)
{
    // ffmpeg's streams, each with one sound codec; the words must tell the codecs apart.
    struct Case {
        const char* codec;  // ffmpeg's encoder
        const char* format;
        const char* line;
    };
    const Case cases[] = {
        {"mp2", "mpegts", "codec: audio MPEG audio (encode type 31)"},
        {"aac", "mpegts", "codec: audio AAC (encode type 37)"},
        {"ac3", "mpegts", "codec: audio AC-3 (encode type 38)"},
        {"eac3", "mpegts", "codec: audio E-AC-3 (encode type 39)"},
        {"pcm_s16be", "vob", "codec: audio LPCM (encode type 40)"},
    };
    for (const Case& c : cases) {
        const std::string path = (m_dir / (std::string(c.codec) + "." + c.format)).string();
        // Half a second of a test picture and a sine tone; the picture codec is the same
        // throughout, so only the sound differs between codec cases.
        const std::string cmd = std::string("ffmpeg -y -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i "
                                            "sine=sample_rate=48000 -t 0.5 -c:v mpeg2video -c:a ") +
                                c.codec + " -f " + c.format + " '" + path + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const ProbeRun r = RunProbe(path);
        EXPECT_EQ(r.nExit, 0) << c.codec;
        EXPECT_NE(r.strOut.find(c.line), std::string::npos) << c.codec << "\n" << r.strOut;
    }
}

TEST_F(ProbeTool, MemoryStaysBoundedOnAnEndlessUnrecognisedInput)
{
    // 160 MB of zeros through a pipe, as /dev/zero would give them: read and parsed block by
    // block, the probe holds a block and the parser's bounded recognition buffer, never the input.
    const auto [nExit, nMaxRssKiB] = RunProbeOnZeros(160u << 20);
    EXPECT_EQ(nExit, 0);
    // The input is 163840 KiB and the limit 81920 KiB, so a probe that kept even the whole input
    // once would go far over it.
    EXPECT_LT(nMaxRssKiB, 80 * 1024);
}
