#include "TSStream.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "core/Crc32.h"
#include "core/FormatRegistry.h"
#include "es/EsDetect.h"
#include "formats/PesHeader.h"

namespace Zentro::StreamParser {
namespace {

constexpr size_t kMaxSection = 4096;
constexpr uint16_t kNullPid = 0x1FFF;

}  // namespace

int CTSStream::Probe(const uint8_t* p, size_t n)
{
    constexpr size_t kRun = 4;
    // Behind a damaged start a longer run is asked for: four sync bytes in a row turn up by chance
    // about once in 16 MB of random bytes, eight practically never.
    constexpr size_t kLateRun = 8;
    if (n == 0) return kProbeNeedMore;
    const CByteReader r(p, n);
    auto runAt = [&](size_t off, size_t run, size_t stride) {
        uint8_t sync;
        for (size_t k = 0; k < run; ++k)
            if (!r.PeekU8(off + k * stride, sync) || sync != 0x47) return false;
        return true;
    };
    auto anyRunAt = [&](size_t off, size_t run) {
        return runAt(off, run, kPacketSize) || runAt(off, run, kStampedPacketSize);
    };
    // The first packet begins within the first packet's length (an M2TS one 4 bytes in).
    const bool syncFirst = std::memchr(p, 0x47, std::min(n, kPacketSize)) != nullptr;
    if (syncFirst) {
        if (n < kPacketSize * (kRun - 1) + 1) return kProbeNeedMore;
        for (size_t off = 0; off < kPacketSize && off + kPacketSize * (kRun - 1) < n; ++off)
            if (anyRunAt(off, kRun)) return kProbeCertain;
        if (n < kStampedPacketSize * kRun) return kProbeNeedMore;
    }
    for (size_t off = 0; off + kPacketSize * (kLateRun - 1) < n; ++off) {
        const void* hit = std::memchr(p + off, 0x47, n - kPacketSize * (kLateRun - 1) - off);
        if (!hit) break;
        off = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
        if (anyRunAt(off, kLateRun)) return kProbeBehindJunk;
    }
    return kProbeNo;
}

size_t CTSStream::FindSync(const uint8_t* p, size_t n) const
{
    if (n == 0) return 0;  // an empty window may have no storage behind it
    const void* hit = std::memchr(p, 0x47, n);
    return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - p) : n;
}

bool CTSStream::SetParam(const char* szName, int64_t nValue)
{
    if (std::strcmp(szName, "ts_program") != 0) return CStreamParseBase::SetParam(szName, nValue);
    if (nValue < 0 || nValue > 0xFFFF) return false;  // no such program number
    m_nWantProgram = nValue;                          // in force from the next PAT on
    return true;
}

bool CTSStream::GetParam(const char* szName, int64_t* pValue) const
{
    if (std::strcmp(szName, "sections_rejected") == 0)
        *pValue = int64_t(m_nSectionsRejected);
    else if (std::strcmp(szName, "ts_program") == 0)
        *pValue = m_nProgram;
    else
        return CStreamParseBase::GetParam(szName, pValue);
    return true;
}

int CTSStream::Parse(CInputBuffer& in, IFrameCallBack& cb)
{
    m_out.Begin(cb);  // also lets the splitters free what the last input's records held
    return m_out.Result(RunSearchLoop(in, cb, false));
}

int CTSStream::Flush(CInputBuffer& in, IFrameCallBack& cb)
{
    m_out.BeginFlush(cb);
    int r = RunSearchLoop(in, cb, true);
    for (auto& [_, pid] : m_pids) {
        if (!pid.pTrack || m_out.Error()) continue;
        // A PES whose stated length did not arrive was cut by the end of the input.
        if (pid.bInPes && pid.nPesLeft > 0) pid.pTrack->pSplitter->MarkLoss(true);
        pid.pTrack->pSplitter->Flush(*pid.pTrack);
    }
    m_out.FinishAll();
    return m_out.Result(r);
}

void CTSStream::StepPast(const uint8_t* p, size_t n)
{
    m_out.AddSkipped(p, n);
}

