// Transport streams written by ffmpeg against ffprobe, continuity counter damage, and the checks
// that PAT and PMT sections must pass before they are applied.
#include "core/Crc32.h"
#include "formats/tests/StreamCheck.h"

#include <gtest/gtest.h>

namespace Zentro::StreamParser {
namespace {

using namespace Check;

const char* const kTsArgs =
    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 "
    "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a mp2 -b:a 128k -f mpegts";

TEST(TSStream, FfmpegTransportStreamsMatchFfprobe)
{
    struct Case {
        const char* name;
        const char* args;
        const char* esFormat;
        uint32_t w, h;
    };
    const Case cases[] = {
        {"av.ts", kTsArgs, "h264", 320, 240},
        {"hevc_aac.ts",
         "-f lavfi -i testsrc=size=320x180:rate=25 -f lavfi -i sine=sample_rate=44100 -t 1 -c:v libx265 "
         "-x265-params log-level=error:keyint=10 -c:a aac -f mpegts",
         "hevc", 320, 180},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ts = Fixture::MakeStream(c.name, c.args);
        auto es = Fixture::Transcode(c.name, std::string("-map 0:v -c copy -f ") + c.esFormat,
                                     std::string(c.name) + "." + c.esFormat);
        ExpectMatchesFfprobe(c.name, ts, ZSP_STREAM_MPEG2_TS, es, c.w, c.h);
        // Sound packets end between the packets of a picture: the picture's record still holds
        // all of its own (a download cut by pictures keeps every picture).
        ExpectVideoRecordsCarryTheirPes(ParseAllChunkings(ts, ZSP_STREAM_MPEG2_TS), ZSP_STREAM_MPEG2_TS);
    }
}

// The PID of the video stream (the first PES PID whose payload starts 00 00 01 E0).
uint16_t VideoPid(const Bytes& ts)
{
    for (size_t pos = 0; pos + 188 <= ts.size(); pos += 188) {
        const uint8_t* p = ts.data() + pos;
        if ((p[1] & 0x40) && (p[3] & 0x30) == 0x10 && p[4] == 0 && p[5] == 0 && p[6] == 1 && p[7] == 0xE0)
            return uint16_t(((p[1] & 0x1F) << 8) | p[2]);
    }
    return 0;
}

// Writes the CRC-32 of the section that begins a packet's payload (pointer field 0) again, after
// a test changed the section.
void ResealSection(Bytes& packet)
{
    const size_t start = 5, crcAt = start + 3 + (((packet[start + 1] & 0x0F) << 8) | packet[start + 2]) - 4;
    const uint32_t crc = Crc32Mpeg2(packet.data() + start, crcAt - start);
    for (int k = 0; k < 4; ++k) packet[crcAt + k] = uint8_t(crc >> (24 - 8 * k));
}

TEST(TSStream, ContinuityGapMarksTheDamagedFrameOnly)
{
    auto ts = Fixture::MakeStream("av.ts", kTsArgs);
    const Frames clean = ParseAllChunkings(ts, ZSP_STREAM_MPEG2_TS);
    uint16_t pid = VideoPid(ts);
    ASSERT_NE(pid, 0);
    // Drop a packet of the video PID that is not a PES start, from the middle of the stream.
    size_t victim = 0;
    for (size_t pos = ts.size() / 2 / 188 * 188; pos + 188 <= ts.size(); pos += 188) {
        const uint8_t* p = ts.data() + pos;
        if ((((p[1] & 0x1F) << 8) | p[2]) == pid && !(p[1] & 0x40)) {
            victim = pos;
            break;
        }
    }
    ASSERT_NE(victim, 0u);
    Bytes damaged(ts.begin(), ts.begin() + long(victim));
    damaged.insert(damaged.end(), ts.begin() + long(victim + 188), ts.end());
    // A repeated packet (same counter) is a duplicate: it changes nothing.
    Bytes repeated(ts.begin(), ts.begin() + long(victim + 188));
    repeated.insert(repeated.end(), ts.begin() + long(victim), ts.end());

    // The same packet kept in place but flagged by the receiver (transport_error_indicator) is lost
    // the same way: its frame is marked, its payload left out.
    Bytes flagged = ts;
    flagged[victim + 1] |= 0x80;

    const Frames lossy = ParseAllChunkings(damaged, ZSP_STREAM_MPEG2_TS);
    const Frames dup = ParseAllChunkings(repeated, ZSP_STREAM_MPEG2_TS);
    const Frames marked = ParseAllChunkings(flagged, ZSP_STREAM_MPEG2_TS);
    ASSERT_EQ(lossy.size(), clean.size());
    ASSERT_EQ(dup.size(), clean.size());
    ASSERT_EQ(marked.size(), clean.size());
    size_t damagedFrames = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        EXPECT_EQ(dup[i].frameData, clean[i].frameData) << i;
        EXPECT_EQ(dup[i].rec.nFrameState, 0u) << i;
        EXPECT_EQ(marked[i].frameData, lossy[i].frameData) << i;
        EXPECT_EQ(marked[i].rec.nFrameState, lossy[i].rec.nFrameState) << i;
        if (lossy[i].rec.nFrameState != 0) {
            ++damagedFrames;
            EXPECT_EQ(lossy[i].rec.nFrameState, 20u);
            EXPECT_EQ(lossy[i].rec.nFrameType, uint32_t(ZSP_FRAME_VIDEO));
            EXPECT_EQ(lossy[i].frameData.size() + 184, clean[i].frameData.size());
        } else {
            EXPECT_EQ(lossy[i].frameData, clean[i].frameData) << i;
        }
    }
    EXPECT_EQ(damagedFrames, 1u);
}

TEST(TSStream, InputEndingInsideAPacketMarksTheFrameItContinuesDamaged)
{
    // Cut 100 bytes into a packet that continues the last picture (ffmpeg states no length for
    // video PES: only the cut packet shows that the picture goes on). Each record is either
    // whole (its frame as in the uncut stream, state 0) or cut (a shorter frame, state 20). The
    // cut packet's payload is left out, as ffmpeg leaves it out.
    auto ts = Fixture::MakeStream("av.ts", kTsArgs);
    const Frames clean = ParseAllChunkings(ts, ZSP_STREAM_MPEG2_TS);
    const uint16_t video = VideoPid(ts);
    ASSERT_NE(video, 0);
    size_t at = 0;
    for (size_t pos = ts.size() / 188 * 188 - 188; pos >= 188 && !at; pos -= 188) {
        const uint8_t* p = ts.data() + pos;
        if ((((p[1] & 0x1F) << 8) | p[2]) == video && !(p[1] & 0x40)) at = pos + 100;
    }
    ASSERT_NE(at, 0u);
    const Bytes cut(ts.begin(), ts.begin() + long(at));
    const Frames got = ParseAllChunkings(cut, ZSP_STREAM_MPEG2_TS);
    size_t damaged = 0;
    for (const auto& f : got) {
        auto same = std::find_if(clean.begin(), clean.end(), [&](const auto& k) {
            return k.rec.nFrameType == f.rec.nFrameType && k.rec.nTimeStamp == f.rec.nTimeStamp &&
                   k.frameData.size() >= f.frameData.size() &&
                   std::equal(f.frameData.begin(), f.frameData.end(), k.frameData.begin());
        });
        ASSERT_NE(same, clean.end()) << "a frame the uncut stream does not have";
        const bool whole = same->frameData.size() == f.frameData.size();
        EXPECT_EQ(f.rec.nFrameState, whole ? 0u : 20u) << "frame at " << f.rec.nTimeStamp << " ms";
        damaged += !whole;
    }
    EXPECT_EQ(damaged, 1u);
    ExpectByteAccount(cut, ParseAccounted(cut, 1316, ZSP_STREAM_MPEG2_TS));
}

TEST(TSStream, OneProgramIsHandedOutTheFirstOfThePatOrTheOneAskedFor)
{
    // Two programs of one picture stream each (numbers 5 and 9, other pictures in each).
    const char* const name = "two_programs.ts";
    const auto ts = Fixture::MakeStream(
        name,
        "-f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i testsrc2=size=176x144:rate=25 -t 1 -map 0:v -map 1:v "
        "-c:v libx264 -g 12 -bf 0 -program program_num=5:title=a:st=0 -program program_num=9:title=b:st=1 -f mpegts");
    struct Case {
        int64_t ask;  // "ts_program"; -1: not set
        int64_t handedOut;
        const char* map;  // ffmpeg's copy of the program's video; null: no records
    };
    const Case cases[] = {{-1, 5, "0:p:5:v"}, {0, 5, "0:p:5:v"}, {9, 9, "0:p:9:v"}, {7, 0, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ask);
        const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_MPEG2_TS);
        ASSERT_NE(h, 0);
        if (c.ask >= 0) {
            ASSERT_EQ(ZSP_SetParam(h, "ts_program", c.ask), ZSP_OK);
        }
        Frames got;
        for (size_t pos = 0; pos < ts.size(); pos += 1316) {
            ASSERT_EQ(ZSP_InputData(h, ts.data() + pos, uint32_t(std::min<size_t>(1316, ts.size() - pos))), ZSP_OK);
            for (auto& f : Zentro::StreamParser::Test::TakeAll(h)) got.push_back(std::move(f));
        }
        ASSERT_EQ(ZSP_Flush(h), ZSP_OK);
        for (auto& f : Zentro::StreamParser::Test::TakeAll(h)) got.push_back(std::move(f));
        int64_t program = -1, skipped = -1;
        EXPECT_EQ(ZSP_GetParam(h, "ts_program", &program), ZSP_OK);
        EXPECT_EQ(program, c.handedOut);
        EXPECT_EQ(ZSP_GetParam(h, "bytes_skipped", &skipped), ZSP_OK);
        ZSP_DestroyParser(h);
        Bytes es;
        for (const auto& f : got) es.insert(es.end(), f.frameData.begin(), f.frameData.end());
        if (!c.map) {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(uint64_t(skipped), ts.size()) << "no record to take the bytes";
            continue;
        }
        EXPECT_EQ(skipped, 0);
        ExpectStreamDataPartition(got, ts);  // the other program's packets are in the stream data
        EXPECT_EQ(got.size(), 25u);
        const auto want = Fixture::Transcode(name, std::string("-map ") + c.map + " -c copy -f h264",
                                             std::string(name) + "." + std::to_string(c.handedOut) + ".h264");
        EXPECT_TRUE(es == want) << "frame data differ from ffmpeg's copy of the program";
    }
    // Asked for mid-stream, a program the PAT does not list ends the records at the next PAT.
    {
        const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_MPEG2_TS);
        const size_t half = ts.size() / 2 / 188 * 188;
        ASSERT_EQ(ZSP_InputData(h, ts.data(), uint32_t(half)), ZSP_OK);
        const size_t before = Zentro::StreamParser::Test::TakeAll(h).size();
        ASSERT_EQ(ZSP_SetParam(h, "ts_program", 7), ZSP_OK);
        ASSERT_EQ(ZSP_InputData(h, ts.data() + half, uint32_t(ts.size() - half)), ZSP_OK);
        ASSERT_EQ(ZSP_Flush(h), ZSP_OK);
        const size_t after = Zentro::StreamParser::Test::TakeAll(h).size();
        int64_t program = -1;
        EXPECT_EQ(ZSP_GetParam(h, "ts_program", &program), ZSP_OK);
        EXPECT_EQ(program, 0);
        EXPECT_GT(before, 5u);
        EXPECT_LT(before + after, 25u);
        ZSP_DestroyParser(h);
    }
    // Values that are no program number are refused.
    const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_MPEG2_TS);
    EXPECT_EQ(ZSP_SetParam(h, "ts_program", 65536), ZSP_ERR_UNKNOWN_PARAM);
    EXPECT_EQ(ZSP_SetParam(h, "ts_program", -1), ZSP_ERR_UNKNOWN_PARAM);
    ZSP_DestroyParser(h);
}

