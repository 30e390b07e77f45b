#include "TSStream.h"

#include <algorithm>
#include <cstring>

#include "core/FormatRegistry.h"
#include "formats/PesHeader.h"

namespace Zentro::StreamParser {
namespace {

constexpr size_t kMaxSection = 4096;
constexpr uint16_t kNullPid = 0x1FFF;

}  // namespace

int CTSStream::Probe(const uint8_t* p, size_t n)
{
    constexpr size_t kRun = 4;
    // Without a sync byte where the first packet must begin, this is no transport stream.
    if (n == 0) return kProbeNeedMore;
    if (!std::memchr(p, 0x47, std::min(n, kPacketSize))) return kProbeNo;
    if (n < kPacketSize * (kRun - 1) + 1) return kProbeNeedMore;
    for (size_t off = 0; off < kPacketSize && off + kPacketSize * (kRun - 1) < n; ++off) {
        bool all = true;
        for (size_t k = 0; k < kRun && all; ++k) all = p[off + k * kPacketSize] == 0x47;
        if (all) return kProbeCertain;
    }
    return n < kPacketSize * kRun ? kProbeNeedMore : kProbeNo;
}

size_t CTSStream::FindSync(const uint8_t* p, size_t n) const
{
    if (n == 0) return 0;  // an empty window may have no storage behind it
    const void* hit = std::memchr(p, 0x47, n);
    return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - p) : n;
}

int CTSStream::Parse(CInputBuffer& in, IFrameCallBack& cb)
{
    m_out.Begin(cb);
    for (auto& [_, pid] : m_pids)
        if (pid.pTrack) pid.pTrack->pSplitter->Release();
    return m_out.Result(RunSearchLoop(in, cb, false));
}

int CTSStream::Flush(CInputBuffer& in, IFrameCallBack& cb)
{
    int r = RunSearchLoop(in, cb, true);
    for (auto& [_, pid] : m_pids)
        if (pid.pTrack && !m_out.Error()) pid.pTrack->pSplitter->Flush(*pid.pTrack);
    return m_out.Result(r);
}

CStreamParseBase::SCandidate CTSStream::Examine(const uint8_t* p, size_t n, bool bFinal, IFrameCallBack&)
{
    if (m_out.Error()) return {SCandidate::kError, uint32_t(m_out.Error())};
    if (n < kPacketSize) return {SCandidate::kNeedMore, uint32_t(kPacketSize)};
    // A packet counts when the next one starts where it ends, or the input has ended behind it.
    // Every such packet in the window is taken in one go.
    size_t count = 0;
    while ((count + 1) * kPacketSize < n && p[(count + 1) * kPacketSize] == 0x47) ++count;
    if (count == 0) {
        if (n > kPacketSize) return {SCandidate::kReject, 1, 0};
        if (!bFinal) return {SCandidate::kNeedMore, uint32_t(kPacketSize + 1)};
        count = 1;
    }
    const uint64_t base = m_out.AddPackets(p, count * kPacketSize);
    for (size_t k = 0; k < count && !m_out.Error(); ++k) TakePacket(p + k * kPacketSize, base + (k + 1) * kPacketSize);
    if (m_out.Error()) return {SCandidate::kError, uint32_t(m_out.Error())};
    return {SCandidate::kFrame, uint32_t(count * kPacketSize)};
}

void CTSStream::TakePacket(const uint8_t* p, uint64_t carrier)
{
    uint16_t pidNo = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
    if (pidNo == kNullPid) return;
    SPid* pPid;
    if (m_pLastPid && m_nLastPid == pidNo) {
        pPid = m_pLastPid;  // runs of one PID are the common case
    } else {
        auto it = m_pids.find(pidNo);
        if (it == m_pids.end()) {
            if (pidNo != 0) return;
            it = m_pids.emplace(pidNo, SPid{}).first;
            it->second.eKind = EKind::kPat;
        }
        pPid = &it->second;
        m_pLastPid = pPid;
        m_nLastPid = pidNo;
    }
    SPid& pid = *pPid;
    bool tei = p[1] & 0x80, pusi = p[1] & 0x40;
    uint32_t afc = (p[3] >> 4) & 3, cc = p[3] & 0x0F;
    size_t off = 4;
    bool discontinuity = false;
    if (afc & 2) {
        size_t afLen = p[4];
        discontinuity = afLen > 0 && (p[5] & 0x80);
        off = 5 + afLen;
    }
    if (!(afc & 1) || off >= kPacketSize) return;
    bool lost = false;
    if (pid.nLastCc >= 0 && !discontinuity) {
        if (int(cc) == pid.nLastCc) return;  // a duplicate packet
        lost = int(cc) != ((pid.nLastCc + 1) & 0x0F);
    }
    pid.nLastCc = int(cc);
    if (tei) lost = true;
    const uint8_t* payload = p + off;
    size_t len = kPacketSize - off;
    if (pid.eKind == EKind::kPes) {
        if (lost && pid.pTrack) pid.pTrack->pSplitter->MarkLoss(pusi);
        if (!tei) TakePes(pid, payload, len, pusi, carrier);
    } else if (!tei) {
        if (lost) pid.bSection = false;
        TakeSection(pid, payload, len, pusi);
    }
}