CStreamParseBase::SCandidate CTSStream::Examine(const uint8_t* p, size_t n, bool bFinal, IFrameCallBack&)
{
    if (m_out.Error()) return {SCandidate::kError, uint32_t(m_out.Error())};
    if (n < kPacketSize) {
        if (!bFinal) return {SCandidate::kNeedMore, uint32_t(kPacketSize)};
        TakeCutPacket(p, n);
        return {SCandidate::kFrame, uint32_t(n)};
    }
    if (m_nPacketStride == 0) {
        const SCandidate decided = DecidePacketSize(p, n, bFinal);
        if (decided.eKind != SCandidate::kFrame) return decided;
        m_nPacketStride = decided.nValue;
    }
    const size_t stride = m_nPacketStride;
    // A packet counts when the next one starts where it ends, or the input has ended behind it.
    // Every such packet in the window is taken in one go. The packets are copied first, at memory
    // speed, and their sync bytes checked in the copy's wake (checking them first would take
    // every cache miss one byte at a time). Runs of 4, 8, 16, ... packets are copied while every
    // sync holds; what follows a broken one is given back, so a window that breaks early costs
    // little.
    // An M2TS packet's unit runs from its sync byte to the next packet's sync, the next packet's
    // arrival stamp included (the stamp before the first packet is stepped past and kept).
    const CByteReader window(p, n);
    const size_t whole = n / stride;
    size_t copied = 0, count = 0;
    uint64_t base = 0;
    for (size_t run = 4; count == copied && copied < whole; run *= 2) {
        const size_t add = std::min(run, whole - copied);
        const uint64_t at = m_out.AddPackets(p + copied * stride, add * stride);
        if (copied == 0) base = at;
        copied += add;
        for (uint8_t sync; count < copied && window.PeekU8((count + 1) * stride, sync) && sync == 0x47;) ++count;
    }
    if (count == 0) {
        m_out.DropLast(copied * stride);
        if (n > stride) return {SCandidate::kReject, 1, 0};
        if (!bFinal) return {SCandidate::kNeedMore, uint32_t(stride + 1)};
        // The input has ended behind a lone packet (an M2TS one has no stamp after it).
        base = m_out.AddPackets(p, n);
        TakePacket(p, base + n);
        if (m_out.Error()) return {SCandidate::kError, uint32_t(m_out.Error())};
        return {SCandidate::kFrame, uint32_t(n)};
    }
    m_out.DropLast((copied - count) * stride);
    for (size_t k = 0; k < count && !m_out.Error(); ++k) TakePacket(p + k * stride, base + (k + 1) * stride);
    if (m_out.Error()) return {SCandidate::kError, uint32_t(m_out.Error())};
    return {SCandidate::kFrame, uint32_t(count * stride)};
}

CStreamParseBase::SCandidate CTSStream::DecidePacketSize(const uint8_t* p, size_t n, bool bFinal)
{
    // Three more sync bytes where packets of one size would begin. An input too short for that
    // takes the size whose syncs the bytes there are show, 188 unless only 192 fits.
    constexpr size_t kRun = 3;
    const CByteReader window(p, n);
    size_t seen[2] = {0, 0};
    const size_t strides[2] = {kPacketSize, kStampedPacketSize};
    for (size_t i = 0; i < 2; ++i)
        for (uint8_t sync; seen[i] < kRun && window.PeekU8((seen[i] + 1) * strides[i], sync) && sync == 0x47;)
            ++seen[i];
    for (size_t i = 0; i < 2; ++i)
        if (seen[i] == kRun) return {SCandidate::kFrame, uint32_t(strides[i])};
    if (n <= kRun * kStampedPacketSize) {
        if (!bFinal) return {SCandidate::kNeedMore, uint32_t(kRun * kStampedPacketSize + 1)};
        return {SCandidate::kFrame, uint32_t(seen[1] > seen[0] ? kStampedPacketSize : kPacketSize)};
    }
    return {SCandidate::kReject, 1, 0};
}

void CTSStream::TakeCutPacket(const uint8_t* p, size_t n)
{
    m_out.AddSkipped(p, n);  // its bytes stay in the stream data
    CByteReader packet(p, n);
    uint32_t head;
    if (!packet.ReadU32BE(head)) return;
    SPid* pid = FindPid(static_cast<uint16_t>((head >> 8) & 0x1FFF));
    // Its payload is not taken (its end is missing): the frame it continues misses those bytes.
    // One that begins a PES ends the frame before it, which is whole.
    if (pid && pid->eKind == EKind::kPes && pid->pTrack && pid->bInPes && !(head & 0x400000))
        pid->pTrack->pSplitter->MarkLoss(true);
}