TEST(TSStream, ProgramMapsSharingOnePidGiveOnlyTheProgramHandedOut)
{
    // The two programs' maps moved onto one PID (as some broadcast muxers place them; ffprobe reads
    // the result as the same two programs): ffmpeg's two-program stream with the second map's
    // packets renumbered onto the first map's PID, the PAT sealed again.
    const char* const name = "two_programs.ts";
    auto ts = Fixture::MakeStream(
        name,
        "-f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i testsrc2=size=176x144:rate=25 -t 1 -map 0:v -map 1:v "
        "-c:v libx264 -g 12 -bf 0 -program program_num=5:title=a:st=0 -program program_num=9:title=b:st=1 -f mpegts");
    constexpr uint16_t kFirstMap = 0x1000, kSecondMap = 0x1001;  // ffmpeg's map PIDs
    uint8_t counter = 0;
    size_t moved = 0;
    for (size_t pos = 0; pos + 188 <= ts.size(); pos += 188) {
        uint8_t* p = ts.data() + pos;
        const uint16_t pid = uint16_t(((p[1] & 0x1F) << 8) | p[2]);
        if (pid == 0) {
            Bytes packet(p, p + 188);
            const size_t end = 5 + 3 + (((packet[6] & 0x0F) << 8) | packet[7]) - 4;
            for (size_t e = 13; e + 4 <= end; e += 4)
                if ((((packet[e + 2] & 0x1F) << 8) | packet[e + 3]) == kSecondMap) {
                    packet[e + 2] = uint8_t((packet[e + 2] & 0xE0) | (kFirstMap >> 8));
                    packet[e + 3] = uint8_t(kFirstMap & 0xFF);
                }
            ResealSection(packet);
            std::copy(packet.begin(), packet.end(), p);
        } else if (pid == kFirstMap || pid == kSecondMap) {
            // One PID, one continuity count: both maps' packets are counted in turn.
            p[1] = uint8_t((p[1] & 0xE0) | (kFirstMap >> 8));
            p[2] = uint8_t(kFirstMap & 0xFF);
            p[3] = uint8_t((p[3] & 0xF0) | (counter++ & 0x0F));
            moved += pid == kSecondMap;
        }
    }
    ASSERT_GT(moved, 0u) << "no packet of the second map";
    for (const int64_t program : {5, 9}) {
        SCOPED_TRACE(program);
        const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_MPEG2_TS);
        ASSERT_NE(h, 0);
        ASSERT_EQ(ZSP_SetParam(h, "ts_program", program), ZSP_OK);
        ASSERT_EQ(ZSP_InputData(h, ts.data(), uint32_t(ts.size())), ZSP_OK);
        ASSERT_EQ(ZSP_Flush(h), ZSP_OK);
        const Frames got = Zentro::StreamParser::Test::TakeAll(h);
        ZSP_DestroyParser(h);
        Bytes es;
        for (const auto& f : got) es.insert(es.end(), f.frameData.begin(), f.frameData.end());
        EXPECT_EQ(got.size(), 25u);
        // The maps moved, the pictures did not: ffmpeg's copy of the program from its own stream.
        const auto want = Fixture::Transcode(name, "-map 0:p:" + std::to_string(program) + ":v -c copy -f h264",
                                             std::string(name) + "." + std::to_string(program) + ".h264");
        EXPECT_TRUE(es == want) << "frame data differ from ffmpeg's copy of the program";
    }
}

