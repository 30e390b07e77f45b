// The PES layer of transport streams: PES packets gathered from packet payloads, headers cut by
// packet ends, stated and unbounded lengths, the rejection's debug line; ffmpeg's packets against
// ffmpeg's own copy of the elementary streams.
#include "formats/TsPes.h"

#include "formats/TsPacket.h"
#include "formats/tests/StreamCheck.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace Zentro::StreamParser {
namespace {

using namespace Check;

const char* const kLayersTsArgs =
    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
    "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a mp2 -b:a 128k -f mpegts";

// What the layer hands on: B begin, D data, E end, R rejected; the payload bytes joined.
struct RecordingSink {
    bool Begin(const PesHeader& h, const uint8_t* p, size_t n)
    {
        events += 'B';
        pts.push_back(h.bHasPts ? int64_t(h.nPts) : -1);
        if (!bAccept) return false;
        data.insert(data.end(), p, p + n);
        return true;
    }
    void Data(const uint8_t* p, size_t n)
    {
        events += 'D';
        data.insert(data.end(), p, p + n);
    }
    void End() { events += 'E'; }
    void Rejected() { events += 'R'; }

    bool bAccept = true;
    std::string events;
    std::vector<int64_t> pts;
    Bytes data;
};

// A PES of stream id `id` with PTS 900000 and `payload` bytes 0..; length 0 states none.
Bytes Pes(uint8_t id, size_t payload, bool bStated = true, uint8_t ptsMarkers = 0x21)
{
    const size_t length = bStated ? 3 + 5 + payload : 0;
    Bytes p = {0x00, 0x00, 0x01, id, uint8_t(length >> 8), uint8_t(length), 0x80, 0x80, 0x05};
    constexpr uint64_t kPts = 900000;
    p.push_back(uint8_t(ptsMarkers | (kPts >> 29 & 0x0E)));
    p.push_back(uint8_t(kPts >> 22)), p.push_back(uint8_t(kPts >> 14 | 1));
    p.push_back(uint8_t(kPts >> 7)), p.push_back(uint8_t(kPts << 1 | 1));
    for (size_t k = 0; k < payload; ++k) p.push_back(uint8_t(k));
    return p;
}

Bytes Part(const Bytes& b, size_t from, size_t to = SIZE_MAX)
{
    return Bytes(b.begin() + long(from), b.begin() + long(std::min(to, b.size())));
}

Bytes Payload(size_t n)
{
    Bytes p;
    for (size_t k = 0; k < n; ++k) p.push_back(uint8_t(k));
    return p;
}

TEST(TsPes, PesPacketsAreGatheredFromPacketPayloads)
{
    const Bytes audio = Pes(0xC0, 60), video = Pes(0xE0, 60, false), badPts = Pes(0xC0, 60, true, 0x20);
    Bytes badLastMarker = audio;
    badLastMarker[13] &= 0xFE;  // the PTS field's last marker bit
    struct Piece {
        bool bUnitStart;
        Bytes bytes;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        bool bAccept;
        const char* events;
        Bytes data;
        const char* logged = nullptr;
    };
    const Case cases[] = {
        {"stated length in three pieces",
         {{true, Part(audio, 0, 24)}, {false, Part(audio, 24, 44)}, {false, Part(audio, 44)}},
         true,
         "BDDE",
         Payload(60)},
        // The end comes with the stated length's last byte, not a byte before it.
        {"stated length ending in a one-byte piece",
         {{true, Part(audio, 0, audio.size() - 1)}, {false, Part(audio, audio.size() - 1)}},
         true,
         "BDE",
         Payload(60)},
        {"header cut in its fixed part", {{true, Part(audio, 0, 5)}, {false, Part(audio, 5)}}, true, "BE", Payload(60)},
        {"header cut in its time stamp",
         {{true, Part(audio, 0, 11)}, {false, Part(audio, 11)}},
         true,
         "BE",
         Payload(60)},
        {"unbounded: ends where the next begins",
         {{true, Part(video, 0, 30)}, {false, Part(video, 30)}, {true, video}},
         true,
         "BDB",
         [] {
             Bytes twice = Payload(60), one = Payload(60);
             twice.insert(twice.end(), one.begin(), one.end());
             return twice;
         }()},
        {"continuation without its start", {{false, audio}}, true, "", {}},
        {"refused by the sink", {{true, Part(audio, 0, 24)}, {false, Part(audio, 24)}}, false, "B", {}},
        {"PTS marker bit clear",
         {{true, badPts}, {false, Bytes(10, 0xEE)}},
         true,
         "R",
         {},
         "PES PTS marker_bit clear (0x20 0x37 0x41)"},
        {"PTS last marker bit clear",
         {{true, badLastMarker}},
         true,
         "R",
         {},
         "PES PTS marker_bit clear (0x21 0x37 0x40)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zentro::StreamParser::Test::LogCapture log;
        Ts::CPesAssembler pes;
        RecordingSink sink;
        sink.bAccept = c.bAccept;
        for (const Piece& p : c.pieces) pes.Take(p.bytes.data(), p.bytes.size(), p.bUnitStart, sink);
        EXPECT_EQ(sink.events, c.events);
        EXPECT_EQ(sink.data, c.data);
        for (int64_t pts : sink.pts) EXPECT_EQ(pts, 900000);
        if (c.logged) {
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0], c.logged);
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}

TEST(TsPes, FfmpegPacketsGiveFfmpegsElementaryStreams)
{
    // Through the packet layer and this one, the payloads of each PID joined are the elementary
    // stream ffmpeg copies out; sound PES state their lengths and end each, pictures' do not.
    const Bytes ts = Fixture::MakeStream("layers.ts", kLayersTsArgs);
    struct Case {
        uint16_t pid;
        const char* copy;
        const char* name;
        bool bStated;
    };
    const Case cases[] = {{0x100, "-map 0:v -c copy -f h264", "layers.h264", false},
                          {0x101, "-map 0:a -c copy -f mp2", "layers.mp2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ts::CPesAssembler pes;
        RecordingSink sink;
        size_t starts = 0;
        for (size_t pos = 0; pos + Ts::kPacketSize <= ts.size(); pos += Ts::kPacketSize) {
            Ts::SPacket p;
            if (!Ts::ReadPacket(ts.data() + pos, p) || p.nPid != c.pid) continue;
            starts += p.bUnitStart;
            pes.Take(p.payload.Current(), p.payload.Remaining(), p.bUnitStart, sink);
        }
        ASSERT_GE(starts, 5u);
        EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), 'B'), long(starts));
        EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), 'E'), c.bStated ? long(starts) : 0);
        EXPECT_EQ(pes.Unfinished(), false);
        EXPECT_EQ(sink.data, Fixture::Transcode("layers.ts", c.copy, c.name));
    }
}

}  // namespace
}  // namespace Zentro::StreamParser
