#include "PSStream.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "core/FormatRegistry.h"
#include "core/Reject.h"
#include "es/EsDetect.h"
#include "es/StartCode.h"
#include "formats/PesHeader.h"

namespace Zentro::StreamParser {
namespace {

// Codes after the 00 00 01 prefix: the end code, the pack header, the system header, the first
// PES stream id, the stream map, private stream 1.
constexpr uint8_t kEndCode = 0xB9;
constexpr uint8_t kPackCode = 0xBA;
constexpr uint8_t kFirstStreamId = 0xBB;
constexpr uint8_t kStreamMapId = 0xBC;
constexpr uint8_t kPrivateStream1 = 0xBD;
constexpr uint8_t kFirstVideoId = 0xE0, kLastVideoId = 0xEF;
constexpr uint8_t kFirstAudioId = 0xC0, kLastAudioId = 0xDF;
constexpr uint8_t kFirstAc3SubStream = 0x80, kLastAc3SubStream = 0x87;
constexpr uint8_t kFirstLpcmSubStream = 0xA0, kLastLpcmSubStream = 0xA7;
constexpr uint16_t kAc3SyncWord = 0x0B77;
// Private stream 1 payload: sub-stream id, frame count, first access unit offset (16).
constexpr size_t kSubStreamHeader = 4;
// The pack header: '01' (MPEG-2, 14 bytes and up to 7 of stuffing) or '0010' (MPEG-1, 12 bytes).
constexpr size_t kMpeg2PackSize = 14, kMpeg1PackSize = 12;
constexpr size_t kPackStuffingAt = 9;  // from the byte after the code: pack_stuffing_length (3)
constexpr size_t kEndCodeSize = 4;
// A lone PES packet of a video or audio id at the start: likely, but not decided at once.
constexpr int kProbeLonePes = 60;

bool IsVendorBlock(const uint8_t* p, size_t n)
{
    return n >= 4 && (std::memcmp(p, "IMKH", 4) == 0 || std::memcmp(p, "4HKH", 4) == 0);
}

bool IsVideoId(uint8_t id)
{
    return id >= kFirstVideoId && id <= kLastVideoId;
}
bool IsAudioId(uint8_t id)
{
    return id >= kFirstAudioId && id <= kLastAudioId;
}

bool IsAc3SubStream(uint8_t id)
{
    return id >= kFirstAc3SubStream && id <= kLastAc3SubStream;
}
bool IsLpcmSubStream(uint8_t id)
{
    return id >= kFirstLpcmSubStream && id <= kLastLpcmSubStream;
}

// Private stream 1 carries sub-streams, each payload beginning with its id, the number of frames
// that begin in it and the offset of the first (4 bytes); an AC-3 payload may also begin with a
// sync frame right away. Leaves payload and n on the sub-stream's data (LPCM: from its 3-byte
// frame header on) and id on the sub-stream's id, which serves as its track key (sub-stream ids
// lie below the PES stream ids). False for sub-streams that are not cut (subtitles, DTS, ...).
bool PrivateSubStream(const uint8_t*& payload, size_t& n, uint8_t& id)
{
    CByteReader r(payload, n);
    uint8_t sub, second;
    if (!r.PeekU8(0, sub)) return false;
    if (sub == kAc3SyncWord >> 8 && r.PeekU8(1, second) && second == (kAc3SyncWord & 0xFF)) {
        id = kFirstAc3SubStream;
        return true;
    }
    if ((!IsAc3SubStream(sub) && !IsLpcmSubStream(sub)) || !r.Skip(kSubStreamHeader)) return false;
    payload += kSubStreamHeader;
    n -= kSubStreamHeader;
    id = sub;
    return true;
}

// Why bytes at a start code are no packet.
struct SNoPacket {
    enum EWhy { kNone, kPackMarker, kCode, kUnbounded } eWhy = kNone;
    uint8_t nValue = 0;  // the byte that says so
};

// Length of the packet at p (00 00 01 code), 0 when unknown yet (fewer bytes than its length
// field needs), SIZE_MAX when the bytes are no packet (why says why, when asked).
size_t PacketLength(const uint8_t* p, size_t n, SNoPacket* why = nullptr)
{
    CByteReader r(p, n);
    uint8_t code, b;
    SNoPacket no;
    if (!r.Skip(3) || !r.ReadU8(code)) return 0;
    if (code == kEndCode) return kEndCodeSize;
    if (code == kPackCode) {
        if (!r.PeekU8(0, b)) return 0;
        if ((b & 0xC0) == 0x40) {  // MPEG-2 pack header: 14 bytes and its stuffing
            uint8_t stuffing;
            return r.PeekU8(kPackStuffingAt, stuffing) ? kMpeg2PackSize + (stuffing & 7) : 0;
        }
        if ((b & 0xF0) == 0x20) return kMpeg1PackSize;
        no = {SNoPacket::kPackMarker, b};
    } else if (code < kFirstStreamId) {
        no = {SNoPacket::kCode, code};
    } else {
        uint16_t len;
        if (!r.ReadU16BE(len)) return 0;
        if (len != 0) return kPesPrefixSize + size_t{len};
        no = {SNoPacket::kUnbounded, code};  // an unbounded PES has no place in a program stream
    }
    if (why) *why = no;
    return SIZE_MAX;
}

bool IsPacketStart(const uint8_t* p, size_t n)
{
    CByteReader r(p, n);
    uint32_t head;
    return r.ReadU32BE(head) && (head >> 8) == kPacketStartCodePrefix && (head & 0xFF) >= kEndCode;
}

// A pack header at p whose next two packets follow where their lengths say.
bool PacksChainAt(const uint8_t* p, size_t n)
{
    constexpr int kChain = 3;
    size_t at = 0;
    for (int k = 0; k < kChain; ++k) {
        if (!IsPacketStart(p + at, n - at) || (k == 0 && p[3] != kPackCode)) return false;
        const size_t len = PacketLength(p + at, n - at);
        if (len == 0 || len == SIZE_MAX || len > n - at) return false;
        at += len;
    }
    return true;
}

void LogNoPacket(const SNoPacket& why)
{
    switch (why.eWhy) {
        case SNoPacket::kPackMarker:
            ZSP_REJECT_LOG("PS pack header marker bits 0x%02X: neither '01' (MPEG-2) nor '0010' (MPEG-1)", why.nValue);
            break;
        case SNoPacket::kCode: ZSP_REJECT_LOG("PS start code 0x%02X < 0xBB: no packet", why.nValue); break;
        case SNoPacket::kUnbounded:
            ZSP_REJECT_LOG("PS stream 0x%02X PES_packet_length 0 (unbounded)", why.nValue);
            break;
        case SNoPacket::kNone: break;
    }
}

}  // namespace

int CPSStream::Probe(const uint8_t* p, size_t n)
{
    const int start = ProbeStart(p, n);
    if (start != kProbeNo) return start;
    // A damaged start: packs further on.
    for (size_t pos = 1; (pos = FindStartCode(p, n, pos)) + 4 <= n; ++pos)
        if (PacksChainAt(p + pos, n - pos)) return kProbeBehindJunk;
    return kProbeNo;
}

int CPSStream::ProbeStart(const uint8_t* p, size_t n)
{
    size_t off = 0;
    if (IsVendorBlock(p, n)) {
        if (n < kVendorHeaderSize + 4) return kProbeNeedMore;
        off = kVendorHeaderSize;
    }
    CByteReader r(p + off, n - off);
    uint32_t head;
    if (!r.ReadU32BE(head)) return kProbeNeedMore;
    if ((head >> 8) != kPacketStartCodePrefix) return kProbeNo;
    const auto code = static_cast<uint8_t>(head);
    if (code != kPackCode && !IsVideoId(code) && !IsAudioId(code)) return kProbeNo;
    const size_t len = PacketLength(p + off, n - off);
    if (len == SIZE_MAX) return kProbeNo;
    if (len == 0 || n - off < len + 4) return kProbeNeedMore;
    const bool chained = IsPacketStart(p + off + len, n - off - len);
    if (code == kPackCode) return chained ? kProbeCertain : kProbeNo;
    return chained ? kProbeLonePes : kProbeNo;
}

size_t CPSStream::FindSync(const uint8_t* p, size_t n) const
{
    // Vendor blocks are looked for only right where a packet ended (or at the stream's start).
    if ((m_out.Vendor() || !m_bStarted) && IsVendorBlock(p, n)) return 0;
    for (size_t pos = 0;; ++pos) {
        pos = FindStartCode(p, n, pos);
        if (pos + 3 >= n) return pos;  // maybe a prefix cut by the window's end
        if (IsPacketStart(p + pos, n - pos)) return pos;
    }
}

int CPSStream::Parse(CInputBuffer& in, IFrameCallBack& cb)
{
    m_out.Begin(cb);  // also lets the splitters free what the last input's records held
    return m_out.Result(RunSearchLoop(in, cb, false));
}

int CPSStream::Flush(CInputBuffer& in, IFrameCallBack& cb)
{
    m_out.BeginFlush(cb);
    int r = RunSearchLoop(in, cb, true);
    for (auto& t : m_tracks)
        if (t && !m_out.Error()) t->pSplitter->Flush(*t);
    m_out.FinishAll();
    return m_out.Result(r);
}

void CPSStream::StepPast(const uint8_t* p, size_t n)
{
    m_out.AddSkipped(p, n);
}

CStreamParseBase::SCandidate CPSStream::Examine(const uint8_t* p, size_t n, bool, IFrameCallBack&)
{
    if (m_out.Error()) return {SCandidate::kError, uint32_t(m_out.Error())};
    if (IsVendorBlock(p, n)) {
        if (n < kVendorHeaderSize) return {SCandidate::kNeedMore, uint32_t(kVendorHeaderSize)};
        if (!m_bStarted) m_out.SetVendor(kVendorImkh, kVendorHeaderSize);
        m_bStarted = true;
        m_out.AddPacket(p, kVendorHeaderSize);
        return {SCandidate::kFrame, uint32_t(kVendorHeaderSize)};
    }
    const CByteReader packet(p, n);
    uint8_t code = 0;
    SNoPacket why;
    const size_t len = PacketLength(p, n, &why);
    if (len == SIZE_MAX) {
        LogNoPacket(why);
        return {SCandidate::kReject, 1, 0};
    }
    if (len == 0)
        return {SCandidate::kNeedMore,
                uint32_t(packet.PeekU8(3, code) && code == kPackCode ? kMpeg2PackSize : kPesPrefixSize)};
    if (n < len) return {SCandidate::kNeedMore, uint32_t(len)};
    m_bStarted = true;
    packet.PeekU8(3, code);  // a packet of known length has its 4-byte prefix
    if (code == kStreamMapId) ReadStreamMap(CByteReader(p, len));
    if (code < kPrivateStream1 || PesHasNoHeader(code)) {
        m_out.AddPacket(p, len);
        return {SCandidate::kFrame, uint32_t(len)};
    }
    return TakePes(p, len);
}

CStreamParseBase::SCandidate CPSStream::TakePes(const uint8_t* p, size_t len)
{
    PesHeader h;
    uint64_t carrier = m_out.AddPacket(p, len);
    if (!ParsePesHeader(p, len, h)) {
        NoteReject(0);
        return {SCandidate::kFrame, uint32_t(len)};  // its bytes stay in the stream data
    }
    const uint8_t* payload = p + h.nHeaderLength;
    size_t n = len - h.nHeaderLength;
    uint8_t id = h.nStreamId;
    if (id == kPrivateStream1 && !PrivateSubStream(payload, n, id)) return {SCandidate::kFrame, uint32_t(len)};
    SEsTrack* t = TrackFor(id, payload, n);
    if (t) {
        // A program stream packet is whole: so is its PES.
        t->pSplitter->BeginGroup(h.bHasPts, h.nPts);
        t->pSplitter->Append(payload, n, carrier, *t);
        t->pSplitter->EndGroup(*t);
        m_out.Settle();
    }
    if (m_out.Error()) return {SCandidate::kError, uint32_t(m_out.Error())};
    return {SCandidate::kFrame, uint32_t(len)};
}

void CPSStream::ReadStreamMap(CByteReader r)
{
    // 6-byte prefix, 2 bytes of version and markers, program stream info, then the map of
    // entries (stream type, id, info length, info), a CRC-32 after it.
    uint16_t infoLen, mapLen;
    CByteReader map(nullptr, 0);
    constexpr size_t kInfoLengthAt = kPesPrefixSize + 2;
    ZSP_RCHECK(r.Skip(kInfoLengthAt) && r.ReadU16BE(infoLen), void(), "PS stream map %zu bytes < %zu", r.Remaining(),
               kInfoLengthAt + 2);
    ZSP_RCHECK(r.Skip(infoLen) && r.ReadU16BE(mapLen), void(),
               "PS stream map program_stream_info_length %u > %zu bytes left", unsigned{infoLen}, r.Remaining());
    r.Take(std::min<size_t>(mapLen, r.Remaining()), map);
    for (;;) {
        uint8_t type, id;
        uint16_t esInfo;
        if (!map.ReadU8(type) || !map.ReadU8(id) || !map.ReadU16BE(esInfo)) break;
        const uint32_t enc = EncodeTypeForStreamType(type);
        m_mapEncode[id] = static_cast<uint8_t>(enc);
        m_bHaveMap = true;
        // A map that changes a stream's codec starts that stream afresh.
        if (m_tracks[id] && m_tracks[id]->pSplitter->EncodeType() != enc) m_out.Retire(std::move(m_tracks[id]));
        m_bIgnored[id] = false;
        ZSP_RCHECK(map.Skip(esInfo), void(),
                   "PS stream map id 0x%02X elementary_stream_info_length %u > %zu bytes left", unsigned{id},
                   unsigned{esInfo}, map.Remaining());
    }
}

SEsTrack* CPSStream::TrackFor(uint8_t id, const uint8_t* payload, size_t n)
{
    if (m_tracks[id]) return m_tracks[id].get();
    if (m_bIgnored[id]) return nullptr;
    uint32_t enc = IsAc3SubStream(id)    ? uint32_t{kEncodeAc3}
                   : IsLpcmSubStream(id) ? uint32_t{kEncodeLpcm}
                                         : m_mapEncode[id];
    if (enc == 0 && IsVideoId(id)) {
        enc = DetectVideoEs(payload, n).nEncodeType;
    } else if (enc == 0 && IsAudioId(id)) {
        enc = DetectAudioEs(payload, n);
    }
    auto splitter = enc ? IPayloadSplitter::Create(enc, ZSP_MAX_FRAME_BYTES) : nullptr;
    if (!splitter) {
        // Unknown ids and codecs stay in the stream data only; an undecided video id tries again.
        if (!IsVideoId(id) || m_mapEncode[id]) m_bIgnored[id] = true;
        return nullptr;
    }
    auto t = std::make_unique<SEsTrack>(m_out);
    t->nFrameType = IsVideoEncodeType(enc) ? ZSP_FRAME_VIDEO : ZSP_FRAME_AUDIO;
    t->pSplitter = std::move(splitter);
    m_tracks[id] = std::move(t);
    return m_tracks[id].get();
}

}  // namespace Zentro::StreamParser
