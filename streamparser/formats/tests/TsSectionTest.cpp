// The table section layer of transport streams: sections gathered across packets, the checks a
// section must pass, the PAT and PMT bodies; ffmpeg's tables as the fixture.
#include "formats/TsSection.h"

#include "core/Crc32.h"
#include "formats/tests/StreamCheck.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace Zentro::StreamParser {
namespace {

using namespace Check;

// Runs real and altered table sections through the section layer in two stages. One test feeds
// packet payloads to an assembler and compares what it hands out with a section cut straight from
// ffmpeg's stream. The other gives whole sections to the section check, then passes the accepted
// body to the table readers. Sections changed on purpose are sealed again with a fitting length
// and CRC, so that the intended check is the one that turns them down. Expected log lines tie each
// rejection to its cause.
const char* const kLayersTsArgs =
    "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
    "-c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -c:a mp2 -b:a 128k -f mpegts";

// ffmpeg's PMT section (program 1 on PID 0x1000: H.264 on 0x100, MPEG audio on 0x101), CRC included.
Bytes FfmpegPmt()
{
    const Bytes ts = Fixture::MakeStream("layers.ts", kLayersTsArgs);
    for (size_t pos = 0; pos + Ts::kPacketSize <= ts.size(); pos += Ts::kPacketSize) {
        const uint8_t* p = ts.data() + pos;
        // The PID is the low 13 bits of bytes 1 and 2, and 0x40 marks a payload in which a section
        // starts. A zero in byte 4, the pointer field, puts that section at byte 5; this takes the
        // packet as having no adaptation field.
        if (((p[1] & 0x1F) << 8 | p[2]) == 0x1000 && (p[1] & 0x40) && p[4] == 0) {
            // The 12-bit length counts what follows it, so the prefix is added to get the whole
            // section. The copy below relies on the section ending inside this packet.
            const size_t len = Ts::kSectionPrefix + ((p[6] & 0x0F) << 8 | p[7]);
            return Bytes(p + 5, p + 5 + len);
        }
    }
    // A non-fatal failure, because gtest's fatal macros cannot be used in a function that returns
    // a value.
    ADD_FAILURE() << "no PMT";
    return {};
}

// The section with its length field set to its size and its CRC-32 appended.
Bytes Sealed(Bytes s)
{
    // The length counts the bytes after its own field, CRC included: 5 bytes in give 5 + 4 - 3 =
    // 6. The input must hold at least the three prefix bytes and no CRC yet.
    const size_t length = s.size() + Ts::kCrcSize - Ts::kSectionPrefix;
    // The upper four bits stay as given, so a cleared syntax indicator survives sealing.
    s[1] = uint8_t((s[1] & 0xF0) | length >> 8), s[2] = uint8_t(length);
    // Computed after the length is written, since the CRC covers those bytes too; it is appended
    // most significant byte first.
    const uint32_t crc = Crc32Mpeg2(s.data(), s.size());
    for (int k = 3; k >= 0; --k) s.push_back(uint8_t(crc >> (8 * k)));
    return s;
}

// A PMT of program 1 with `infoLen` bytes of program info (descriptors of tag 0x80) and no streams.
Bytes PmtWithInfo(size_t infoLen)
{
    // 0xC1 states version 0 and sets the current/next bit. The info length is split over two
    // bytes: 1008 (0x3F0) becomes 0xF3 0xF0.
    Bytes s = {Ts::kPmtTableId, 0xB0, 0, 0x00, 0x01, 0xC1, 0, 0, 0xE1, 0x00, uint8_t(0xF0 | infoLen >> 8),
               uint8_t(infoLen)};
    s.resize(s.size() + infoLen, 0x80);
    return Sealed(s);
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Takes the bytes from `from` up to but not including `to`, which is clipped to the size; `from`
// must not lie past the end.
Bytes Part(const Bytes& b, size_t from, size_t to = SIZE_MAX)
{
    return Bytes(b.begin() + long(from), b.begin() + long(std::min(to, b.size())));
}

TEST(TsSection, SectionsAreGatheredAcrossPackets)
{
    const Bytes pmt = FfmpegPmt();
    ASSERT_GT(pmt.size(), 20u);
    const Bytes stuffing(20, Ts::kStuffingTableId);
    Bytes endless = {Ts::kPmtTableId, 0xBF, 0xFF};  // states 4095 bytes: more than a PID gathers
    // 183 bytes, so that with the pointer byte in front the first piece fills a 184-byte payload.
    // The 22nd piece brings the total to 4026, still within the bound; the 23rd makes 4209 and
    // breaks it.
    endless.resize(Ts::kPacketSize - Ts::kHeaderSize - 1, 0);
    struct Payload {
        bool bUnitStart;
        Bytes bytes;
        // Reports a gap to the assembler just before this payload is fed.
        bool bLostBefore = false;
    };
    struct Case {
        std::string name;
        std::vector<Payload> payloads;
        size_t nSections;  // each equal to ffmpeg's
        // Null leaves the log unchecked for that case.
        const char* logged = nullptr;
    };
    // The leading {0} is the pointer field: the section starts right after it. In the tail case it
    // holds pmt.size() - 10, the number of bytes that still belong to the section begun in the
    // packet before.
    std::vector<Case> cases = {
        {"one packet", {{true, Cat({{0}, pmt, stuffing})}}, 1},
        {"two in one packet", {{true, Cat({{0}, pmt, pmt, stuffing})}}, 2},
        {"continuation without its start", {{false, Cat({pmt, stuffing})}}, 0},
        {"tail before the pointer's section",
         {{true, Cat({{0}, Part(pmt, 0, 10)})},
          {true, Cat({{uint8_t(pmt.size() - 10)}, Part(pmt, 10), pmt, stuffing})}},
         2},
        {"a packet lost inside", {{true, Cat({{0}, Part(pmt, 0, 10)})}, {false, Part(pmt, 10), true}}, 0},
        {"gathered past the bound",
         {{true, Cat({{0}, endless})},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless},
          {false, endless}},
         0,
         "TS section gathered 4209 bytes > 4096 without ending: given up"},
    };
    // Cut anywhere, inside the table id and length too.
    for (size_t cut : {1, 2, 3, 10})
        cases.push_back({"split at " + std::to_string(cut),
                         {{true, Cat({{0}, Part(pmt, 0, cut)})}, {false, Cat({Part(pmt, cut), stuffing})}},
                         1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zentro::StreamParser::Test::LogCapture log;
        // One assembler serves all payloads of a case, as the unfinished section is kept between
        // calls; a new one per case keeps leftovers out of the next.
        Ts::CSectionAssembler sections;
        std::vector<Bytes> got;
        for (const Payload& p : c.payloads) {
            if (p.bLostBefore) sections.Lost();
            // The bytes are copied out, so the comparison below does not depend on how long the
            // reader's memory stays valid.
            sections.Take(CByteReader(p.bytes.data(), p.bytes.size()), p.bUnitStart,
                          [&](CByteReader s) { got.emplace_back(s.Current(), s.Current() + s.Remaining()); });
        }
        ASSERT_EQ(got.size(), c.nSections);
        for (const Bytes& s : got) EXPECT_EQ(s, pmt);
        if (c.logged) {
            EXPECT_TRUE(log.Has(c.logged)) << (log.Lines().empty() ? "" : log.Lines()[0]);
        }
    }
}

TEST(TsSection, ChecksAndTableBodiesOfFfmpegsMap)
{
    const Bytes pmt = FfmpegPmt();
    Bytes crcOff = pmt;
    // One flipped bit in the stored CRC, with the covered bytes untouched.
    crcOff.back() ^= 1;
    Bytes notCurrent = pmt;
    // Bit 0 of byte 5 is the current/next flag; the version bits beside it stay 0.
    notCurrent[5] &= 0xFE;
    // The old CRC is cut off before sealing, otherwise the CRC check could reject the section
    // instead of the flag.
    notCurrent = Sealed(Part(notCurrent, 0, notCurrent.size() - 4));
    Bytes noSyntax = pmt;
    noSyntax[1] &= 0x7F;
    noSyntax = Sealed(Part(noSyntax, 0, noSyntax.size() - 4));
    struct Case {
        const char* name;
        Bytes section;
        uint8_t wantTable;
        Ts::ESection eResult;
        const char* logged;
    };
    // The 13 taken off the info sizes are the 9 fixed bytes after the length field plus 4 of CRC:
    // 1008 bytes of info give a length of exactly 1021, the largest accepted.
    const Case cases[] = {
        {"ffmpeg's", pmt, Ts::kPmtTableId, Ts::ESection::kApplied, nullptr},
        {"another table", pmt, Ts::kPatTableId, Ts::ESection::kOtherTable, nullptr},
        {"CRC off", crcOff, Ts::kPmtTableId, Ts::ESection::kRejected, "TS PMT CRC_32 over "},
        {"for the next table", notCurrent, Ts::kPmtTableId, Ts::ESection::kRejected,
         "TS PMT current_next_indicator 0 (version 0)"},
        {"short form", noSyntax, Ts::kPmtTableId, Ts::ESection::kRejected, "TS PMT section_syntax_indicator 0"},
        {"longest a map may be", PmtWithInfo(1021 - 13), Ts::kPmtTableId, Ts::ESection::kApplied, nullptr},
        {"longer than a map may be", PmtWithInfo(1030 - 13), Ts::kPmtTableId, Ts::ESection::kRejected,
         "TS PMT section_length 1030 > 1021"},
        {"header cut short", Sealed({Ts::kPmtTableId, 0xB0, 0, 0x00, 0x01}), Ts::kPmtTableId, Ts::ESection::kRejected,
         "TS PMT section_length 6 < 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zentro::StreamParser::Test::LogCapture log;
        Ts::SSection s;
        EXPECT_EQ(Ts::ReadSection(CByteReader(c.section.data(), c.section.size()), c.wantTable, s), c.eResult);
        if (c.logged) {
            // Exactly one line per rejection; this must hold before the first line is read.
            ASSERT_EQ(log.Lines().size(), 1u);
            // rfind from position 0 tests for a prefix, so the CRC case need not spell out the
            // values that follow.
            EXPECT_EQ(log.Lines()[0].rfind(c.logged, 0), 0u) << log.Lines()[0];
        } else {
            // A section of another table is passed over silently, unlike a rejected one.
            EXPECT_TRUE(log.Lines().empty());
        }
    }

    Ts::SSection s;
    ASSERT_EQ(Ts::ReadSection(CByteReader(pmt.data(), pmt.size()), Ts::kPmtTableId, s), Ts::ESection::kApplied);
    EXPECT_EQ(s.nExtension, 1);  // the program number
    EXPECT_EQ(s.nVersion, 0);
    std::vector<std::pair<uint8_t, uint16_t>> streams;
    EXPECT_TRUE(
        Ts::ReadPmtStreams(s.body, [&](const Ts::SPmtStream& e) { streams.emplace_back(e.nStreamType, e.nPid); }));
    // Stream type 0x1B is H.264 and 0x03 MPEG audio, in the order the map lists them.
    const std::vector<std::pair<uint8_t, uint16_t>> want = {{0x1B, 0x100}, {0x03, 0x101}};
    EXPECT_EQ(streams, want);

    // A program info length past the body gives no streams at all.
    const Bytes bad = {0xE1, 0x00, 0xF0, 0x20, 0x1B, 0xE1, 0x00, 0xF0, 0x00};
    Zentro::StreamParser::Test::LogCapture log;
    // The length field 0xF0 0x20 states 32 bytes, but after the four bytes of PCR PID and length 5
    // of the 9 are left. The callback fails the test if a stream is handed out before that is
    // noticed.
    EXPECT_FALSE(Ts::ReadPmtStreams(CByteReader(bad.data(), bad.size()), [&](const Ts::SPmtStream&) { FAIL(); }));
    EXPECT_TRUE(log.Has("TS PMT program_info_length 32 > 5 bytes left"));

    // PAT: programs in order until the caller has the one it wants; program 0 (the network PID) is
    // not one.
    const Bytes pat = {0x00, 0x00, 0xE0, 0x10, 0x00, 0x05, 0xE1, 0x00, 0x00, 0x09, 0xE2, 0x00};
    std::vector<std::pair<uint16_t, uint16_t>> programs;
    Ts::ReadPatPrograms(CByteReader(pat.data(), pat.size()), [&](uint16_t program, uint16_t pid) {
        programs.emplace_back(program, pid);
        // False asks for the next program, so the whole list is walked.
        return false;
    });
    // Each entry is four bytes, and the top three bits of the PID field are masked off: 0xE1 0x00
    // reads as 0x100.
    const std::vector<std::pair<uint16_t, uint16_t>> wantPrograms = {{5, 0x100}, {9, 0x200}};
    EXPECT_EQ(programs, wantPrograms);
}

}  // namespace
}  // namespace Zentro::StreamParser