CTSStream::SPid* CTSStream::FindPid(uint16_t pidNo)
{
    if (m_pLastPid && m_nLastPid == pidNo) return m_pLastPid;  // runs of one PID are the common case
    auto it = m_pids.find(pidNo);
    if (it == m_pids.end()) {
        if (pidNo != 0) return nullptr;
        it = m_pids.emplace(pidNo, SPid{}).first;
        it->second.eKind = EKind::kPat;
    }
    m_pLastPid = &it->second;
    m_nLastPid = pidNo;
    return m_pLastPid;
}

void CTSStream::TakePacket(const uint8_t* p, uint64_t carrier)
{
    // The reader is made here, over a constant size, rather than passed in: its bound checks
    // fold away and nothing goes through the stack.
    CByteReader packet(p, kPacketSize);
    // sync (8), error, unit start, priority, PID (13), scrambling (2), adaptation (2), counter (4)
    uint32_t head;
    if (!packet.ReadU32BE(head)) return;
    const auto pidNo = static_cast<uint16_t>((head >> 8) & 0x1FFF);
    if (pidNo == kNullPid) return;
    SPid* pPid = FindPid(pidNo);
    if (!pPid) return;
    SPid& pid = *pPid;
    const bool tei = head & 0x800000, pusi = head & 0x400000;
    const uint32_t afc = (head >> 4) & 3, cc = head & 0x0F;
    bool discontinuity = false;
    if (afc & 2) {
        uint8_t afLen, flags;
        CByteReader field(nullptr, 0);
        if (!packet.ReadU8(afLen) || !packet.Take(afLen, field)) return;
        discontinuity = field.ReadU8(flags) && (flags & 0x80);
    }
    if (!(afc & 1) || packet.Remaining() == 0) return;
    bool lost = false;
    if (pid.nLastCc >= 0 && !discontinuity) {
        if (int(cc) == pid.nLastCc) return;  // a duplicate packet
        lost = int(cc) != ((pid.nLastCc + 1) & 0x0F);
    }
    pid.nLastCc = int(cc);
    if (tei) lost = true;
    if (pid.eKind == EKind::kPes) {
        if (lost && pid.pTrack) pid.pTrack->pSplitter->MarkLoss(pusi);
        if (!tei) TakePes(pid, packet.Current(), packet.Remaining(), pusi, carrier);
        m_out.Settle();
    } else if (!tei) {
        if (lost) pid.bSection = false;
        TakeSection(pid, packet, pusi);
    }
}

void CTSStream::GatherSections(SPid& pid)
{
    auto& s = pid.section;
    size_t done = 0;
    for (;;) {
        CByteReader r(s.data() + done, s.size() - done);
        uint8_t tableId;
        uint16_t length;
        if (!r.ReadU8(tableId)) break;
        if (tableId == 0xFF) {  // stuffing: no more sections in this packet
            done = s.size();
            pid.bSection = false;
            break;
        }
        if (!r.ReadU16BE(length)) break;
        CByteReader section(nullptr, 0);
        const size_t total = 3 + (length & 0x0FFF);
        if (!CByteReader(s.data() + done, s.size() - done).Take(total, section)) break;
        ParseSection(pid.eKind, section);
        done += total;
    }
    s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(done));
}

void CTSStream::TakeSection(SPid& pid, CByteReader payload, bool pusi)
{
    if (pusi) {
        // The pointer field: bytes that end the section begun in earlier packets come first.
        uint8_t pointer;
        const uint8_t* tail;
        if (!payload.ReadU8(pointer) || !payload.ReadBytes(tail, pointer)) return;
        if (pid.bSection && pid.section.size() + pointer <= kMaxSection) {
            pid.section.insert(pid.section.end(), tail, tail + pointer);
            GatherSections(pid);
        }
        pid.section.assign(payload.Current(), payload.Current() + payload.Remaining());
        pid.bSection = true;
        GatherSections(pid);
    } else if (pid.bSection) {
        if (pid.section.size() + payload.Remaining() > kMaxSection) {
            pid.section.clear();
            pid.bSection = false;
            return;
        }
        pid.section.insert(pid.section.end(), payload.Current(), payload.Current() + payload.Remaining());
        GatherSections(pid);
    }
}

