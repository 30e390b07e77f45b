/*
 * Feeds raw video bytes to a splitter and turns each access unit it reports into a record. Take
 * pushes the input in; the splitter calls back into OnEsFrame, which leaves the receiver's result
 * in m_nError for Take's loop to see. Parse calls Release before adding bytes, while Flush adds
 * the rest and then flushes the splitter, unless a callback failed.
 */
#include "RawEsStream.h"

#include "core/FormatRegistry.h"
#include "es/EsDetect.h"
#include "es/StartCode.h"
#include "formats/ContainerOutput.h"
#include "formats/VideoFields.h"

namespace Zentro::StreamParser {
namespace {

uint32_t EncodeFor(uint32_t streamType)
{
    switch (streamType) {
        case ZSP_STREAM_H264_ES: return kEncodeH264;
        case ZSP_STREAM_H265_ES: return kEncodeH265;
        default: return kEncodeMpeg4;
    }
}

constexpr uint32_t kDefaultFrameRate = 25;
// Bytes after which a probe stops waiting for a clearer picture.
constexpr size_t kProbeWindow = 64 * 1024;

}  // namespace

CRawEsStream::CRawEsStream(uint32_t streamType)
    : m_nStreamType(streamType), m_pSplitter(IPayloadSplitter::Create(EncodeFor(streamType), ZSP_MAX_FRAME_BYTES))
{}

int CRawEsStream::ProbeFor(uint32_t streamType, const uint8_t* p, size_t n)
{
    size_t first = FindStartCode(p, std::min<size_t>(n, 8));
    // A start code may begin at offsets 0 to 4; failing that, the answer is no once 8 bytes are
    // there.
    if (first > 4) return n < 8 ? kProbeNeedMore : kProbeNo;
    EsGuess g = DetectVideoEs(p, std::min(n, kProbeWindow));
    // Another codec's lead is final once its score reaches 40 or the window is full.
    if (g.nEncodeType != EncodeFor(streamType)) return n < kProbeWindow && g.nScore < 40 ? kProbeNeedMore : kProbeNo;
    if (g.nScore >= 40) return kProbeCertain - 10 + g.nScore / 10;  // 94..100
    return n < kProbeWindow ? kProbeNeedMore : 50;
}

int CRawEsStream::Take(CInputBuffer& in, IFrameCallBack& cb)
{
    m_pCb = &cb;
    m_nError = 0;
    while (in.Total() > 0 && !m_nError) {
        size_t n = in.Size();
        m_pSplitter->Append(in.Data(), n, 0, *this);
        // Consumed even if the callback failed inside Append, since the splitter was already given
        // these bytes.
        in.Consume(n);
    }
    return m_nError;
}

int CRawEsStream::Parse(CInputBuffer& in, IFrameCallBack& cb)
{
    m_pSplitter->Release();
    return Take(in, cb);
}

int CRawEsStream::Flush(CInputBuffer& in, IFrameCallBack& cb)
{
    if (!Take(in, cb)) m_pSplitter->Flush(*this);
    return m_nError;
}

void CRawEsStream::OnEsFrame(const EsSplitFrame& f)
{
    // Frames reported after a failed callback are dropped, so the first error is kept.
    if (m_nError || !m_pCb) return;
    SFrameRecord rec;
    ClearFrame(rec);
    rec.nFrameType = ZSP_FRAME_VIDEO;
    SetVideoFields(rec, f.info);
    rec.nEncodeType = m_pSplitter->EncodeType();
    rec.nStreamType = m_nStreamType;
    rec.pFrameData = rec.pStreamData = f.pData;
    rec.nFrameLen = rec.nStreamLen = static_cast<uint32_t>(f.nLen);
    uint32_t rate = f.info.nFrameRate ? f.info.nFrameRate : kDefaultFrameRate;
    // Taken from the frame count, so rounding does not add up: at 30 frames a second, frames 1, 2
    // and 3 get 33, 66 and 100 ms.
    rec.nTimeStamp = static_cast<uint32_t>(m_nFrames * 1000 / rate);
    rec.nScan = f.info.bInterlaced ? 2 : 0;
    rec.nFrameState = f.bDamaged ? kStateDataLost : ZSP_STATE_GOOD;
    ++m_nFrames;
    m_nError = m_pCb->OnFrame(rec);
}

}  // namespace Zentro::StreamParser
