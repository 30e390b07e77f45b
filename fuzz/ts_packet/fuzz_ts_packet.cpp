// libFuzzer target: transport stream packets through the packet layer.
//
// The input is cut into 188-byte packets, each read with its sync byte set; a packet's payload
// must lie within it and end with it, and a PCR stays within its 33-bit base and 9-bit extension.
// The continuity counter of each PID is followed, and the packet size decision runs over the
// whole input, as still growing and as ended.
#include "formats/TsPacket.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>

using namespace Zentro::StreamParser;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool bFinal : {false, true}) {
        const Ts::SStride s = Ts::DecideStride(data, size, bFinal);
        if (s.eKind == Ts::SStride::kFound && s.nValue != Ts::kPacketSize && s.nValue != Ts::kStampedPacketSize &&
            s.nValue != Ts::kParityPacketSize)
            __builtin_trap();
        if (s.eKind == Ts::SStride::kNeedMore && (bFinal || s.nValue <= size)) __builtin_trap();
    }
    std::map<uint16_t, Ts::CContinuity> counters;
    uint8_t packet[Ts::kPacketSize];
    for (size_t pos = 0; pos + Ts::kPacketSize <= size; pos += Ts::kPacketSize) {
        std::memcpy(packet, data + pos, sizeof packet);
        packet[0] = Ts::kSyncByte;
        Ts::SPacket p;
        if (!Ts::ReadPacket(packet, p)) continue;
        const uint8_t* begin = p.payload.Current();
        if (begin < packet + Ts::kHeaderSize || begin + p.payload.Remaining() != packet + sizeof packet ||
            p.payload.Remaining() == 0)
            __builtin_trap();
        if (p.bHasPcr && p.nPcr > ((uint64_t{1} << 33) - 1) * 300 + 511) __builtin_trap();
        if (p.nPid > Ts::kPidMask || p.nCounter > Ts::kCounterMask) __builtin_trap();
        counters[p.nPid].Next(p.nCounter, p.bDiscontinuity);
    }
    return 0;
}