void CTSStream::RejectSection()
{
    ++m_nSectionsRejected;
}

void CTSStream::ParseSection(EKind kind, CByteReader s)
{
    // table id (8), syntax indicator, '0', reserved (2), length (12), table id extension (16),
    // reserved (2), version (5), current/next (1), section number (8), last section number (8),
    // the table's body, CRC-32 (32) over everything before it.
    const uint8_t wantId = kind == EKind::kPat ? 0x00 : 0x02;
    const CByteReader whole = s;
    uint8_t tableId, version, number, last;
    uint16_t length, extension;
    if (!s.ReadU8(tableId) || tableId != wantId) return;  // other tables on the PID are not ours
    if (!s.ReadU16BE(length) || !s.ReadU16BE(extension) || !s.ReadU8(version) || !s.ReadU8(number) || !s.ReadU8(last) ||
        s.Remaining() < 4) {
        RejectSection();
        return;
    }
    const size_t bodyLen = s.Remaining() - 4;
    // A section that fails a check is not applied: the tables the stream had stay in force.
    if (!(length & 0x8000) || !(version & 0x01) || Crc32Mpeg2(whole.Current(), whole.Remaining()) != 0) {
        RejectSection();
        return;
    }
    CByteReader body(nullptr, 0);
    s.Take(bodyLen, body);
    if (kind == EKind::kPat) {
        // The first program of the PAT is in its first section; one asked for may be in any.
        if (m_nWantProgram == 0 && number != 0) return;
        for (uint16_t program, pmt; body.ReadU16BE(program) && body.ReadU16BE(pmt);) {
            pmt &= 0x1FFF;
            if (program == 0 || pmt == 0 || pmt == kNullPid) continue;  // the network PID, not a map
            if (m_nWantProgram != 0 && program != m_nWantProgram) continue;
            UseProgramMap(program, pmt);
            return;
        }
        // A PAT of one section without the program asked for: none is handed out from now on.
        if (m_nWantProgram != 0 && last == 0) UseProgramMap(0, 0);
        return;
    }
    if (extension != m_nProgram) return;  // the map of another program on the same PID
    uint16_t pcrPid, infoLen;
    if (!body.ReadU16BE(pcrPid) || !body.ReadU16BE(infoLen) || !body.Skip(infoLen & 0x0FFF)) return;
    for (;;) {
        uint8_t type;
        uint16_t es, esInfo;
        CByteReader desc(nullptr, 0);
        if (!body.ReadU8(type) || !body.ReadU16BE(es) || !body.ReadU16BE(esInfo) || !body.Take(esInfo & 0x0FFF, desc))
            break;
        AddStream(es & 0x1FFF, type, desc);
    }
}

void CTSStream::UseProgramMap(uint16_t program, uint16_t pmtPid)
{
    if (program == m_nProgram && pmtPid == m_nPmtPid) return;  // the PAT repeats
    // Another program from now on: the streams of the one before end here, their held frames go
    // out, and their PIDs (and the old map's) are no longer read.
    for (auto it = m_pids.begin(); it != m_pids.end();) {
        SPid& pid = it->second;
        if (pid.eKind == EKind::kPes || pid.eKind == EKind::kPmt) {
            m_out.Retire(std::move(pid.pTrack));
            it = m_pids.erase(it);
        } else {
            ++it;
        }
    }
    m_pLastPid = nullptr;
    m_nProgram = program;
    m_nPmtPid = pmtPid;
    if (pmtPid == 0) return;  // no program
    SPid& pid = m_pids[pmtPid];
    if (pid.eKind == EKind::kNone) pid.eKind = EKind::kPmt;
}

