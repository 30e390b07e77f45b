// The packet layer of transport streams: packet sizes and sync, the 4-byte header, the
// adaptation field with its PCR, and the continuity counter of a PID.
//
// A packet is 188 bytes from its sync byte. It may come with a 4-byte arrival stamp before it
// (192-byte M2TS packets, as Blu-ray and camcorders write them) or with 16 bytes of Reed-Solomon
// parity after it (204-byte packets of broadcast captures); neither is read, both stay in the
// stream data.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ByteReader.h"
#include "core/Reject.h"

namespace Zentro::StreamParser::Ts {

constexpr uint8_t kSyncByte = 0x47;
constexpr size_t kPacketSize = 188;
constexpr size_t kHeaderSize = 4;
constexpr size_t kStampSize = 4;  // the M2TS arrival stamp before a packet
constexpr size_t kStampedPacketSize = kStampSize + kPacketSize;
constexpr size_t kParitySize = 16;  // Reed-Solomon parity after a packet
constexpr size_t kParityPacketSize = kPacketSize + kParitySize;
// The distances between sync bytes the layer knows, in the order a tie is decided.
constexpr size_t kPacketStrides[] = {kPacketSize, kStampedPacketSize, kParityPacketSize};
constexpr size_t kLongestStride = kParityPacketSize;

// The header's bits: sync (8), error, unit start, priority, PID (13), scrambling (2),
// adaptation field control (2), continuity counter (4).
constexpr uint32_t kHeadError = 0x800000;
constexpr uint32_t kHeadUnitStart = 0x400000;
constexpr uint16_t kPidMask = 0x1FFF;
constexpr uint16_t kPatPid = 0x0000;
constexpr uint16_t kNullPid = 0x1FFF;
// An adaptation field fills the packet at most (then it carries no payload).
constexpr size_t kMaxAdaptationLength = kPacketSize - kHeaderSize - 1;
// flags (8), then PCR base (33), reserved (6), PCR extension (9)
constexpr size_t kPcrFieldEnd = 1 + 6;
constexpr uint8_t kAfDiscontinuity = 0x80;
constexpr uint8_t kAfPcr = 0x10;
constexpr uint8_t kCounterMask = 0x0F;

// What the header and adaptation field of one packet say.
struct SPacket {
    uint16_t nPid = 0;
    uint8_t nCounter = 0;
    bool bError = false;      // transport_error_indicator: the packet is known to be damaged
    bool bUnitStart = false;  // payload_unit_start_indicator: a PES or section begins in it
    bool bDiscontinuity = false;
    bool bHasPcr = false;
    uint64_t nPcr = 0;  // 27 MHz: base * 300 + extension
    CByteReader payload{nullptr, 0};
};

// The 42-bit PCR field (6 bytes) as a 27 MHz count.
inline uint64_t PcrOf(const uint8_t* f)
{
    const uint64_t base = uint64_t{LoadU32BEUnchecked(f)} << 1 | f[4] >> 7;
    return base * 300 + ((f[4] & 1u) << 8 | f[5]);
}

// Reads the packet whose sync byte is at p (kPacketSize bytes readable). False for a packet that
// carries nothing to read: no payload (adaptation only, or the reserved control value), or an
// adaptation field longer than the packet. Inline: it runs once per packet.
inline bool ReadPacket(const uint8_t* p, SPacket& out)
{
    // The reader is made here, over a constant size, rather than passed in: its bound checks
    // fold away.
    CByteReader packet(p, kPacketSize);
    uint32_t head = 0;
    packet.ReadU32BE(head);
    out.nPid = static_cast<uint16_t>((head >> 8) & kPidMask);
    out.bError = head & kHeadError;
    out.bUnitStart = head & kHeadUnitStart;
    out.nCounter = head & kCounterMask;
    const uint32_t control = (head >> 4) & 3;
    out.bDiscontinuity = out.bHasPcr = false;
    ZSP_RCHECK(control != 0, false, "TS PID %u adaptation_field_control 0 (reserved)", out.nPid);
    if (control & 2) {
        uint8_t length = 0, flags;
        CByteReader field(nullptr, 0);
        packet.ReadU8(length);
        ZSP_RCHECK(packet.Take(length, field), false, "TS PID %u adaptation_field_length %u > %zu", out.nPid,
                   unsigned{length}, kMaxAdaptationLength);
        if (field.ReadU8(flags)) {
            out.bDiscontinuity = flags & kAfDiscontinuity;
            if (flags & kAfPcr) {
                // A field too short for its PCR keeps its payload; only the PCR is not read.
                out.bHasPcr = field.Has(kPcrFieldEnd - 1);
                if (out.bHasPcr)
                    out.nPcr = PcrOf(field.Current());
                else
                    ZSP_REJECT_LOG("TS PID %u PCR_flag with adaptation_field_length %u < %zu: no PCR", out.nPid,
                                   unsigned{length}, kPcrFieldEnd);
            }
        }
    }
    out.payload = CByteReader(packet.Current(), packet.Remaining());
    return (control & 1) && packet.Remaining() > 0;
}

// The continuity counter of one PID, over the packets that carry a payload.
class CContinuity {
public:
    enum EStep {
        kInOrder,    // the next counter, the first packet, or a discontinuity the stream announced
        kDuplicate,  // the counter repeats: the packet is sent twice, its payload is skipped
        kGap,        // packets are missing before this one
    };

    EStep Next(uint8_t counter, bool bDiscontinuity)
    {
        const int last = m_nLast;
        m_nLast = counter;
        if (last < 0 || bDiscontinuity) return kInOrder;
        if (counter == last) return kDuplicate;
        return counter == ((last + 1) & kCounterMask) ? kInOrder : kGap;
    }

private:
    int m_nLast = -1;
};

// The packet size of the run of packets at p: SStride::kFound with the stride when three more
// sync bytes follow at one of kPacketStrides; kNeedMore (with the bytes it needs) while the
// window is too short to tell and more input may come; kNone when no stride holds. An input that
// ended too short to tell takes the stride the most sync bytes show, 188 on a tie.
struct SStride {
    enum EKind { kFound, kNeedMore, kNone } eKind;
    size_t nValue;
};
SStride DecideStride(const uint8_t* p, size_t n, bool bFinal);

// Whether `run` sync bytes lie `stride` apart from off on.
bool SyncRunAt(const CByteReader& r, size_t off, size_t run, size_t stride);

}  // namespace Zentro::StreamParser::Ts
