// Every input byte is accounted for: the records' stream data, joined, are the input with the
// bytes counted in "bytes_skipped" left out, in order. Program and transport streams keep junk,
// damaged packets and the tail after the last frame in the records, so for them nothing is
// skipped unless no record can take the bytes.
#include "formats/tests/StreamCheck.h"
#include "support/VovuWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace Zentro::StreamParser {
namespace {

using namespace Check;

const char* const kTsArgs =
    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
    "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a mp2 -b:a 128k -f mpegts";
const char* const kPsArgs =
    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
    "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a mp2 -b:a 128k -f vob";

Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

Bytes Insert(Bytes s, size_t at, const Bytes& junk)
{
    s.insert(s.begin() + long(at), junk.begin(), junk.end());
    return s;
}

// Tables and padding after the last frame: a transport stream's first two packets (PAT, PMT)
// again and null packets; a program stream's padding packet and end code.
Bytes TrailingTables(Bytes s, uint32_t streamType)
{
    if (streamType == ZSP_STREAM_MPEG2_TS) {
        const Bytes tables(s.begin(), s.begin() + 2 * 188);
        s.insert(s.end(), tables.begin(), tables.end());
        Bytes null(188, 0xFF);
        null[0] = 0x47, null[1] = 0x1F, null[2] = 0xFF, null[3] = 0x10;
        for (int i = 0; i < 3; ++i) s.insert(s.end(), null.begin(), null.end());
    } else {
        const uint8_t padding[6] = {0, 0, 1, 0xBE, 0, 20};
        s.insert(s.end(), padding, padding + 6);
        s.insert(s.end(), 20, 0xFF);
        const uint8_t end[4] = {0, 0, 1, 0xB9};
        s.insert(s.end(), end, end + 4);
    }
    return s;
}

struct Mutation {
    const char* name;
    std::function<Bytes(const Bytes&, uint32_t)> make;
    bool bAllKept;  // nothing may be skipped
};

const Mutation kMutations[] = {
    {"clean", [](const Bytes& s, uint32_t) { return s; }, true},
    {"trailing tables", TrailingTables, true},
    {"random bytes changed",
     [](const Bytes& s, uint32_t) {
         Bytes d = s;
         std::mt19937 rng(7);
         for (int i = 0; i < 300; ++i) d[rng() % d.size()] = uint8_t(rng());
         return d;
     },
     true},
    {"3000 bytes overwritten",
     [](const Bytes& s, uint32_t) {
         Bytes d = s;
         const Bytes junk = RandomBytes(3000, 11);
         std::copy(junk.begin(), junk.end(), d.begin() + long(d.size() / 2));
         return d;
     },
     true},
    {"junk inserted",
     [](const Bytes& s, uint32_t) {
         // At the start, between packets of the middle (unaligned), and just before the end.
         Bytes d = Insert(s, s.size() - 100, RandomBytes(50, 3));
         d = Insert(d, s.size() / 2 + 7, RandomBytes(3000, 4));
         return Insert(d, 0, RandomBytes(57, 5));
     },
     true},
    {"cut at the end", [](const Bytes& s, uint32_t) { return Bytes(s.begin(), s.end() - 100); }, true},
};

// A stream of which a known number of bytes can be in no record.
struct CountedCase {
    const char* name;
    Bytes stream;
    uint32_t type;
    uint64_t nSkipped;
};

template <size_t N>
void ExpectCounted(const CountedCase (&cases)[N])
{
    for (const CountedCase& c : cases) {
        for (size_t chunk : {size_t{1}, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(chunk));
            const Accounted got = ParseAccounted(c.stream, chunk, c.type);
            EXPECT_EQ(got.nSkipped, c.nSkipped);
            ExpectByteAccount(c.stream, got);
        }
    }
}

TEST(ByteAccounting, ProgramAndTransportStreamsKeepEveryByteInTheRecords)
{
    struct Base {
        const char* name;
        const char* args;
        uint32_t type;
    };
    const Base bases[] = {{"acct.ts", kTsArgs, ZSP_STREAM_MPEG2_TS}, {"acct.vob", kPsArgs, ZSP_STREAM_MPEG2_PS}};
    for (const Base& b : bases) {
        const Bytes base = Fixture::MakeStream(b.name, b.args);
        ASSERT_GT(base.size(), 10000u);
        for (const Mutation& m : kMutations) {
            const Bytes s = m.make(base, b.type);
            for (size_t chunk : {size_t{1}, size_t{188}, size_t{4096}, size_t{65536}}) {
                SCOPED_TRACE(std::string(b.name) + ", " + m.name + ", blocks of " + std::to_string(chunk));
                const Accounted got = ParseAccounted(s, chunk, b.type);
                EXPECT_GT(got.nRecords, 20u);
                ExpectByteAccount(s, got);
                if (m.bAllKept) {
                    EXPECT_EQ(got.nSkipped, 0u);
                }
            }
        }
    }
}

TEST(ByteAccounting, BytesNoRecordCanTakeAreCounted)
{
    const Bytes ts = Fixture::MakeStream("acct.ts", kTsArgs);
    const Bytes ps = Fixture::MakeStream("acct.vob", kPsArgs);
    // Tables and null packets only, a program stream of padding only: no record at all.
    Bytes tablesOnly = TrailingTables(Bytes(ts.begin(), ts.begin() + 2 * 188), ZSP_STREAM_MPEG2_TS);
    Bytes paddingOnly = TrailingTables(Bytes(ps.begin(), ps.begin() + 14), ZSP_STREAM_MPEG2_PS);
    const CountedCase cases[] = {
        {"transport stream without a frame", tablesOnly, ZSP_STREAM_MPEG2_TS, tablesOnly.size()},
        {"program stream without a frame", paddingOnly, ZSP_STREAM_MPEG2_PS, paddingOnly.size()},
        {"junk only", RandomBytes(5000, 9), ZSP_STREAM_MPEG2_TS, 5000},
    };
    ExpectCounted(cases);
}

TEST(ByteAccounting, RecognitionKeepsOrCountsTheBytesBeforeTheStream)
{
    // Junk ahead of a transport stream, in blocks of the stream's size. Recognition gives up on
    // the junk at its limit, drops all but the newest block (counted) and starts again; the
    // stream is then found behind the rest of the junk, which joins the first record.
    const Bytes ts = Fixture::MakeStream("acct.ts", kTsArgs);
    const size_t block = ts.size(), limitBlocks = (ZSP_RECOGNITION_LIMIT + block - 1) / block;
    const Bytes junk = RandomBytes((limitBlocks + 1) * block, 21);
    const Bytes s = Insert(ts, 0, junk);
    const Accounted got = ParseAccounted(s, block, ZSP_STREAM_AUTO);
    EXPECT_GT(got.nRecords, 20u);
    EXPECT_EQ(got.nSkipped, (limitBlocks - 1) * block);
    ExpectByteAccount(s, got);
    // A damaged start: the stream is still recognised, and the damaged bytes go with the first
    // record.
    for (const char* name : {"acct.ts", "acct.vob"}) {
        Bytes damaged = Fixture::MakeStream(name, std::string(name) == "acct.ts" ? kTsArgs : kPsArgs);
        for (size_t i = 0; i < 3000; ++i) damaged[i] ^= 0x5A;
        for (size_t chunk : {size_t{188}, size_t{4096}, size_t{65536}}) {
            SCOPED_TRACE(std::string(name) + " with a damaged start, blocks of " + std::to_string(chunk));
            const Accounted start = ParseAccounted(damaged, chunk, ZSP_STREAM_AUTO);
            EXPECT_GT(start.nRecords, 20u);
            EXPECT_EQ(start.nSkipped, 0u);
            ExpectByteAccount(damaged, start);
        }
    }
    // Nothing recognised at all: everything is skipped.
    const Bytes shortJunk = RandomBytes(1000, 22);
    EXPECT_EQ(ParseAccounted(shortJunk, 100, ZSP_STREAM_AUTO).nSkipped, shortJunk.size());
}

TEST(ByteAccounting, OwnFramesAndElementaryStreamsCountWhatTheyLeaveOut)
{
    using namespace Zentro::StreamParser::Test;
    // VOVU: junk between frames and a frame whose payload check fails are left out.
    std::vector<Bytes> frames;
    for (uint32_t i = 0; i < 6; ++i) {
        VovuFrame f;
        f.nSeq = i;
        f.payload = RandomBytes(500 + i, 30 + i);
        f.ext = ExtCheck(PayloadCrc(f.payload), 2);
        if (i == 3) f.ext = ExtCheck(PayloadCrc(f.payload) ^ 1, 2);
        frames.push_back(WriteVovu(f));
    }
    const Bytes junk(77, 0x5A);
    const Bytes vovu = Concat({frames[0], frames[1], junk, frames[2], frames[3], frames[4], frames[5], junk});
    // Raw H.264: bytes before the first start code belong to no frame.
    const Bytes es = Fixture::MakeStream(
        "acct.h264", "-f lavfi -i testsrc=size=320x180:rate=25 -t 0.5 -c:v libx264 -g 12 -bf 2 -f h264");
    const Bytes lead(100, 0x5A);
    const CountedCase cases[] = {
        {"vovu", vovu, ZSP_STREAM_VOVU, 2 * junk.size() + frames[3].size()},
        {"h264 with a lead", Concat({lead, es}), ZSP_STREAM_H264_ES, lead.size()},
        {"h264 without a start code", lead, ZSP_STREAM_H264_ES, lead.size()},
    };
    ExpectCounted(cases);
    // RTP records hold reassembled payloads: no byte count is given.
    const int h = ZSP_CreateParserEx(0x100000, ZSP_STREAM_RTP);
    int64_t v = 0;
    EXPECT_EQ(ZSP_GetParam(h, "bytes_skipped", &v), ZSP_ERR_UNKNOWN_PARAM);
    ZSP_DestroyParser(h);
}

}  // namespace
}  // namespace Zentro::StreamParser