TEST(TSStream, StampedPacketsAreRecognisedAtTheStartAndBehindJunk)
{
    // The same packets with a 4-byte arrival stamp before each (M2TS), stamps holding sync bytes
    // too; then behind 1,000 bytes of junk. Same frames as the plain stream, every byte kept.
    auto ts = Fixture::MakeStream("av.ts", kTsArgs);
    const Frames clean = ParseAllChunkings(ts, ZSP_STREAM_MPEG2_TS);
    Bytes m2ts;
    for (size_t pos = 0; pos + 188 <= ts.size(); pos += 188) {
        const uint32_t stamp = uint32_t(pos * 2654435761u) | 0x47000047u;
        for (int k = 3; k >= 0; --k) m2ts.push_back(uint8_t(stamp >> (8 * k)));
        m2ts.insert(m2ts.end(), ts.begin() + long(pos), ts.begin() + long(pos + 188));
    }
    Bytes junked(1000, 0x5A);
    junked.insert(junked.end(), m2ts.begin(), m2ts.end());
    for (const Bytes* s : {&m2ts, &junked}) {
        const Frames got = ParseAllChunkings(*s, ZSP_STREAM_AUTO);
        ASSERT_EQ(got.size(), clean.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rec.nStreamType, uint32_t(ZSP_STREAM_MPEG2_TS));
            EXPECT_EQ(got[i].frameData, clean[i].frameData) << i;
            EXPECT_EQ(got[i].rec.nFrameState, clean[i].rec.nFrameState) << i;
        }
        ExpectByteAccount(*s, ParseAccounted(*s, 1316, ZSP_STREAM_AUTO));
    }
}