void CTSStream::TakeSection(SPid& pid, const uint8_t* p, size_t n, bool pusi)
{
    auto tryParse = [&] {
        auto& s = pid.section;
        while (s.size() >= 3) {
            if (s[0] == 0xFF) {  // stuffing: no more sections in this packet
                s.clear();
                pid.bSection = false;
                return;
            }
            size_t total = 3 + (((size_t{s[1]} & 0x0F) << 8) | s[2]);
            if (s.size() < total) return;
            ParseSection(s.data(), total);
            s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(total));
        }
    };
    if (pusi) {
        size_t pointer = p[0];
        if (pointer + 1 > n) return;
        if (pid.bSection && pid.section.size() + pointer <= kMaxSection) {
            pid.section.insert(pid.section.end(), p + 1, p + 1 + pointer);
            tryParse();
        }
        pid.section.assign(p + 1 + pointer, p + n);
        pid.bSection = true;
        tryParse();
    } else if (pid.bSection) {
        if (pid.section.size() + n > kMaxSection) {
            pid.section.clear();
            pid.bSection = false;
            return;
        }
        pid.section.insert(pid.section.end(), p, p + n);
        tryParse();
    }
}

void CTSStream::ParseSection(const uint8_t* s, size_t n)
{
    // table id, length, id, version, section numbers; 4-byte CRC at the end.
    if (n < 12) return;
    size_t end = n - 4;
    if (s[0] == 0x00) {
        for (size_t pos = 8; pos + 4 <= end; pos += 4) {
            uint16_t program = static_cast<uint16_t>((s[pos] << 8) | s[pos + 1]);
            uint16_t pmt = static_cast<uint16_t>(((s[pos + 2] & 0x1F) << 8) | s[pos + 3]);
            if (program == 0 || pmt == 0 || pmt == kNullPid) continue;
            SPid& pid = m_pids[pmt];
            if (pid.eKind == EKind::kNone) pid.eKind = EKind::kPmt;
        }
    } else if (s[0] == 0x02) {
        size_t infoLen = ((size_t{s[10]} & 0x0F) << 8) | s[11];
        for (size_t pos = 12 + infoLen; pos + 5 <= end;) {
            uint32_t type = s[pos];
            uint16_t es = static_cast<uint16_t>(((s[pos + 1] & 0x1F) << 8) | s[pos + 2]);
            size_t esInfo = ((size_t{s[pos + 3]} & 0x0F) << 8) | s[pos + 4];
            if (pos + 5 + esInfo > end) break;
            AddStream(es, type, s + pos + 5, esInfo);
            pos += 5 + esInfo;
        }
    }
}

void CTSStream::AddStream(uint16_t pidNo, uint32_t streamType, const uint8_t* desc, size_t descLen)
{
    uint32_t enc = EncodeTypeForStreamType(streamType);
    if (streamType == 0x06) {
        // Private PES data: AC-3 is named by its descriptor.
        for (size_t pos = 0; pos + 2 <= descLen; pos += 2 + desc[pos + 1])
            if (desc[pos] == 0x6A) enc = kEncodeAc3;
    }
    if (pidNo == 0 || pidNo == kNullPid) return;
    SPid& pid = m_pids[pidNo];
    if (pid.eKind == EKind::kPat || pid.eKind == EKind::kPmt) return;
    if (pid.pTrack && pid.nEncode == enc) return;  // the PMT repeats
    auto splitter = enc ? IPayloadSplitter::Create(enc, ZSP_MAX_FRAME_BYTES) : nullptr;
    pid.eKind = EKind::kPes;
    pid.nEncode = enc;
    pid.bInPes = pid.bHeaderPending = false;
    m_out.Retire(std::move(pid.pTrack));
    if (!splitter) return;
    pid.pTrack = std::make_unique<SEsTrack>();
    pid.pTrack->pOut = &m_out;
    pid.pTrack->nFrameType = IsVideoEncodeType(enc) ? ZSP_FRAME_VIDEO : ZSP_FRAME_AUDIO;
    pid.pTrack->pSplitter = std::move(splitter);
}

void CTSStream::TakePes(SPid& pid, const uint8_t* p, size_t n, bool pusi, uint64_t carrier)
{
    if (!pid.pTrack) return;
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
        if (pid.bInPes) pid.pTrack->pSplitter->Append(p, n, carrier, *pid.pTrack);
        return;
    }
    // A header not yet whole waits for the next packet of the PID.
    const auto& h = pid.pesHeader;
    if (h.size() < 9) return;
    if ((h[6] & 0xC0) == 0x80 && h.size() < 9 + size_t{h[8]}) return;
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
    pid.bInPes = true;
    pid.pTrack->pSplitter->BeginGroup(h.bHasPts, h.nPts);
    // Copy the payload out of the header buffer before the splitter may hand out frames.
    pid.pTrack->pSplitter->Append(p + h.nHeaderLength, n - h.nHeaderLength, carrier, *pid.pTrack);
}

}  // namespace Zentro::StreamParser
