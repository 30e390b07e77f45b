#include "FrameBoundary.h"

#include <cstring>

#include <ZStreamParser.h>

namespace lumo {

namespace {

constexpr size_t kTsPacket = 188;
constexpr size_t kVendorBlock = 40;

// 3 or 4 for a start code at p, else 0.
size_t StartCodeLength(const uint8_t* p, size_t n)
{
    if (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1) return 3;
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) return 4;
    return 0;
}

// The NAL unit at p (after its start code) opens an access unit: an access unit delimiter, a parameter
// set or SEI that precede a picture, or the first slice of a picture. H.265 headers are told by their
// second byte (layer 0, temporal id 0 or more).
bool NalBeginsAccessUnit(const uint8_t* p, size_t n)
{
    if (n < 2) return false;
    const bool bHevc = (p[0] & 0x81) == 0 && p[1] >= 0x01 && p[1] <= 0x07 && n >= 3;
    if (bHevc) {
        const int type = (p[0] >> 1) & 0x3F;
        if (type == 32 || type == 33 || type == 35 || type == 39) return true;  // VPS, SPS, AUD, prefix SEI
        return type <= 21 && (p[2] & 0x80) != 0;                                // first_slice_segment_in_pic_flag
    }
    const int type = p[0] & 0x1F;
    if (type == 6 || type == 7 || type == 9) return true;   // SEI, SPS, AUD
    return (type == 1 || type == 5) && (p[1] & 0x80) != 0;  // first_mb_in_slice 0
}

bool VendorBlock(const uint8_t* p, size_t n)
{
    return n >= 4 && (std::memcmp(p, "IMKH", 4) == 0 || std::memcmp(p, "4HKH", 4) == 0);
}

bool WholeProgramStreamPackets(const uint8_t* p, size_t n)
{
    size_t pos = 0;
    while (pos < n) {
        if (VendorBlock(p + pos, n - pos)) {
            pos += kVendorBlock;
            continue;
        }
        if (n - pos < 6 || p[pos] != 0 || p[pos + 1] != 0 || p[pos + 2] != 1) return false;
        const uint8_t id = p[pos + 3];
        if (id == 0xBA) {
            // MPEG-2 pack headers are 14 bytes and their stuffing; MPEG-1 ones 12.
            if ((p[pos + 4] & 0xC0) == 0x40) {
                if (n - pos < 14) return false;
                pos += 14 + (p[pos + 13] & 7);
            } else {
                pos += 12;
            }
        } else if (id == 0xB9) {
            pos += 4;  // end code
        } else if (id >= 0xBB) {
            pos += 6 + (static_cast<size_t>(p[pos + 4]) << 8 | p[pos + 5]);
        } else {
            return false;  // elementary data outside a packet: not a packet boundary
        }
    }
    return pos == n;
}

bool WholeTransportPackets(const uint8_t* p, size_t n)
{
    if (n == 0 || n % kTsPacket != 0) return false;
    for (size_t pos = 0; pos < n; pos += kTsPacket) {
        if (p[pos] != 0x47) return false;
    }
    return true;
}

}  // namespace

bool BeginsFrame(const uint8_t* p, size_t n)
{
    if (!p || n < 4) return false;
    if (std::memcmp(p, "VOVU", 4) == 0) return true;
    // A transport stream packet that starts a payload unit (a frame's PES, or the tables before a key
    // picture's). A frame fed packet by packet shows itself with its second packet, a continuation.
    if (p[0] == 0x47) return n >= kTsPacket && (p[1] & 0x40) != 0;
    size_t pos = 0;
    while (pos < n) {
        if (VendorBlock(p + pos, n - pos)) {
            pos += kVendorBlock;
            continue;
        }
        const size_t sc = StartCodeLength(p + pos, n - pos);
        if (sc == 0 || n - pos < sc + 1) return false;
        const uint8_t id = p[pos + sc];
        if (sc == 4 || id < 0xB9) return NalBeginsAccessUnit(p + pos + sc, n - pos - sc);
        if (n - pos < 6) return false;
        if (id == 0xBA) {
            if ((p[pos + 4] & 0xC0) == 0x40) {
                if (n - pos < 14) return false;
                pos += 14 + (p[pos + 13] & 7);
            } else {
                pos += 12;
            }
            continue;
        }
        if (id == 0xBD || (id >= 0xC0 && id <= 0xEF)) {
            // The first PES packet of a frame carries a time stamp, and a video one begins with the
            // picture's access unit (a time stamp alone only says an access unit starts somewhere in it).
            if (n - pos < 9 || (p[pos + 6] & 0xC0) != 0x80 || (p[pos + 7] & 0x80) == 0) return false;
            if (id < 0xE0) return true;
            const size_t payload = pos + 9 + p[pos + 8];
            if (payload >= n) return false;
            const size_t psc = StartCodeLength(p + payload, n - payload);
            return psc != 0 && NalBeginsAccessUnit(p + payload + psc, n - payload - psc);
        }
        if (id == 0xB9) {
            pos += 4;
            continue;
        }
        pos += 6 + (static_cast<size_t>(p[pos + 4]) << 8 | p[pos + 5]);  // system header, stream map, padding
    }
    return false;
}

bool HoldsWholePackets(uint32_t nStreamType, const uint8_t* p, size_t n)
{
    if (!p || n == 0) return false;
    switch (nStreamType) {
        case ZSP_STREAM_MPEG2_PS: return WholeProgramStreamPackets(p, n);
        case ZSP_STREAM_MPEG2_TS: return WholeTransportPackets(p, n);
        case ZSP_STREAM_H264_ES:
        case ZSP_STREAM_H265_ES: return StartCodeLength(p, n) != 0;
        default: return false;
    }
}

void FeedShape::Note(const uint8_t* p, size_t n)
{
    if (BeginsFrame(p, n)) {
        if (m_nUnits < 2) ++m_nUnits;
    } else {
        m_bPieces = true;
    }
}

}  // namespace lumo
