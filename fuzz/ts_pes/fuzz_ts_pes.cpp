// libFuzzer target: packet payloads of one PID through the PES layer.
//
// Input layout: a sequence of payloads, each [flags (1): bit 0 unit start, bit 1 the sink turns
// the next PES down][length (1), at most 184][bytes]. Data and ends come only inside a PES the
// sink took, at most one end each; a PES of stated length never hands on more than it states
// before its end; every byte handed on is read.
#include "formats/TsPacket.h"
#include "formats/TsPes.h"

#include <cstddef>
#include <cstdint>

using namespace Zentro::StreamParser;

namespace {

struct CheckingSink {
    bool Begin(const PesHeader& h, const uint8_t* p, size_t n)
    {
        if (h.nHeaderLength < kPesPrefixSize || h.nHeaderLength > Ts::kMaxPesHeader) __builtin_trap();
        bOpen = bAccept;
        bEnded = false;
        nStated = h.nPacketLength ? kPesPrefixSize + h.nPacketLength - h.nHeaderLength : 0;
        nTaken = 0;
        if (bOpen) Touch(p, n);
        return bAccept;
    }
    void Data(const uint8_t* p, size_t n)
    {
        if (!bOpen) __builtin_trap();
        Touch(p, n);
    }
    void End()
    {
        if (!bOpen || bEnded || nStated == 0 || nTaken < nStated) __builtin_trap();
        bEnded = true;
    }
    void Rejected() { bOpen = false; }

    void Touch(const uint8_t* p, size_t n)
    {
        for (size_t k = 0; k < n; ++k) sink = sink ^ p[k];
        if (!bEnded) nTaken += n;
    }

    bool bAccept = true, bOpen = false, bEnded = false;
    size_t nStated = 0, nTaken = 0;
    volatile uint8_t sink = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kMaxPayload = Ts::kPacketSize - Ts::kHeaderSize;
    Ts::CPesAssembler pes;
    CheckingSink sink;
    for (size_t pos = 0; pos + 2 <= size;) {
        const uint8_t flags = data[pos];
        size_t n = data[pos + 1] % (kMaxPayload + 1);
        pos += 2;
        if (n > size - pos) n = size - pos;
        sink.bAccept = !(flags & 2);
        if (flags & 1) sink.bOpen = false;  // a new PES ends the one before, whether its header is whole or not
        pes.Take(data + pos, n, flags & 1, sink);
        if (pes.InPes() != sink.bOpen) __builtin_trap();
        pos += n;
    }
    return 0;
}
