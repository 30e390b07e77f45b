#include "ContainerOutput.h"

#include <algorithm>
#include <cstring>

#include "formats/PesHeader.h"
#include "formats/VideoFields.h"

namespace Zentro::StreamParser {
namespace {

// Twice the largest frame: a frame and the packets of other streams interleaved with it.
constexpr uint64_t kMaxHeldBytes = 2 * uint64_t{ZSP_MAX_FRAME_BYTES};
// Inputs in a row a splitter may keep its storage for waiting records before they are copied
// out and it frees what it outgrew: its memory stays bounded when records wait at every input.
constexpr uint32_t kMaxKeptStorage = 4;

}  // namespace

SEsTrack::SEsTrack(CContainerOutput& out) : pOut(&out)
{
    out.m_tracks.push_back(this);
}

SEsTrack::~SEsTrack()
{
    auto& tracks = pOut->m_tracks;
    tracks.erase(std::find(tracks.begin(), tracks.end(), this));
}

void CContainerOutput::Begin(IFrameCallBack& cb)
{
    // Waiting records outlive this input. A stream with such records keeps its splitter's
    // storage as it is for this input, so that their elementary frames stay where they are (a
    // picture waiting for a sound frame cut across packs would otherwise be copied at every
    // input); after kMaxKeptStorage inputs in a row, or when the stream was retired, its waiting
    // frames are copied out and the splitter may free them. Stream data are still held (they
    // begin at or after m_nEmittedEnd) and are pointed at when the records go out.
    m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(m_nWaitHead));
    m_nWaitHead = 0;
    auto retired = [&](const SEsTrack* t) {
        return std::any_of(m_retired.begin(), m_retired.end(), [&](const auto& r) { return r.get() == t; });
    };
    std::vector<SEsTrack*>& keeping = m_keeping;  // the streams whose splitters keep their storage
    keeping.clear();
    for (const SWaiting& w : m_waiting)
        if (w.pTrack && std::find(keeping.begin(), keeping.end(), w.pTrack) == keeping.end() && !retired(w.pTrack) &&
            w.pTrack->nKeptStorage < kMaxKeptStorage)
            keeping.push_back(w.pTrack);
    auto keeps = [&](const SEsTrack* t) { return std::find(keeping.begin(), keeping.end(), t) != keeping.end(); };
    size_t total = 0;
    for (const SWaiting& w : m_waiting)
        if (!keeps(w.pTrack)) total += w.rec.nEsLen;
    std::swap(m_copies, m_oldCopies);  // the records of the last input expire now
    m_copies.resize(total);            // reserved once: the pointers below stay put
    size_t at = 0;
    for (SWaiting& w : m_waiting) {
        if (keeps(w.pTrack)) continue;
        w.pTrack = nullptr;  // the frame is ours from now on (the track may go with m_retired)
        if (w.rec.nEsLen == 0) continue;
        std::memcpy(m_copies.data() + at, w.rec.pEsData, w.rec.nEsLen);
        w.rec.pEsData = m_copies.data() + at;
        if (!m_nVendor) w.rec.pFrameData = w.rec.pEsData;
        at += w.rec.nEsLen;
    }
    m_retired.clear();
    for (SEsTrack* t : m_tracks) {
        if (keeps(t)) {
            ++t->nKeptStorage;
            continue;
        }
        t->nKeptStorage = 0;
        t->pSplitter->Release();
    }
    m_pCb = &cb;
    m_nError = 0;
    m_held.Release(m_nEmittedEnd);
}

uint64_t CContainerOutput::AddPacket(const uint8_t* p, size_t n)
{
    // Packets that no record claims (streams without a parser, padding) are kept only up to
    // a bound: beyond it they are given up, and the next record's stream data starts later.
    if (m_held.End() - m_nEmittedEnd > kMaxHeldBytes) {
        HandOutWaiting(true);
        GiveUpHeld();
    }
    m_held.Append(p, n, m_nEmittedEnd);
    return m_held.End();
}

void CContainerOutput::Retire(std::unique_ptr<SEsTrack> track)
{
    if (!track) return;
    track->pSplitter->Flush(*track);
    m_retired.push_back(std::move(track));
}

void SEsTrack::OnEsFrame(const EsSplitFrame& f)
{
    pOut->Emit(*this, f);
}

uint64_t CContainerOutput::FirstHeldCarrier(const SEsTrack* except) const
{
    uint64_t first = IPayloadSplitter::kNoCarrier;
    for (const SEsTrack* t : m_tracks)
        if (t != except) first = std::min(first, t->pSplitter->HeldCarrier());
    return first;
}

