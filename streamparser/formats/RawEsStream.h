// Raw video elementary streams (Annex-B H.264 and H.265, MPEG-4 visual): one record per access
// unit, held back until the next begins. Frame data and stream data are the same bytes, the
// access unit with its start codes; bytes before the first start code belong to no record.
// Time stamps count frames at the stream's VUI/VOL frame rate (25 when it states none).
#pragma once

#include <memory>

#include "core/StreamParseBase.h"
#include "es/PayloadSplitter.h"

namespace Zentro::StreamParser {

class CRawEsStream final : public CStreamParseBase, private IEsFrameSink {
public:
    explicit CRawEsStream(uint32_t streamType);

    uint32_t StreamType() const override { return m_nStreamType; }
    int Parse(CInputBuffer& in, IFrameCallBack& cb) override;
    int Flush(CInputBuffer& in, IFrameCallBack& cb) override;

    // Recognition: a stream that starts with a start code and whose first units are best read as
    // this codec; 100 once a parameter set of it parsed, kProbeNeedMore while too little came.
    template <uint32_t kStreamType>
    static int Probe(const uint8_t* p, size_t n);

protected:
    // The loop of the base is not used: every byte goes to the splitter as it comes.
    size_t FindSync(const uint8_t*, size_t n) const override { return n; }
    size_t SyncLength() const override { return 1; }
    SCandidate Examine(const uint8_t*, size_t, bool, IFrameCallBack&) override { return {SCandidate::kFrame, 1}; }
    uint64_t BytesSkipped() const override { return m_pSplitter->BytesLeftOut(); }

private:
    // Gives every unread byte to the splitter.
    int Take(CInputBuffer& in, IFrameCallBack& cb);
    void OnEsFrame(const EsSplitFrame& f) override;
    static int ProbeFor(uint32_t streamType, const uint8_t* p, size_t n);

    uint32_t m_nStreamType;
    std::unique_ptr<IPayloadSplitter> m_pSplitter;
    IFrameCallBack* m_pCb = nullptr;
    int m_nError = 0;
    uint64_t m_nFrames = 0;
};

template <uint32_t kStreamType>
int CRawEsStream::Probe(const uint8_t* p, size_t n)
{
    return ProbeFor(kStreamType, p, n);
}

}  // namespace Zentro::StreamParser
