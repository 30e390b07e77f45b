#include "PesHeader.h"

#include "es/EsUnitParser.h"

namespace Zentro::StreamParser {
namespace {

// The 33-bit time stamp of a 5-byte PTS field; false when its marker bits are wrong.
bool ReadTimestamp(const uint8_t* p, uint64_t& out)
{
    if (!(p[0] & 1) || !(p[2] & 1) || !(p[4] & 1)) return false;
    out = (uint64_t{p[0]} >> 1 & 7) << 30 | uint64_t{p[1]} << 22 | (uint64_t{p[2]} >> 1) << 15 | uint64_t{p[3]} << 7 |
          uint64_t{p[4]} >> 1;
    return true;
}

}  // namespace

bool PesHasNoHeader(uint8_t id)
{
    // program stream map, padding, private stream 2, ECM, EMM, directory, DSMCC, H.222.1 type E
    return id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xFF || id == 0xF2 || id == 0xF8;
}

bool ParsePesHeader(const uint8_t* p, size_t n, PesHeader& out)
{
    if (n < 6 || p[0] != 0 || p[1] != 0 || p[2] != 1) return false;
    PesHeader h;
    h.nStreamId = p[3];
    h.nPacketLength = (size_t{p[4]} << 8) | p[5];
    if (PesHasNoHeader(h.nStreamId)) {
        h.nHeaderLength = 6;
    } else if (n >= 9 && (p[6] & 0xC0) == 0x80) {
        // MPEG-2: flags, header data length, then the optional fields.
        size_t dataLen = p[8];
        h.nHeaderLength = 9 + dataLen;
        if (h.nHeaderLength > n) return false;
        uint32_t ptsDts = p[7] >> 6;
        if (ptsDts >= 2) {
            if (dataLen < 5 || !ReadTimestamp(p + 9, h.nPts)) return false;
            h.bHasPts = true;
        }
    } else {
        // MPEG-1: stuffing bytes, an optional STD buffer field, then the time stamps.
        size_t pos = 6;
        while (pos < n && pos < 6 + 16 && p[pos] == 0xFF) ++pos;
        if (pos >= n) return false;
        if ((p[pos] & 0xC0) == 0x40) pos += 2;
        if (pos >= n) return false;
        uint8_t flags = p[pos] >> 4;
        if (flags == 2 || flags == 3) {
            size_t len = flags == 2 ? 5 : 10;
            if (pos + len > n || !ReadTimestamp(p + pos, h.nPts)) return false;
            h.bHasPts = true;
            pos += len;
        } else if (p[pos] == 0x0F) {
            pos += 1;
        } else {
            return false;
        }
        h.nHeaderLength = pos;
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
        case 144: return kEncodeAudio144;
        case 145: return kEncodeAudio145;
        case 146: return kEncodeAudio146;
        case 176: return kEncodeAudio176;
        default: return kEncodeUnknown;
    }
}

}  // namespace Zentro::StreamParser