void CContainerOutput::Emit(SEsTrack& track, const EsSplitFrame& f)
{
    if (m_nError || !m_pCb) return;
    SFrameRecord rec;
    ClearFrame(rec);
    rec.nFrameType = track.nFrameType;
    rec.nEncodeType = track.pSplitter->EncodeType();
    rec.nStreamType = m_nStreamType;
    rec.pEsData = f.pData;
    rec.nEsLen = static_cast<uint32_t>(f.nLen);
    if (m_nVendor) {
        rec.nVendor = m_nVendor;  // frame data: the stream data, given when it goes out
    } else {
        rec.pFrameData = f.pData;
        rec.nFrameLen = static_cast<uint32_t>(f.nLen);
    }
    if (f.bHasPts) {
        track.bHaveTs = true;
        track.nLastTs = PtsToMs(f.nPts);
    } else if (track.bHaveTs && track.nFrameType == ZSP_FRAME_VIDEO && f.info.nFrameRate) {
        track.nLastTs += 1000 / f.info.nFrameRate;  // a frame without PTS follows the one before
    }
    rec.nTimeStamp = track.nLastTs;
    if (track.nFrameType == ZSP_FRAME_VIDEO) {
        SetVideoFields(rec, f.info);
        rec.nScan = f.info.bInterlaced ? 2 : 0;
    } else {
        rec.nSampleRate = f.nSampleRate;
        rec.nChannels = static_cast<uint16_t>(f.nChannels);
    }
    rec.nFrameState = f.bDamaged ? kStateDataLost : ZSP_STATE_GOOD;
    // The splitter goes on with this stream's next frame only after this call, and that frame
    // ends no earlier than this one: the other streams decide whether this record may go now.
    if (m_nWaitHead == m_waiting.size() && f.nLastCarrier <= FirstHeldCarrier(&track)) {
        HandOut(rec, f.nLastCarrier);
        return;
    }
    auto at = std::upper_bound(m_waiting.begin() + static_cast<std::ptrdiff_t>(m_nWaitHead), m_waiting.end(),
                               f.nLastCarrier, [](uint64_t c, const SWaiting& w) { return c < w.nCarrier; });
    m_waiting.insert(at, SWaiting{rec, f.nLastCarrier, &track});
}

void CContainerOutput::HandOutWaiting(bool all)
{
    while (m_nWaitHead < m_waiting.size() && !m_nError && m_pCb) {
        SWaiting& w = m_waiting[m_nWaitHead];
        if (!all && w.nCarrier > FirstHeldCarrier(nullptr)) return;
        HandOut(w.rec, w.nCarrier);
        ++m_nWaitHead;
    }
    if (m_nWaitHead == m_waiting.size()) {
        m_waiting.clear();
        m_nWaitHead = 0;
    }
}

void CContainerOutput::GiveUpHeld()
{
    DeliverLast();  // its stream data end where the given-up bytes begin
    m_nGivenUp += m_held.End() - m_nEmittedEnd;
    m_nEmittedEnd = m_held.End();
}

void CContainerOutput::FinishAll()
{
    HandOutWaiting(true);
    if (m_bHaveLast && !m_nError) {
        m_nEmittedEnd = m_held.End();
        DeliverLast();
    }
    GiveUpHeld();
    m_bFlushing = false;
}

void CContainerOutput::DeliverLast()
{
    if (!m_bHaveLast) return;
    m_bHaveLast = false;
    Deliver(m_last, m_nLastFrom, m_nEmittedEnd);
}

void CContainerOutput::HandOut(SFrameRecord& rec, uint64_t carrier)
{
    const uint64_t from = m_nEmittedEnd;
    const uint64_t to = std::max(from, std::min(carrier, m_held.End()));
    if (m_bFlushing) {
        DeliverLast();
        m_last = rec;
        m_nLastFrom = from;
        m_bHaveLast = true;
        m_nEmittedEnd = to;
        return;
    }
    m_nEmittedEnd = to;
    Deliver(rec, from, to);
}

void CContainerOutput::Deliver(SFrameRecord& rec, uint64_t from, uint64_t to)
{
    if (m_nError || !m_pCb) return;
    rec.pStreamData = m_held.At(from);
    rec.nStreamLen = static_cast<uint32_t>(to - from);
    if (m_nVendor) {
        rec.pFrameData = rec.pStreamData;
        rec.nFrameLen = rec.nStreamLen;
        if (from == 0) rec.nHeaderLen = m_nVendorHeader;
    }
    m_nError = m_pCb->OnFrame(rec);
}

}  // namespace Zentro::StreamParser
