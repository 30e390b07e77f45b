#include "PesHeader.h"

#include "core/ByteReader.h"
#include "es/EsUnitParser.h"

namespace Zentro::StreamParser {
namespace {

// The 33-bit time stamp of a 5-byte PTS field; false when it is short or its marker bits are wrong.
bool ReadTimestamp(CByteReader& r, uint64_t& out)
{
    uint8_t t[5];
    if (!r.CopyBytes(t, sizeof t)) return false;
    if (!(t[0] & 1) || !(t[2] & 1) || !(t[4] & 1)) return false;
    out = (uint64_t{t[0]} >> 1 & 7) << 30 | uint64_t{t[1]} << 22 | (uint64_t{t[2]} >> 1) << 15 | uint64_t{t[3]} << 7 |
          uint64_t{t[4]} >> 1;
    return true;
}

// MPEG-1 form after the 6-byte prefix: up to 16 stuffing bytes, an optional STD buffer field,
// then the time stamps (or 0x0F for none).
bool ReadMpeg1Fields(CByteReader& r, PesHeader& h)
{
    uint8_t b;
    for (int k = 0; k < 16 && r.PeekU8(0, b) && b == 0xFF; ++k) r.Skip(1);
    if (!r.PeekU8(0, b)) return false;
    if ((b & 0xC0) == 0x40 && !r.Skip(2)) return false;
    if (!r.PeekU8(0, b)) return false;
    const uint8_t flags = b >> 4;
    if (flags == 2 || flags == 3) {
        if (!ReadTimestamp(r, h.nPts)) return false;
        if (flags == 3 && !r.Skip(5)) return false;  // the DTS
        h.bHasPts = true;
        return true;
    }
    return b == 0x0F && r.Skip(1);
}

}  // namespace

bool PesHasNoHeader(uint8_t id)
{
    // program stream map, padding, private stream 2, ECM, EMM, directory, DSMCC, H.222.1 type E
    return id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xFF || id == 0xF2 || id == 0xF8;
}

bool ParsePesHeader(const uint8_t* p, size_t n, PesHeader& out)
{
    CByteReader r(p, n);
    uint32_t prefix;
    uint16_t length;
    if (!r.ReadU32BE(prefix) || (prefix >> 8) != 0x000001 || !r.ReadU16BE(length)) return false;
    PesHeader h;
    h.nStreamId = static_cast<uint8_t>(prefix);
    h.nPacketLength = length;
    uint8_t marker;
    if (PesHasNoHeader(h.nStreamId)) {
        h.nHeaderLength = 6;
    } else if (r.PeekU8(0, marker) && (marker & 0xC0) == 0x80) {
        // MPEG-2: flags, header data length, then the optional fields within that length.
        uint8_t flags, dataLen;
        CByteReader fields(nullptr, 0);
        if (!r.Skip(1) || !r.ReadU8(flags) || !r.ReadU8(dataLen) || !r.Take(dataLen, fields)) return false;
        h.nHeaderLength = r.Position();
        if ((flags >> 6) >= 2) {
            if (!ReadTimestamp(fields, h.nPts)) return false;
            h.bHasPts = true;
        }
    } else {
        if (!ReadMpeg1Fields(r, h)) return false;
        h.nHeaderLength = r.Position();
    }
    if (h.nPacketLength && h.nHeaderLength > 6 + h.nPacketLength) return false;
    out = h;
    return true;
}

uint32_t EncodeTypeForStreamType(uint32_t st)
{
    switch (st) {
        case 0x02: return kEncodeMpeg2Video;
        case 0x03:
        case 0x04: return kEncodeMpegAudio;
        case 0x10: return kEncodeMpeg4;
        case 0x1B: return kEncodeH264;
        case 0x24: return kEncodeH265;
        case 0x0F: return kEncodeAac;
        case 0x81: return kEncodeAc3;
        case 0x87: return kEncodeEac3;
        case 144: return kEncodeAudio144;
        case 145: return kEncodeAudio145;
        case 146: return kEncodeAudio146;
        case 176: return kEncodeAudio176;
        default: return kEncodeUnknown;
    }
}

uint32_t EncodeTypeOfPrivateData(CByteReader desc)
{
    // Descriptors: tag (8), length (8), body. AC-3 and E-AC-3 are named by descriptors of their
    // own (0x6A, 0x7A) or by a registration descriptor (0x05) whose format identifier names them.
    uint32_t enc = kEncodeUnknown;
    for (uint8_t tag, len; desc.ReadU8(tag) && desc.ReadU8(len);) {
        CByteReader body(nullptr, 0);
        if (!desc.Take(len, body)) break;
        uint32_t format = 0;
        if (tag == 0x6A || (tag == 0x05 && body.ReadU32BE(format) && format == 0x41432D33))  // "AC-3"
            enc = kEncodeAc3;
        else if (tag == 0x7A || (tag == 0x05 && format == 0x45414333))  // "EAC3"
            enc = kEncodeEac3;
    }
    return enc;
}

}  // namespace Zentro::StreamParser
