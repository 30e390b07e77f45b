// The table section layer of transport streams: sections gathered across the packets of a PID,
// their checks (section syntax, current/next, length, CRC-32), and the bodies of the two tables
// the parser reads, the PAT and the PMT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ByteReader.h"
#include "formats/TsPacket.h"

namespace Zentro::StreamParser::Ts {

constexpr uint8_t kPatTableId = 0x00;
constexpr uint8_t kPmtTableId = 0x02;
constexpr uint8_t kStuffingTableId = 0xFF;  // no more sections in this packet
// table id (8), section syntax indicator, '0', reserved (2), section length (12)
constexpr size_t kSectionPrefix = 3;
constexpr uint16_t kSectionLengthMask = 0x0FFF;
constexpr uint16_t kSectionSyntax = 0x8000;
// PAT and PMT sections are at most 1024 bytes: 1021 after the length field.
constexpr size_t kMaxTableSectionLength = 1021;
constexpr size_t kCrcSize = 4;
// Bytes of sections one PID gathers at most before a section must have ended.
constexpr size_t kMaxGathered = 4096;
constexpr uint8_t kCurrentNext = 0x01;

// Gathers the sections of one PID from the payloads of its packets.
class CSectionAssembler {
public:
    // One packet's payload. Each section that is whole from now on goes to onSection (a
    // CByteReader over the section from its table id to its CRC), in order.
    template <class OnSection>
    void Take(CByteReader payload, bool bUnitStart, OnSection&& onSection);

    // A packet of the PID went missing: the section being gathered cannot end well.
    void Lost() { m_bOpen = false; }

private:
    template <class OnSection>
    void Gather(OnSection& onSection);
    bool Append(const uint8_t* p, size_t n);

    std::vector<uint8_t> m_gathered;
    bool m_bOpen = false;  // a section has begun and not been given up
};

// A long-form section whose checks passed.
struct SSection {
    uint8_t nTableId = 0;
    uint16_t nExtension = 0;  // transport_stream_id (PAT), program_number (PMT)
    uint8_t nVersion = 0;     // version_number, 5 bits
    uint8_t nNumber = 0, nLast = 0;
    CByteReader body{nullptr, 0};  // between the header and the CRC
};

enum class ESection {
    kApplied,     // checks passed, out filled
    kOtherTable,  // a table id other than the one asked for: not ours, not a fault
    kRejected,    // short, not current, without section syntax, too long or the CRC fails
};

// Checks the section (from its table id, as CSectionAssembler hands it on) against the table
// wanted and reads its header.
ESection ReadSection(CByteReader section, uint8_t wantTableId, SSection& out);

// The programs of a PAT body: onProgram(program_number, PID of its map) for each until it returns
// true; the network PID (program 0) is left out.
template <class OnProgram>
void ReadPatPrograms(CByteReader body, OnProgram&& onProgram);

// One elementary stream entry of a PMT body.
struct SPmtStream {
    uint8_t nStreamType = 0;
    uint16_t nPid = 0;
    CByteReader descriptors{nullptr, 0};
};

// The elementary streams of a PMT body, in order; an entry cut short ends the list there. False
// (and no streams) when the program info runs past the body.
template <class OnStream>
bool ReadPmtStreams(CByteReader body, OnStream&& onStream);

// Only what the templates need below.
void LogSectionGivenUp(size_t nGathered);
void LogPmtInfoPastEnd(size_t nInfo, size_t nLeft);
void LogPmtEntryPastEnd(uint16_t pid, size_t nInfo, size_t nLeft);

template <class OnSection>
void CSectionAssembler::Take(CByteReader payload, bool bUnitStart, OnSection&& onSection)
{
    if (bUnitStart) {
        // The pointer field: bytes that end the section begun in earlier packets come first.
        uint8_t pointer;
        const uint8_t* tail;
        if (!payload.ReadU8(pointer) || !payload.ReadBytes(tail, pointer)) return;
        if (m_bOpen && Append(tail, pointer)) Gather(onSection);
        m_gathered.assign(payload.Current(), payload.Current() + payload.Remaining());
        m_bOpen = true;
        Gather(onSection);
    } else if (m_bOpen) {
        if (!Append(payload.Current(), payload.Remaining())) return;
        Gather(onSection);
    }
}

template <class OnSection>
void CSectionAssembler::Gather(OnSection& onSection)
{
    auto& s = m_gathered;
    size_t done = 0;
    for (;;) {
        CByteReader r(s.data() + done, s.size() - done);
        uint8_t tableId;
        uint16_t length;
        if (!r.ReadU8(tableId)) break;
        if (tableId == kStuffingTableId) {
            done = s.size();
            m_bOpen = false;
            break;
        }
        if (!r.ReadU16BE(length)) break;
        CByteReader section(nullptr, 0);
        const size_t total = kSectionPrefix + (length & kSectionLengthMask);
        if (!CByteReader(s.data() + done, s.size() - done).Take(total, section)) break;
        onSection(section);
        done += total;
    }
    s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(done));
}

template <class OnProgram>
void ReadPatPrograms(CByteReader body, OnProgram&& onProgram)
{
    for (uint16_t program, pid; body.ReadU16BE(program) && body.ReadU16BE(pid);)
        if (program != 0 && onProgram(program, static_cast<uint16_t>(pid & kPidMask))) return;
}

template <class OnStream>
bool ReadPmtStreams(CByteReader body, OnStream&& onStream)
{
    // PCR PID (16), program info length (16), program info, then the entries: stream type (8),
    // PID (16), ES info length (16), ES info.
    uint16_t pcrPid, infoLen;
    if (!body.ReadU16BE(pcrPid) || !body.ReadU16BE(infoLen)) return false;
    if (!body.Skip(infoLen & kSectionLengthMask)) {
        LogPmtInfoPastEnd(infoLen & kSectionLengthMask, body.Remaining());
        return false;
    }
    for (;;) {
        SPmtStream s;
        uint16_t pid, esInfo;
        if (!body.ReadU8(s.nStreamType) || !body.ReadU16BE(pid) || !body.ReadU16BE(esInfo)) break;
        s.nPid = pid & kPidMask;
        if (!body.Take(esInfo & kSectionLengthMask, s.descriptors)) {
            LogPmtEntryPastEnd(s.nPid, esInfo & kSectionLengthMask, body.Remaining());
            break;
        }
        onStream(s);
    }
    return true;
}

}  // namespace Zentro::StreamParser::Ts
