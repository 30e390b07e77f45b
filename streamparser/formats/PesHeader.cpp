#include "PesHeader.h"

#include "core/ByteReader.h"
#include "core/Reject.h"
#include "es/EsUnitParser.h"

namespace Zentro::StreamParser {
namespace {

// Stream ids whose packets carry no header extension.
constexpr uint8_t kStreamMapId = 0xBC;
constexpr uint8_t kPaddingId = 0xBE;
constexpr uint8_t kPrivateStream2Id = 0xBF;
constexpr uint8_t kEcmId = 0xF0;
constexpr uint8_t kEmmId = 0xF1;
constexpr uint8_t kDsmccId = 0xF2;
constexpr uint8_t kH2221TypeEId = 0xF8;
constexpr uint8_t kDirectoryId = 0xFF;

// The MPEG-2 header's first byte begins with '10'; PTS_DTS_flags are the top two of the second.
constexpr uint8_t kMpeg2MarkerMask = 0xC0;
constexpr uint8_t kMpeg2Marker = 0x80;
constexpr uint8_t kStuffingByte = 0xFF;
constexpr int kMaxMpeg1Stuffing = 16;
constexpr size_t kTimestampSize = 5;
constexpr uint8_t kMpeg1NoTimestamps = 0x0F;

// Stream types of a program or transport stream map.
enum EStreamType : uint32_t {
    kStreamTypeMpeg2Video = 0x02,
    kStreamTypeMpeg1Audio = 0x03,
    kStreamTypeMpeg2Audio = 0x04,
    kStreamTypeAacAdts = 0x0F,
    kStreamTypeMpeg4Video = 0x10,
    kStreamTypeH264 = 0x1B,
    kStreamTypeH265 = 0x24,
    kStreamTypeAc3 = 0x81,
    kStreamTypeEac3 = 0x87,
    // Types outside the systems standard's list that the mapping table names.
    kStreamTypeAudio144 = 144,
    kStreamTypeAudio145 = 145,
    kStreamTypeAudio146 = 146,
    kStreamTypeAudio176 = 176,
};

// Descriptor tags and the format identifiers of a registration descriptor.
constexpr uint8_t kRegistrationTag = 0x05;
constexpr uint8_t kAc3DescriptorTag = 0x6A;
constexpr uint8_t kEac3DescriptorTag = 0x7A;
constexpr uint32_t kFormatAc3 = 0x41432D33;   // "AC-3"
constexpr uint32_t kFormatEac3 = 0x45414333;  // "EAC3"

// The 33-bit time stamp of a 5-byte PTS field; false when it is short or its marker bits are wrong.
bool ReadTimestamp(CByteReader& r, uint64_t& out)
{
    uint8_t t[kTimestampSize];
    ZSP_RCHECK(r.CopyBytes(t, sizeof t), false, "PES PTS %zu bytes < %zu", r.Remaining(), kTimestampSize);
    ZSP_RCHECK((t[0] & 1) && (t[2] & 1) && (t[4] & 1), false, "PES PTS marker_bit clear (0x%02X 0x%02X 0x%02X)", t[0],
               t[2], t[4]);
    out = (uint64_t{t[0]} >> 1 & 7) << 30 | uint64_t{t[1]} << 22 | (uint64_t{t[2]} >> 1) << 15 | uint64_t{t[3]} << 7 |
          uint64_t{t[4]} >> 1;
    return true;
}

// MPEG-1 form after the 6-byte prefix: up to 16 stuffing bytes, an optional STD buffer field,
// then the time stamps (or 0x0F for none).
bool ReadMpeg1Fields(CByteReader& r, PesHeader& h)
{
    uint8_t b;
    for (int k = 0; k < kMaxMpeg1Stuffing && r.PeekU8(0, b) && b == kStuffingByte; ++k) r.Skip(1);
    ZSP_RCHECK(r.PeekU8(0, b), false, "PES (MPEG-1) header ends after its stuffing");
    // '01', STD_buffer_scale, STD_buffer_size (13)
    ZSP_RCHECK((b & 0xC0) != 0x40 || r.Skip(2), false, "PES (MPEG-1) STD_buffer field cut short");
    ZSP_RCHECK(r.PeekU8(0, b), false, "PES (MPEG-1) header ends before its time stamps");
    const uint8_t flags = b >> 4;
    if (flags == 2 || flags == 3) {
        if (!ReadTimestamp(r, h.nPts)) return false;
        ZSP_RCHECK(flags != 3 || r.Skip(kTimestampSize), false, "PES (MPEG-1) DTS cut short");
        h.bHasPts = true;
        return true;
    }
    ZSP_RCHECK(b == kMpeg1NoTimestamps, false, "PES (MPEG-1) time stamp flags 0x%02X: neither PTS nor 0x0F", b);
    return r.Skip(1);
}

}  // namespace

bool PesHasNoHeader(uint8_t id)
{
    return id == kStreamMapId || id == kPaddingId || id == kPrivateStream2Id || id == kEcmId || id == kEmmId ||
           id == kDirectoryId || id == kDsmccId || id == kH2221TypeEId;
}

bool ParsePesHeader(const uint8_t* p, size_t n, PesHeader& out)
{
    CByteReader r(p, n);
    uint32_t prefix;
    uint16_t length;
    ZSP_RCHECK(r.ReadU32BE(prefix) && r.ReadU16BE(length), false, "PES header %zu bytes < %zu", n, kPesPrefixSize);
    ZSP_RCHECK((prefix >> 8) == kPacketStartCodePrefix, false, "PES packet_start_code_prefix 0x%06X != 0x000001",
               prefix >> 8);
    PesHeader h;
    h.nStreamId = static_cast<uint8_t>(prefix);
    h.nPacketLength = length;
    uint8_t marker;
    if (PesHasNoHeader(h.nStreamId)) {
        h.nHeaderLength = kPesPrefixSize;
    } else if (r.PeekU8(0, marker) && (marker & kMpeg2MarkerMask) == kMpeg2Marker) {
        // MPEG-2: flags, header data length, then the optional fields within that length.
        uint8_t flags, dataLen;
        CByteReader fields(nullptr, 0);
        ZSP_RCHECK(r.Skip(1) && r.ReadU8(flags) && r.ReadU8(dataLen), false, "PES header %zu bytes < 9", n);
        ZSP_RCHECK(r.Take(dataLen, fields), false, "PES PES_header_data_length %u > %zu bytes left", unsigned{dataLen},
                   r.Remaining());
        h.nHeaderLength = r.Position();
        if ((flags >> 6) >= 2) {
            if (!ReadTimestamp(fields, h.nPts)) return false;
            h.bHasPts = true;
        }
    } else {
        if (!ReadMpeg1Fields(r, h)) return false;
        h.nHeaderLength = r.Position();
    }
    ZSP_RCHECK(!h.nPacketLength || h.nHeaderLength <= kPesPrefixSize + h.nPacketLength, false,
               "PES header of %zu bytes > PES_packet_length %zu + 6", h.nHeaderLength, h.nPacketLength);
    out = h;
    return true;
}

uint32_t EncodeTypeForStreamType(uint32_t st)
{
    switch (st) {
        case kStreamTypeMpeg2Video: return kEncodeMpeg2Video;
        case kStreamTypeMpeg1Audio:
        case kStreamTypeMpeg2Audio: return kEncodeMpegAudio;
        case kStreamTypeMpeg4Video: return kEncodeMpeg4;
        case kStreamTypeH264: return kEncodeH264;
        case kStreamTypeH265: return kEncodeH265;
        case kStreamTypeAacAdts: return kEncodeAac;
        case kStreamTypeAc3: return kEncodeAc3;
        case kStreamTypeEac3: return kEncodeEac3;
        case kStreamTypeAudio144: return kEncodeAudio144;
        case kStreamTypeAudio145: return kEncodeAudio145;
        case kStreamTypeAudio146: return kEncodeAudio146;
        case kStreamTypeAudio176: return kEncodeAudio176;
        default: return kEncodeUnknown;
    }
}

uint32_t EncodeTypeOfPrivateData(CByteReader desc)
{
    // Descriptors: tag (8), length (8), body. AC-3 and E-AC-3 are named by descriptors of their
    // own or by a registration descriptor whose format identifier names them.
    uint32_t enc = kEncodeUnknown;
    for (uint8_t tag, len; desc.ReadU8(tag) && desc.ReadU8(len);) {
        CByteReader body(nullptr, 0);
        if (!desc.Take(len, body)) break;
        uint32_t format = 0;
        if (tag == kAc3DescriptorTag || (tag == kRegistrationTag && body.ReadU32BE(format) && format == kFormatAc3))
            enc = kEncodeAc3;
        else if (tag == kEac3DescriptorTag || (tag == kRegistrationTag && format == kFormatEac3))
            enc = kEncodeEac3;
    }
    return enc;
}

}  // namespace Zentro::StreamParser
