// libFuzzer target: packet payloads of one PID through the table section layer.
//
// Input layout: a sequence of payloads, each [flags (1): bit 0 unit start, bit 1 a packet lost
// before it][length (1), at most 184][bytes]. Each section handed out must lie within what was
// fed and state its own length; it is checked as a PAT and as a PMT, and an applied one's body
// read through, every descriptor byte touched.
#include "formats/TsSection.h"

#include <cstddef>
#include <cstdint>

using namespace Zentro::StreamParser;

namespace {

volatile uint8_t g_sink;

void Touch(CByteReader r)
{
    for (uint8_t b; r.ReadU8(b);) g_sink = g_sink ^ b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kMaxPayload = Ts::kPacketSize - Ts::kHeaderSize;
    Ts::CSectionAssembler sections;
    auto onSection = [](CByteReader s) {
        uint16_t length;
        if (s.Remaining() < Ts::kSectionPrefix || s.Remaining() > Ts::kSectionPrefix + Ts::kSectionLengthMask)
            __builtin_trap();
        CByteReader(s.Current() + 1, 2).ReadU16BE(length);
        if (s.Remaining() != Ts::kSectionPrefix + (length & Ts::kSectionLengthMask)) __builtin_trap();
        Touch(s);
        Ts::SSection pat, pmt;
        if (Ts::ReadSection(s, Ts::kPatTableId, pat) == Ts::ESection::kApplied)
            Ts::ReadPatPrograms(pat.body, [](uint16_t, uint16_t pid) { return pid > Ts::kPidMask; });
        if (Ts::ReadSection(s, Ts::kPmtTableId, pmt) == Ts::ESection::kApplied)
            Ts::ReadPmtStreams(pmt.body, [](const Ts::SPmtStream& e) {
                if (e.nPid > Ts::kPidMask) __builtin_trap();
                Touch(e.descriptors);
            });
    };
    for (size_t pos = 0; pos + 2 <= size;) {
        const uint8_t flags = data[pos];
        size_t n = data[pos + 1] % (kMaxPayload + 1);
        pos += 2;
        if (n > size - pos) n = size - pos;
        if (flags & 2) sections.Lost();
        sections.Take(CByteReader(data + pos, n), flags & 1, onSection);
        pos += n;
    }
    return 0;
}