TEST(TSStream, BytesBetweenPacketsAreSkippedAndKeptInTheStreamData)
{
    // 57 bytes of junk between two packets in the middle, starting with a sync byte, so that
    // the packet before it still counts and the one the junk seems to begin does not. Packets
    // copied ahead of that broken sync must be given back: the records' stream data are still
    // the input's bytes, the junk among them, each once and in order.
    auto ts = Fixture::MakeStream("av.ts", kTsArgs);
    const Frames clean = ParseAllChunkings(ts, ZSP_STREAM_MPEG2_TS);
    Bytes junk(57, 0x5A);
    junk[0] = 0x47;
    const size_t cut = ts.size() / 2 / 188 * 188;
    Bytes s(ts.begin(), ts.begin() + long(cut));
    s.insert(s.end(), junk.begin(), junk.end());
    s.insert(s.end(), ts.begin() + long(cut), ts.end());
    const Frames got = ParseAllChunkings(s, ZSP_STREAM_MPEG2_TS);
    ASSERT_EQ(got.size(), clean.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].frameData, clean[i].frameData) << i;
    ExpectStreamDataPartition(got, s);
}

TEST(TSStream, PacketsNoRecordClaimsAreHeldOnlyUpToABound)
{
    auto ts = Fixture::MakeStream("av.ts", kTsArgs);
    const Frames clean = Zentro::StreamParser::Test::ParseInChunks(ts, 1 << 20, ZSP_STREAM_MPEG2_TS);
    // 34 MB of null packets in the middle: more than twice the frame cap.
    Bytes null(188, 0xFF);
    null[0] = 0x47, null[1] = 0x1F, null[2] = 0xFF, null[3] = 0x10;
    size_t cut = ts.size() / 2 / 188 * 188;
    Bytes s(ts.begin(), ts.begin() + long(cut));
    const size_t nulls = 34u * 1024 * 1024 / 188;
    s.reserve(ts.size() + nulls * 188);
    for (size_t i = 0; i < nulls; ++i) s.insert(s.end(), null.begin(), null.end());
    s.insert(s.end(), ts.begin() + long(cut), ts.end());
    const Frames got = Zentro::StreamParser::Test::ParseInChunks(s, 1 << 20, ZSP_STREAM_MPEG2_TS);
    ASSERT_EQ(got.size(), clean.size());
    size_t longest = 0, total = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].frameData, clean[i].frameData) << i;
        longest = std::max(longest, got[i].streamData.size());
        total += got[i].streamData.size();
    }
    EXPECT_LE(longest, 2u * ZSP_MAX_FRAME_BYTES + (1 << 20));
    // The unclaimed run was given up once it passed the bound, not kept for the next record,
    // and what was given up is counted.
    EXPECT_LT(total, s.size() - 2u * ZSP_MAX_FRAME_BYTES);
    const Accounted account = ParseAccounted(s, 1 << 20, ZSP_STREAM_MPEG2_TS);
    EXPECT_GT(account.nSkipped, 2u * ZSP_MAX_FRAME_BYTES);
    ExpectByteAccount(s, account);
}