void CTSStream::AddStream(uint16_t pidNo, uint32_t streamType, CByteReader desc)
{
    uint32_t enc = EncodeTypeForStreamType(streamType);
    // Private data, and user-private types the table does not know (M2TS writers put E-AC-3 under
    // 0x84 with an "EAC3" registration), are named by their descriptors.
    if (streamType == 0x06 || (enc == kEncodeUnknown && streamType >= 0x80)) enc = EncodeTypeOfPrivateData(desc);
    if (pidNo == 0 || pidNo == kNullPid) return;
    SPid& pid = m_pids[pidNo];
    if (pid.eKind == EKind::kPat || pid.eKind == EKind::kPmt) return;
    if (pid.pTrack && pid.nEncode == enc) return;  // the PMT repeats
    if (streamType == 0x06 && enc == 0) {
        // Muxers put MPEG audio and AAC under this type too (as M2TS writers do): the first
        // payload tells.
        if (pid.eKind == EKind::kPes && (pid.bDetect || pid.pTrack)) return;
        MakeTrack(pid, 0);
        pid.bDetect = true;
        return;
    }
    MakeTrack(pid, enc);
}

void CTSStream::MakeTrack(SPid& pid, uint32_t enc)
{
    auto splitter = enc ? IPayloadSplitter::Create(enc, ZSP_MAX_FRAME_BYTES) : nullptr;
    pid.eKind = EKind::kPes;
    pid.nEncode = enc;
    pid.bDetect = false;
    pid.bInPes = pid.bHeaderPending = false;
    m_out.Retire(std::move(pid.pTrack));
    if (!splitter) return;
    pid.pTrack = std::make_unique<SEsTrack>(m_out);
    pid.pTrack->nFrameType = IsVideoEncodeType(enc) ? ZSP_FRAME_VIDEO : ZSP_FRAME_AUDIO;
    pid.pTrack->pSplitter = std::move(splitter);
}

void CTSStream::TakePes(SPid& pid, const uint8_t* p, size_t n, bool pusi, uint64_t carrier)
{
    if (!pid.pTrack && !pid.bDetect) return;
    if (pusi) {
        pid.bInPes = false;
        pid.pesHeader.assign(p, p + n);
        pid.bHeaderPending = true;
    } else if (pid.bHeaderPending) {
        if (pid.pesHeader.size() + n > 6 + 3 + 255 + kPacketSize) {
            pid.bHeaderPending = false;  // no header is this long
            return;
        }
        pid.pesHeader.insert(pid.pesHeader.end(), p, p + n);
    } else {
        if (pid.bInPes) {
            pid.pTrack->pSplitter->Append(p, n, carrier, *pid.pTrack);
            EndPesIfComplete(pid, n);
        }
        return;
    }
    // A header not yet whole waits for the next packet of the PID: the 9 bytes of an MPEG-2
    // header, then its optional fields.
    const auto& h = pid.pesHeader;
    const CByteReader header(h.data(), h.size());
    uint8_t flags, dataLen;
    if (!header.PeekU8(6, flags) || !header.PeekU8(8, dataLen)) return;
    if ((flags & 0xC0) == 0x80 && !header.Has(9 + size_t{dataLen})) return;
    pid.bHeaderPending = false;
    StartPes(pid, h.data(), h.size(), carrier);
}

void CTSStream::StartPes(SPid& pid, const uint8_t* p, size_t n, uint64_t carrier)
{
    PesHeader h;
    if (!ParsePesHeader(p, n, h)) {
        NoteReject(0);
        return;
    }
    if (pid.bDetect) {
        MakeTrack(pid, DetectAudioEs(p + h.nHeaderLength, n - h.nHeaderLength));
        if (!pid.pTrack) return;  // nothing the library cuts: the PID stays in the stream data only
    }
    pid.bInPes = true;
    pid.pTrack->pSplitter->BeginGroup(h.bHasPts, h.nPts);
    // Copy the payload out of the header buffer before the splitter may hand out frames.
    pid.pTrack->pSplitter->Append(p + h.nHeaderLength, n - h.nHeaderLength, carrier, *pid.pTrack);
    pid.nPesLeft = 6 + h.nPacketLength > h.nHeaderLength && h.nPacketLength ? 6 + h.nPacketLength - h.nHeaderLength : 0;
    EndPesIfComplete(pid, n - h.nHeaderLength);
}

void CTSStream::EndPesIfComplete(SPid& pid, size_t n)
{
    // A PES of stated length (sound) is whole with its last byte, not when the next one begins.
    if (pid.nPesLeft == 0) return;
    pid.nPesLeft -= std::min<uint64_t>(pid.nPesLeft, n);
    if (pid.nPesLeft == 0) pid.pTrack->pSplitter->EndGroup(*pid.pTrack);
}

}  // namespace Zentro::StreamParser
