#include "ContainerOutput.h"

#include <algorithm>

#include "formats/PesHeader.h"
#include "formats/VideoFields.h"

namespace Zentro::StreamParser {
namespace {

// Twice the largest frame: a frame and the packets of other streams interleaved with it.
constexpr uint64_t kMaxHeldBytes = 2 * uint64_t{ZSP_MAX_FRAME_BYTES};

}  // namespace

void CContainerOutput::Begin(IFrameCallBack& cb)
{
    m_retired.clear();
    m_pCb = &cb;
    m_nError = 0;
    m_held.Release(m_nEmittedEnd);
}

uint64_t CContainerOutput::AddPacket(const uint8_t* p, size_t n)
{
    // Packets that no record claims (streams without a parser, padding) are kept only up to
    // a bound: beyond it they are given up, and the next record's stream data starts later.
    if (m_held.End() - m_nEmittedEnd > kMaxHeldBytes) m_nEmittedEnd = m_held.End();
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

void CContainerOutput::Emit(SEsTrack& track, const EsSplitFrame& f)
{
    if (m_nError || !m_pCb) return;
    SFrameRecord rec;
    ClearFrame(rec);
    uint64_t from = m_nEmittedEnd;
    uint64_t to = std::max(from, std::min(f.nLastCarrier, m_held.End()));
    m_nEmittedEnd = to;

    rec.nFrameType = track.nFrameType;
    rec.nEncodeType = track.pSplitter->EncodeType();
    rec.nStreamType = m_nStreamType;
    rec.pStreamData = m_held.At(from);
    rec.nStreamLen = static_cast<uint32_t>(to - from);
    if (m_nVendor) {
        rec.pFrameData = rec.pStreamData;
        rec.nFrameLen = rec.nStreamLen;
        rec.nVendor = m_nVendor;
        if (from == 0) rec.nHeaderLen = m_nVendorHeader;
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
    m_nError = m_pCb->OnFrame(rec);
}

}  // namespace Zentro::StreamParser