TEST(TSStream, CodecChangeInThePmtHandsOutTheHeldFrameAndKeepsItReadable)
{
    auto ts = Fixture::MakeStream("av.ts", kTsArgs);
    const Frames clean = ParseAllChunkings(ts, ZSP_STREAM_MPEG2_TS);
    uint16_t video = VideoPid(ts);
    // Find the PMT packet (table id 2 after the pointer field) and make a copy that says the
    // video PID now carries H.265; put it after the middle of the stream.
    Bytes pmt;
    for (size_t pos = 0; pos + 188 <= ts.size() && pmt.empty(); pos += 188)
        if ((ts[pos + 1] & 0x40) && ts[pos + 4] == 0 && ts[pos + 5] == 0x02)
            pmt.assign(ts.begin() + long(pos), ts.begin() + long(pos + 188));
    ASSERT_FALSE(pmt.empty());
    size_t infoLen = ((pmt[15] & 0x0F) << 8) | pmt[16];
    bool changed = false;
    for (size_t e = 17 + infoLen; e + 5 <= 188 && !changed; e += 5 + (((pmt[e + 3] & 0x0F) << 8) | pmt[e + 4])) {
        if ((((pmt[e + 1] & 0x1F) << 8) | pmt[e + 2]) == video) {
            pmt[e] = 0x24;
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    ResealSection(pmt);
    size_t cut = ts.size() / 2 / 188 * 188;
    Bytes mixed(ts.begin(), ts.begin() + long(cut));
    mixed.insert(mixed.end(), pmt.begin(), pmt.end());
    mixed.insert(mixed.end(), ts.begin() + long(cut), ts.end());
    // Each input's records are read after it (the harness copies every byte they point at).
    const Frames got = ParseAllChunkings(mixed, ZSP_STREAM_MPEG2_TS);
    size_t before = 0;
    for (const auto& f : got) before += f.rec.nEncodeType == ZSP_ENC_H264;
    size_t cleanVideo = 0;
    for (const auto& f : clean) cleanVideo += f.rec.nFrameType == ZSP_FRAME_VIDEO;
    EXPECT_GT(before, 0u);
    EXPECT_LT(before, cleanVideo);
    EXPECT_EQ(got.front().frameData, clean.front().frameData);
}

// A table packet of PID `pid`: pointer field 0, the section, its CRC-32 (one bit off when
// !bGoodCrc), stuffing; continuity counter cc.
Bytes SectionPacket(uint16_t pid, Bytes section, bool bGoodCrc, uint8_t cc = 0)
{
    const uint32_t crc = Crc32Mpeg2(section.data(), section.size()) ^ (bGoodCrc ? 0u : 1u);
    for (int k = 3; k >= 0; --k) section.push_back(uint8_t(crc >> (8 * k)));
    Bytes p(188, 0xFF);
    p[0] = 0x47, p[1] = uint8_t(0x40 | pid >> 8), p[2] = uint8_t(pid), p[3] = uint8_t(0x10 | cc), p[4] = 0x00;
    std::copy(section.begin(), section.end(), p.begin() + 5);
    return p;
}

// PAT: program 1 has its map on PID 0x1000. `syntax` is the byte with the section syntax
// indicator (0x80) and the length's top bits; `version` holds the current/next flag (0x01).
Bytes Pat(uint8_t syntax = 0xB0, uint8_t version = 0xC1)
{
    return {0x00,    syntax, 0x0D,         // table id, syntax indicator + length 13
            0x00,    0x01,                 // transport stream id
            version, 0x00,   0x00,         // version/current, section 0 of 0
            0x00,    0x01,   0xF0, 0x00};  // program 1 -> PID 0x1000
}

// PMT of program 1: one elementary stream of `type` on PID 0x100, which also carries the PCR.
Bytes Pmt(uint8_t type, uint8_t syntax = 0xB0, uint8_t version = 0xC1)
{
    return {0x02,    syntax, 0x12,               // table id, syntax indicator + length 18
            0x00,    0x01,                       // program number
            version, 0x00,   0x00,               // version/current, section 0 of 0
            0xE1,    0x00,   0xF0, 0x00,         // PCR PID 0x100, no program info
            type,    0xE1,   0x00, 0xF0, 0x00};  // stream type, PID 0x100, no descriptors
}

int64_t SectionsRejected(const Bytes& ts, std::vector<Zentro::StreamParser::Test::TakenFrame>* pFrames)
{
    const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_MPEG2_TS);
    ZSP_InputData(h, ts.data(), uint32_t(ts.size()));
    *pFrames = Zentro::StreamParser::Test::TakeAll(h);
    ZSP_Flush(h);
    const auto rest = Zentro::StreamParser::Test::TakeAll(h);
    pFrames->insert(pFrames->end(), rest.begin(), rest.end());
    int64_t n = -1;
    EXPECT_EQ(ZSP_GetParam(h, "sections_rejected", &n), ZSP_OK);
    ZSP_DestroyParser(h);
    return n;
}

TEST(TSStream, TableSectionsAreAppliedOnlyWhenTheirChecksPass)
{
    // ffmpeg's stream without its own tables (PID 0 and the map on 0x1000), behind hand-built
    // ones that name only the video PID.
    const Bytes ts = Fixture::MakeStream("av.ts", kTsArgs);
    ASSERT_EQ(VideoPid(ts), 0x100);
    Bytes body;
    for (size_t pos = 0; pos + 188 <= ts.size(); pos += 188) {
        const int pid = ((ts[pos + 1] & 0x1F) << 8) | ts[pos + 2];
        if (pid != 0 && pid != 0x1000) body.insert(body.end(), ts.begin() + long(pos), ts.begin() + long(pos + 188));
    }
    size_t cleanVideo = 0;
    for (const auto& f : ParseAllChunkings(ts, ZSP_STREAM_MPEG2_TS)) cleanVideo += f.rec.nFrameType == ZSP_FRAME_VIDEO;
    ASSERT_GT(cleanVideo, 10u);

    struct Case {
        const char* name;
        Bytes pat, pmt;
        bool bPatCrc, bPmtCrc;
        size_t nVideo;
        int64_t nRejected;
    };
    const Case cases[] = {
        {"both good", Pat(), Pmt(0x1B), true, true, cleanVideo, 0},
        {"PAT CRC wrong", Pat(), Pmt(0x1B), false, true, 0, 1},  // its map PID stays unknown
        {"PAT for the next table", Pat(0xB0, 0xC0), Pmt(0x1B), true, true, 0, 1},
        {"PMT CRC wrong", Pat(), Pmt(0x1B), true, false, 0, 1},
        {"PMT without syntax indicator", Pat(), Pmt(0x1B, 0x30), true, true, 0, 1},
        {"PMT for the next table", Pat(), Pmt(0x1B, 0xB0, 0xC0), true, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes s = SectionPacket(0, c.pat, c.bPatCrc);
        const Bytes pmt = SectionPacket(0x1000, c.pmt, c.bPmtCrc);
        s.insert(s.end(), pmt.begin(), pmt.end());
        s.insert(s.end(), body.begin(), body.end());
        std::vector<Zentro::StreamParser::Test::TakenFrame> frames;
        EXPECT_EQ(SectionsRejected(s, &frames), c.nRejected);
        size_t video = 0;
        for (const auto& f : frames) video += f.rec.nFrameType == ZSP_FRAME_VIDEO && f.rec.nEncodeType == ZSP_ENC_H264;
        EXPECT_EQ(video, c.nVideo);
        EXPECT_EQ(frames.size(), c.nVideo);  // the audio PID is in no table
    }

    // A damaged map in the middle that would make the video H.265: the stream goes on as it was.
    Bytes s = SectionPacket(0, Pat(), true);
    const Bytes pmt = SectionPacket(0x1000, Pmt(0x1B), true);
    s.insert(s.end(), pmt.begin(), pmt.end());
    const size_t cut = body.size() / 2 / 188 * 188;
    s.insert(s.end(), body.begin(), body.begin() + long(cut));
    const Bytes bad = SectionPacket(0x1000, Pmt(0x24), false, 1);
    s.insert(s.end(), bad.begin(), bad.end());
    s.insert(s.end(), body.begin() + long(cut), body.end());
    std::vector<Zentro::StreamParser::Test::TakenFrame> frames;
    EXPECT_EQ(SectionsRejected(s, &frames), 1);
    size_t h264 = 0;
    for (const auto& f : frames) h264 += f.rec.nEncodeType == ZSP_ENC_H264;
    EXPECT_EQ(h264, cleanVideo);
    EXPECT_EQ(frames.size(), cleanVideo);
}

}  // namespace
}  // namespace Zentro::StreamParser
