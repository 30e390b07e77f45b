#include "TSStream.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "core/FormatRegistry.h"
#include "core/Reject.h"
#include "es/EsDetect.h"
#include "formats/PesHeader.h"

namespace Zentro::StreamParser {
namespace {

using namespace Ts;

// Stream types the parser treats apart: private PES data, and from here on user-private types.
constexpr uint32_t kStreamTypePrivateData = 0x06;
constexpr uint32_t kStreamTypeUserPrivate = 0x80;

}  // namespace

int CTSStream::Probe(const uint8_t* p, size_t n)
{
    constexpr size_t kRun = 4;
    // Behind a damaged start a longer run is asked for: four sync bytes in a row turn up by chance
    // about once in 16 MB of random bytes, eight practically never.
    constexpr size_t kLateRun = 8;
    if (n == 0) return kProbeNeedMore;
    const CByteReader r(p, n);
    auto anyRunAt = [&](size_t off, size_t run) {
        for (size_t stride : kPacketStrides)
            if (SyncRunAt(r, off, run, stride)) return true;
        return false;
    };
    // The first packet begins within the first packet's length (an M2TS one 4 bytes in).
    const bool syncFirst = std::memchr(p, kSyncByte, std::min(n, kPacketSize)) != nullptr;
    if (syncFirst) {
        if (n < kPacketSize * (kRun - 1) + 1) return kProbeNeedMore;
        for (size_t off = 0; off < kPacketSize && off + kPacketSize * (kRun - 1) < n; ++off)
            if (anyRunAt(off, kRun)) return kProbeCertain;
        if (n < kLongestStride * kRun) return kProbeNeedMore;
    }
    for (size_t off = 0; off + kPacketSize * (kLateRun - 1) < n; ++off) {
        const void* hit = std::memchr(p + off, kSyncByte, n - kPacketSize * (kLateRun - 1) - off);
        if (!hit) break;
        off = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
        if (anyRunAt(off, kLateRun)) return kProbeBehindJunk;
    }
    return kProbeNo;
}

size_t CTSStream::FindSync(const uint8_t* p, size_t n) const
{
    if (n == 0) return 0;  // an empty window may have no storage behind it
    const void* hit = std::memchr(p, kSyncByte, n);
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
        if (pid.pes.Unfinished()) pid.pTrack->pSplitter->MarkLoss(true);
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
        const SStride decided = DecideStride(p, n, bFinal);
        if (decided.eKind == SStride::kNeedMore) return {SCandidate::kNeedMore, uint32_t(decided.nValue)};
        if (decided.eKind == SStride::kNone) return {SCandidate::kReject, 1, 0};
        m_nPacketStride = decided.nValue;
    }
    const size_t stride = m_nPacketStride;
    // A packet counts when the next one starts where it ends, or the input has ended behind it.
    // Every such packet in the window is taken in one go. The packets are copied first, at memory
    // speed, and their sync bytes checked in the copy's wake (checking them first would take
    // every cache miss one byte at a time). Runs of 4, 8, 16, ... packets are copied while every
    // sync holds; what follows a broken one is given back, so a window that breaks early costs
    // little.
    // A packet's unit runs from its sync byte to the next packet's sync: an M2TS one's holds the
    // next packet's arrival stamp (the stamp before the first packet is stepped past and kept),
    // a 204-byte one's its own parity.
    const CByteReader window(p, n);
    const size_t whole = n / stride;
    size_t copied = 0, count = 0;
    uint64_t base = 0;
    for (size_t run = 4; count == copied && copied < whole; run *= 2) {
        const size_t add = std::min(run, whole - copied);
        const uint64_t at = m_out.AddPackets(p + copied * stride, add * stride);
        if (copied == 0) base = at;
        copied += add;
        for (uint8_t sync; count < copied && window.PeekU8((count + 1) * stride, sync) && sync == kSyncByte;) ++count;
    }
    if (count == 0) {
        m_out.DropLast(copied * stride);
        ZSP_RCHECK(n <= stride, (SCandidate{SCandidate::kReject, 1, 0}), "TS sync_byte 0x%02X %zu bytes on != 0x47",
                   p[stride], stride);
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

void CTSStream::TakeCutPacket(const uint8_t* p, size_t n)
{
    m_out.AddSkipped(p, n);  // its bytes stay in the stream data
    CByteReader packet(p, n);
    uint32_t head;
    if (!packet.ReadU32BE(head)) return;
    SPid* pid = FindPid(static_cast<uint16_t>((head >> 8) & kPidMask));
    ZSP_REJECT_LOG("TS packet cut by the end of the input: %zu bytes < %zu", n, kPacketSize);
    // Its payload is not taken (its end is missing): the frame it continues misses those bytes.
    // One that begins a PES ends the frame before it, which is whole.
    if (pid && pid->eKind == EKind::kPes && pid->pTrack && pid->pes.InPes() && !(head & kHeadUnitStart))
        pid->pTrack->pSplitter->MarkLoss(true);
}

CTSStream::SPid* CTSStream::LookUpPid(uint16_t pidNo)
{
    auto it = m_pids.find(pidNo);
    if (it == m_pids.end()) {
        if (pidNo != kPatPid) return nullptr;
        it = m_pids.emplace(pidNo, SPid{}).first;
        it->second.eKind = EKind::kPat;
    }
    m_pLastPid = &it->second;
    m_nLastPid = pidNo;
    return m_pLastPid;
}

// The PES layer's output for one PID: into its track's splitter, or, for private data not yet
// told, first the codec its payload shows.
struct CTSStream::SPesSink {
    CTSStream& ts;
    SPid& pid;

    bool Begin(const PesHeader& h, const uint8_t* payload, size_t n)
    {
        if (pid.bDetect) {
            ts.MakeTrack(pid, DetectAudioEs(payload, n));
            if (!pid.pTrack) return false;  // nothing the library cuts: the PID stays in the stream data only
        }
        pid.pTrack->pSplitter->BeginGroup(h.bHasPts, h.nPts);
        // Copy the payload out of the header buffer before the splitter may hand out frames.
        pid.pTrack->pSplitter->Append(payload, n, carrier, *pid.pTrack);
        return true;
    }
    void Data(const uint8_t* p, size_t n) { pid.pTrack->pSplitter->Append(p, n, carrier, *pid.pTrack); }
    void End() { pid.pTrack->pSplitter->EndGroup(*pid.pTrack); }
    void Rejected() { ts.NoteReject(0); }

    uint64_t carrier;
};

void CTSStream::TakePacket(const uint8_t* p, uint64_t carrier)
{
    SPacket packet;
    if (!ReadPacket(p, packet) || packet.nPid == kNullPid) return;
    SPid* pPid = FindPid(packet.nPid);
    if (!pPid) return;
    SPid& pid = *pPid;
    const CContinuity::EStep step = pid.continuity.Next(packet.nCounter, packet.bDiscontinuity);
    ZSP_RCHECK(step != CContinuity::kDuplicate, void(), "TS PID %u continuity_counter %u repeated: duplicate skipped",
               unsigned{packet.nPid}, unsigned{packet.nCounter});
    const bool lost = step == CContinuity::kGap || packet.bError;
    if (pid.eKind == EKind::kPes) {
        if (lost && pid.pTrack) pid.pTrack->pSplitter->MarkLoss(packet.bUnitStart);
        if (!packet.bError && (pid.pTrack || pid.bDetect)) {
            SPesSink sink{*this, pid, carrier};
            pid.pes.Take(packet.payload.Current(), packet.payload.Remaining(), packet.bUnitStart, sink);
        }
        m_out.Settle();
    } else if (!packet.bError) {
        if (lost) pid.sections.Lost();
        const EKind kind = pid.eKind;
        pid.sections.Take(packet.payload, packet.bUnitStart, [&](CByteReader s) { TakeSection(kind, s); });
    }
}

void CTSStream::TakeSection(EKind kind, CByteReader s)
{
    // A section that fails a check is not applied: the tables the stream had stay in force.
    SSection section;
    const ESection read = ReadSection(s, kind == EKind::kPat ? kPatTableId : kPmtTableId, section);
    if (read == ESection::kRejected) ++m_nSectionsRejected;
    if (read != ESection::kApplied) return;  // other tables on the PID are not ours
    if (kind == EKind::kPat)
        TakePat(section);
    else
        TakePmt(section);
}

void CTSStream::TakePat(const SSection& pat)
{
    // The first program of the PAT is in its first section; one asked for may be in any.
    if (m_nWantProgram == 0 && pat.nNumber != 0) return;
    bool bFound = false;
    ReadPatPrograms(pat.body, [&](uint16_t program, uint16_t pmtPid) {
        if (pmtPid == kPatPid || pmtPid == kNullPid) return false;
        if (m_nWantProgram != 0 && program != m_nWantProgram) return false;
        UseProgramMap(program, pmtPid);
        return bFound = true;
    });
    // A PAT of one section without the program asked for: none is handed out from now on.
    if (!bFound && m_nWantProgram != 0 && pat.nLast == 0) UseProgramMap(0, 0);
}

void CTSStream::TakePmt(const SSection& pmt)
{
    if (pmt.nExtension != m_nProgram) return;  // the map of another program on the same PID
    ReadPmtStreams(pmt.body, [&](const SPmtStream& s) { AddStream(s.nPid, s.nStreamType, s.descriptors); });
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
    if (streamType == kStreamTypePrivateData || (enc == kEncodeUnknown && streamType >= kStreamTypeUserPrivate))
        enc = EncodeTypeOfPrivateData(desc);
    if (pidNo == kPatPid || pidNo == kNullPid) return;
    SPid& pid = m_pids[pidNo];
    if (pid.eKind == EKind::kPat || pid.eKind == EKind::kPmt) return;
    if (pid.pTrack && pid.nEncode == enc) return;  // the PMT repeats
    if (streamType == kStreamTypePrivateData && enc == kEncodeUnknown) {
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
    pid.pes.Reset();
    m_out.Retire(std::move(pid.pTrack));
    if (!splitter) return;
    pid.pTrack = std::make_unique<SEsTrack>(m_out);
    pid.pTrack->nFrameType = IsVideoEncodeType(enc) ? ZSP_FRAME_VIDEO : ZSP_FRAME_AUDIO;
    pid.pTrack->pSplitter = std::move(splitter);
}

}  // namespace Zentro::StreamParser
