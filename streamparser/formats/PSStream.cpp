#include "PSStream.h"

#include <cstring>

#include "core/FormatRegistry.h"
#include "es/AudioFrameSplitter.h"
#include "es/EsDetect.h"
#include "es/StartCode.h"
#include "formats/PesHeader.h"

namespace Zentro::StreamParser {
namespace {

bool IsVendorBlock(const uint8_t* p, size_t n)
{
    return n >= 4 && (std::memcmp(p, "IMKH", 4) == 0 || std::memcmp(p, "4HKH", 4) == 0);
}

bool IsVideoId(uint8_t id)
{
    return id >= 0xE0 && id <= 0xEF;
}
bool IsAudioId(uint8_t id)
{
    return id >= 0xC0 && id <= 0xDF;
}

// Length of the packet at p (00 00 01 code), 0 when unknown yet (fewer bytes than its length
// field needs), SIZE_MAX when the bytes are no packet.
size_t PacketLength(const uint8_t* p, size_t n)
{
    uint8_t code = p[3];
    if (code == 0xB9) return 4;
    if (code == 0xBA) {
        if (n < 5) return 0;
        if ((p[4] & 0xC0) == 0x40) return n < 14 ? 0 : 14 + (p[13] & 7);  // MPEG-2 pack header
        if ((p[4] & 0xF0) == 0x20) return 12;                             // MPEG-1 pack header
        return SIZE_MAX;
    }
    if (code < 0xBB) return SIZE_MAX;
    if (n < 6) return 0;
    size_t len = (size_t{p[4]} << 8) | p[5];
    return len == 0 ? SIZE_MAX : 6 + len;  // an unbounded PES has no place in a program stream
}

}  // namespace

int CPSStream::Probe(const uint8_t* p, size_t n)
{
    size_t off = 0;
    if (IsVendorBlock(p, n)) {
        if (n < kVendorHeaderSize + 4) return kProbeNeedMore;
        off = kVendorHeaderSize;
    }
    if (n < off + 4) return kProbeNeedMore;
    if (p[off] != 0 || p[off + 1] != 0 || p[off + 2] != 1) return kProbeNo;
    uint8_t code = p[off + 3];
    if (code != 0xBA && !IsVideoId(code) && !IsAudioId(code)) return kProbeNo;
    size_t len = PacketLength(p + off, n - off);
    if (len == SIZE_MAX) return kProbeNo;
    if (len == 0 || n < off + len + 4) return kProbeNeedMore;
    const uint8_t* next = p + off + len;
    bool chained = next[0] == 0 && next[1] == 0 && next[2] == 1 && next[3] >= 0xB9;
    if (code == 0xBA) return chained ? kProbeCertain : kProbeNo;
    return chained ? 60 : kProbeNo;
}

size_t CPSStream::FindSync(const uint8_t* p, size_t n) const
{
    // Vendor blocks are looked for only right where a packet ended (or at the stream's start).
    if ((m_out.Vendor() || !m_bStarted) && IsVendorBlock(p, n)) return 0;
    size_t pos = 0;
    for (;;) {
        pos = FindStartCode(p, n, pos);
        if (pos + 3 >= n) return pos;  // maybe a prefix cut by the window's end
        if (p[pos + 3] >= 0xB9) return pos;
        pos += 1;
    }
}

int CPSStream::Parse(CInputBuffer& in, IFrameCallBack& cb)
{
    m_out.Begin(cb);
    for (auto& t : m_tracks)
        if (t) t->pSplitter->Release();
    return m_out.Result(RunSearchLoop(in, cb, false));
}

int CPSStream::Flush(CInputBuffer& in, IFrameCallBack& cb)
{
    int r = RunSearchLoop(in, cb, true);
    for (auto& t : m_tracks)
        if (t && !m_out.Error()) t->pSplitter->Flush(*t);
    return m_out.Result(r);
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
    size_t len = PacketLength(p, n);
    if (len == SIZE_MAX) return {SCandidate::kReject, 1, 0};
    if (len == 0) return {SCandidate::kNeedMore, p[3] == 0xBA ? 14u : 6u};
    if (n < len) return {SCandidate::kNeedMore, uint32_t(len)};
    m_bStarted = true;
    uint8_t code = p[3];
    if (code == 0xBC) ReadStreamMap(p, len);
    if (code < 0xBD || PesHasNoHeader(code)) {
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
    SEsTrack* t = TrackFor(h.nStreamId, payload, n);
    if (t) {
        t->pSplitter->BeginGroup(h.bHasPts, h.nPts);
        t->pSplitter->Append(payload, n, carrier, *t);
    }
    if (m_out.Error()) return {SCandidate::kError, uint32_t(m_out.Error())};
    return {SCandidate::kFrame, uint32_t(len)};
}

void CPSStream::ReadStreamMap(const uint8_t* p, size_t len)
{
    // 6-byte prefix, 2 bytes of version and markers, program stream info, then the map.
    if (len < 12) return;
    size_t pos = 8;
    size_t infoLen = (size_t{p[pos]} << 8) | p[pos + 1];
    pos += 2 + infoLen;
    if (pos + 2 > len) return;
    size_t mapLen = (size_t{p[pos]} << 8) | p[pos + 1];
    pos += 2;
    size_t end = std::min(len, pos + mapLen);
    while (pos + 4 <= end) {
        uint8_t type = p[pos], id = p[pos + 1];
        size_t esInfo = (size_t{p[pos + 2]} << 8) | p[pos + 3];
        uint32_t enc = EncodeTypeForStreamType(type);
        m_mapEncode[id] = static_cast<uint8_t>(enc);
        m_bHaveMap = true;
        // A map that changes a stream's codec starts that stream afresh.
        if (m_tracks[id] && m_tracks[id]->pSplitter->EncodeType() != enc) m_out.Retire(std::move(m_tracks[id]));
        m_bIgnored[id] = false;
        pos += 4 + esInfo;
    }
}

SEsTrack* CPSStream::TrackFor(uint8_t id, const uint8_t* payload, size_t n)
{
    if (m_tracks[id]) return m_tracks[id].get();
    if (m_bIgnored[id]) return nullptr;
    uint32_t enc = m_mapEncode[id];
    if (enc == 0 && IsVideoId(id)) {
        enc = DetectVideoEs(payload, n).nEncodeType;
    } else if (enc == 0 && IsAudioId(id)) {
        AudioFrameHeader hdr;
        if (ParseAdtsHeader(payload, n, hdr))
            enc = kEncodeAac;
        else if (ParseMpegAudioHeader(payload, n, hdr))
            enc = kEncodeMpegAudio;
    }
    auto splitter = enc ? IPayloadSplitter::Create(enc, ZSP_MAX_FRAME_BYTES) : nullptr;
    if (!splitter) {
        // Unknown ids and codecs stay in the stream data only; an undecided video id tries again.
        if (!IsVideoId(id) || m_mapEncode[id]) m_bIgnored[id] = true;
        return nullptr;
    }
    auto t = std::make_unique<SEsTrack>();
    t->pOut = &m_out;
    t->nFrameType = IsVideoEncodeType(enc) ? ZSP_FRAME_VIDEO : ZSP_FRAME_AUDIO;
    t->pSplitter = std::move(splitter);
    m_tracks[id] = std::move(t);
    return m_tracks[id].get();
}

}  // namespace Zentro::StreamParser
