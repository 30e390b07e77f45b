/*
 * Limits what a PID may gather and checks a finished section before its table is used.
 * CSectionAssembler collects bytes through Append and cuts them into sections; ReadSection then
 * accepts or refuses one. The body it returns points into the caller's bytes, so it must be read
 * before they are erased or replaced.
 */
#include "TsSection.h"

#include "core/Crc32.h"
#include "core/Reject.h"

namespace Zentro::StreamParser::Ts {
namespace {

const char* TableName(uint8_t tableId)
{
    return tableId == kPatTableId ? "PAT" : tableId == kPmtTableId ? "PMT" : "section";
}

}  // namespace

bool CSectionAssembler::Append(const uint8_t* p, size_t n)
{
    // Tested before inserting: with 4000 bytes held, 184 more would make 4184, so all are dropped
    // and the PID waits for the next unit start.
    if (m_gathered.size() + n > kMaxGathered) {
        LogSectionGivenUp(m_gathered.size() + n);
        m_gathered.clear();
        m_bOpen = false;
        return false;
    }
    m_gathered.insert(m_gathered.end(), p, p + n);
    return true;
}

void LogSectionGivenUp(size_t nGathered)
{
    ZSP_REJECT_LOG("TS section gathered %zu bytes > %zu without ending: given up", nGathered, kMaxGathered);
}

void LogPmtInfoPastEnd(size_t nInfo, size_t nLeft)
{
    ZSP_REJECT_LOG("TS PMT program_info_length %zu > %zu bytes left", nInfo, nLeft);
}

void LogPmtEntryPastEnd(uint16_t pid, size_t nInfo, size_t nLeft)
{
    ZSP_REJECT_LOG("TS PMT PID %u ES_info_length %zu > %zu bytes left", unsigned{pid}, nInfo, nLeft);
}

ESection ReadSection(CByteReader s, uint8_t wantTableId, SSection& out)
{
    // table id (8), syntax indicator, '0', reserved (2), length (12), table id extension (16),
    // reserved (2), version (5), current/next (1), section number (8), last section number (8),
    // the table's body, CRC-32 (32) over everything before it.
    const CByteReader whole = s;
    const char* name = TableName(wantTableId);
    uint8_t version;
    uint16_t length;
    // The fields of out are filled as reading goes on, so they count only after kApplied.
    if (!s.ReadU8(out.nTableId) || out.nTableId != wantTableId) return ESection::kOtherTable;
    // The smallest section is 3 + 5 + 4 = 12 bytes. The subtraction in the message needs at least
    // 3, which Gather ensures.
    ZSP_RCHECK(s.ReadU16BE(length) && s.ReadU16BE(out.nExtension) && s.ReadU8(version) && s.ReadU8(out.nNumber) &&
                   s.ReadU8(out.nLast) && s.Remaining() >= kCrcSize,
               ESection::kRejected, "TS %s section_length %zu < %zu", name, whole.Remaining() - kSectionPrefix,
               5 + kCrcSize);
    ZSP_RCHECK(length & kSectionSyntax, ESection::kRejected, "TS %s section_syntax_indicator 0", name);
    ZSP_RCHECK((length & kSectionLengthMask) <= kMaxTableSectionLength, ESection::kRejected,
               "TS %s section_length %u > %zu", name, unsigned(length & kSectionLengthMask), kMaxTableSectionLength);
    ZSP_RCHECK(version & kCurrentNext, ESection::kRejected, "TS %s current_next_indicator 0 (version %u)", name,
               unsigned(version >> 1 & 0x1F));
    // The stored CRC is included in the run, so an intact section leaves remainder 0.
    const uint32_t crc = Crc32Mpeg2(whole.Current(), whole.Remaining());
    ZSP_RCHECK(crc == 0, ESection::kRejected, "TS %s CRC_32 over %zu bytes: remainder 0x%08X", name, whole.Remaining(),
               crc);
    out.nVersion = version >> 1 & 0x1F;
    // Eight header bytes are already consumed: a 16-byte PAT leaves 16 - 8 - 4 = 4, one program.
    s.Take(s.Remaining() - kCrcSize, out.body);
    return ESection::kApplied;
}

}  // namespace Zentro::StreamParser::Ts
