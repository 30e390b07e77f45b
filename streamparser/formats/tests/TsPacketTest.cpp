// The packet layer of transport streams: header and adaptation field fields, the continuity
// counter, the packet sizes, each rejection's debug line; ffmpeg's streams as the outside check.
#include "formats/TsPacket.h"

#include "formats/tests/StreamCheck.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace Zentro::StreamParser {
namespace {

using namespace Check;

// Video and MPEG audio, PCR on the video PID (0x100), as ffmpeg writes it.
const char* const kLayersTsArgs =
    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
    "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a mp2 -b:a 128k -f mpegts";

// A packet of PID 0x100: header byte 1's flags (error 0x80, unit start 0x40), adaptation field
// control, counter, then the adaptation field (from its length byte) and payload bytes 0xAA.
Bytes Packet(uint8_t flags, uint8_t control, uint8_t counter, const Bytes& adaptation = {})
{
    Bytes p(Ts::kPacketSize, 0xAA);
    p[0] = Ts::kSyncByte, p[1] = uint8_t(flags | 0x01), p[2] = 0x00, p[3] = uint8_t(control << 4 | counter);
    for (size_t k = 0; k < adaptation.size(); ++k) p[Ts::kHeaderSize + k] = adaptation[k];
    return p;
}

// The adaptation field's 6 PCR bytes of base (33 bits) and extension (9 bits).
Bytes PcrBytes(uint64_t base, uint16_t ext)
{
    return {uint8_t(base >> 25),
            uint8_t(base >> 17),
            uint8_t(base >> 9),
            uint8_t(base >> 1),
            uint8_t((base & 1) << 7 | 0x7E | ext >> 8),
            uint8_t(ext)};
}

TEST(TsPacket, HeaderAndAdaptationFieldAreReadAndEachRejectionIsNamed)
{
    constexpr uint64_t kBase = 0x123456789;  // 33 bits, every byte of the field different
    constexpr uint16_t kExt = 0x123;
    Bytes withPcr = {7, Ts::kAfPcr};
    for (uint8_t b : PcrBytes(kBase, kExt)) withPcr.push_back(b);
    Bytes filling = {183};
    filling.resize(184, 0xFF);
    struct Case {
        const char* name;
        Bytes packet;
        bool bRead;
        size_t nPayload;
        bool bUnitStart, bError, bDiscontinuity, bPcr;
        const char* logged;  // a debug line holding this, or none
    };
    const Case cases[] = {
        {"payload only", Packet(0x40, 1, 5), true, 184, true, false, false, false, nullptr},
        {"PCR", Packet(0x00, 3, 5, withPcr), true, 176, false, false, false, true, nullptr},
        {"discontinuity", Packet(0x00, 3, 5, {1, Ts::kAfDiscontinuity}), true, 182, false, false, true, false, nullptr},
        {"error indicator", Packet(0x80, 1, 5), true, 184, false, true, false, false, nullptr},
        {"adaptation only", Packet(0x00, 2, 5, filling), false, 0, false, false, false, false, nullptr},
        {"field fills the packet", Packet(0x00, 3, 5, filling), false, 0, false, false, false, false, nullptr},
        {"reserved control", Packet(0x00, 0, 5), false, 0, false, false, false, false,
         "TS PID 256 adaptation_field_control 0 (reserved)"},
        {"field past the packet", Packet(0x00, 3, 5, {190}), false, 0, false, false, false, false,
         "TS PID 256 adaptation_field_length 190 > 183"},
        // Only the PCR is given up: the payload is still read.
        {"PCR flag, no room", Packet(0x00, 3, 5, {3, Ts::kAfPcr, 0, 0}), true, 180, false, false, false, false,
         "TS PID 256 PCR_flag with adaptation_field_length 3 < 7: no PCR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zentro::StreamParser::Test::LogCapture log;
        Ts::SPacket got;
        ASSERT_EQ(Ts::ReadPacket(c.packet.data(), got), c.bRead);
        EXPECT_EQ(got.nPid, 0x100);
        EXPECT_EQ(got.nCounter, 5);
        if (c.logged) {
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_EQ(log.Lines()[0], c.logged);
        } else {
            EXPECT_TRUE(log.Lines().empty());
        }
        if (!c.bRead) continue;
        EXPECT_EQ(got.payload.Remaining(), c.nPayload);
        EXPECT_EQ(got.payload.Current(), c.packet.data() + Ts::kPacketSize - c.nPayload);
        EXPECT_EQ(got.bUnitStart, c.bUnitStart);
        EXPECT_EQ(got.bError, c.bError);
        EXPECT_EQ(got.bDiscontinuity, c.bDiscontinuity);
        EXPECT_EQ(got.bHasPcr, c.bPcr);
        if (c.bPcr) {
            EXPECT_EQ(got.nPcr, kBase * 300 + kExt);
        }
    }
}

TEST(TsPacket, ContinuityCounterTellsDuplicatesFromGaps)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint8_t, bool>> packets;  // counter, discontinuity announced
        const char* steps;                              // I in order, D duplicate, G gap
    };
    const Case cases[] = {
        {"in order across the wrap", {{14, false}, {15, false}, {0, false}, {1, false}}, "IIII"},
        {"sent twice", {{3, false}, {3, false}, {4, false}}, "IDI"},
        {"one lost", {{3, false}, {5, false}, {6, false}}, "IGI"},
        {"lost after a duplicate", {{3, false}, {3, false}, {5, false}}, "IDG"},
        {"announced discontinuity", {{3, false}, {9, true}, {10, false}}, "III"},
        {"fifteen lost look like one more", {{3, false}, {3 + 16 - 1, false}}, "IG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ts::CContinuity cc;
        std::string steps;
        for (auto [counter, disc] : c.packets) steps += "IDG"[cc.Next(counter & Ts::kCounterMask, disc)];
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(TsPacket, FfmpegPcrsRiseOnTheMapsPcrPidAheadOfThePictures)
{
    const Bytes ts = Fixture::MakeStream("layers.ts", kLayersTsArgs);
    int64_t firstPts = -1;
    for (const auto& p : Fixture::ProbePackets("layers.ts"))
        if (p.strType == "video" && p.bHasPts && (firstPts < 0 || p.nPts < firstPts)) firstPts = p.nPts;
    ASSERT_GT(firstPts, 0);
    std::vector<uint64_t> pcrs;
    for (size_t pos = 0; pos + Ts::kPacketSize <= ts.size(); pos += Ts::kPacketSize) {
        Ts::SPacket p;
        Ts::ReadPacket(ts.data() + pos, p);
        if (p.bHasPcr) {
            EXPECT_EQ(p.nPid, 0x100);
            pcrs.push_back(p.nPcr);
        }
    }
    ASSERT_GT(pcrs.size(), 10u);
    for (size_t i = 1; i < pcrs.size(); ++i) EXPECT_GT(pcrs[i], pcrs[i - 1]) << i;
    // The clock reaches a picture's time before the picture is due, by less than a second; it
    // runs for the stream's second.
    EXPECT_LT(int64_t(pcrs.front() / 300), firstPts);
    EXPECT_GT(int64_t(pcrs.front() / 300), firstPts - 90000);
    EXPECT_NEAR(double(pcrs.back() - pcrs.front()) / 27e6, 1.0, 0.2);
}

TEST(TsPacket, StrideIsDecidedByTheSyncBytesThatFollow)
{
    auto run = [](size_t stride, size_t packets) {
        Bytes b(stride * packets, 0x00);
        for (size_t k = 0; k < packets; ++k) b[k * stride] = Ts::kSyncByte;
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        bool bFinal;
        Ts::SStride::EKind eKind;
        size_t nValue;
    };
    const Case cases[] = {
        {"188", run(188, 4), false, Ts::SStride::kFound, 188},
        {"192", run(192, 4), false, Ts::SStride::kFound, 192},
        {"204", run(204, 4), false, Ts::SStride::kFound, 204},
        {"too short yet", run(204, 3), false, Ts::SStride::kNeedMore, 3 * 204 + 1},
        {"ended short: the stride its syncs show", run(204, 2), true, Ts::SStride::kFound, 204},
        {"ended after one packet", run(188, 1), true, Ts::SStride::kFound, 188},
        {"no stride", Bytes(1000, 0x47 ^ 1), false, Ts::SStride::kNone, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = c.bytes;
        b[0] = Ts::kSyncByte;
        const Ts::SStride got = Ts::DecideStride(b.data(), b.size(), c.bFinal);
        EXPECT_EQ(got.eKind, c.eKind);
        EXPECT_EQ(got.nValue, c.nValue);
    }
}

TEST(TsPacket, ParityPacketsGiveWhatFfprobeReadsFromThem)
{
    // ffmpeg's packets with 16 bytes of parity after each, written out for ffprobe: the same
    // records as from the 188-byte packets, checked against ffprobe's view of the 204-byte file.
    const Bytes ts = Fixture::MakeStream("layers.ts", kLayersTsArgs);
    Bytes withParity;
    uint32_t noise = 12345;
    for (size_t pos = 0; pos + Ts::kPacketSize <= ts.size(); pos += Ts::kPacketSize) {
        withParity.insert(withParity.end(), ts.begin() + long(pos), ts.begin() + long(pos + Ts::kPacketSize));
        for (size_t k = 0; k < Ts::kParitySize; ++k)
            withParity.push_back(uint8_t((noise = noise * 1103515245 + 12345) >> 16));
    }
    {
        std::ofstream out(Fixture::StreamPath("layers204.ts"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(withParity.data()), std::streamsize(withParity.size()));
    }
    const Bytes es = Fixture::Transcode("layers.ts", "-map 0:v -c copy -f h264", "layers.h264");
    ExpectMatchesFfprobe("layers204.ts", withParity, ZSP_STREAM_MPEG2_TS, es, 320, 240);
    const Frames plain = ParseAllChunkings(ts, ZSP_STREAM_MPEG2_TS);
    const Frames got = ParseAllChunkings(withParity, ZSP_STREAM_AUTO);
    ASSERT_EQ(got.size(), plain.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].rec.nStreamType, uint32_t(ZSP_STREAM_MPEG2_TS));
        EXPECT_EQ(got[i].frameData, plain[i].frameData) << i;
    }
    ExpectByteAccount(withParity, ParseAccounted(withParity, 1316, ZSP_STREAM_AUTO));
}

}  // namespace
}  // namespace Zentro::StreamParser
