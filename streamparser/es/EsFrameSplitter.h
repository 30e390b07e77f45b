// Cuts a video elementary stream into frames (access units) on start codes: each frame is handed
// out as soon as the first bytes of the unit that begins the next one are in (its header and,
// for a picture, the first bits of the picture header), and the last one when the input ends.
#pragma once

#include "FrameLedger.h"
#include "PayloadSplitter.h"
#include "RetainedBuffer.h"

namespace Zentro::StreamParser {

class CEsFrameSplitter : public IPayloadSplitter {
public:
    // A frame longer than maxFrame is handed out in parts, each marked damaged.
    CEsFrameSplitter(std::unique_ptr<CEsUnitParser> parser, size_t maxFrame);

    uint32_t EncodeType() const override { return m_pParser->EncodeType(); }
    void Release() override { m_buf.Release(m_nFrameStart); }
    void BeginGroup(bool hasPts, uint64_t pts) override;
    void MarkLoss(bool bInPrevious) override
    {
        m_ledger.AddLoss(bInPrevious && m_buf.End() > m_nFrameStart ? m_buf.End() - 1 : m_buf.End());
    }
    void Append(const uint8_t* data, size_t size, uint64_t carrier, IEsFrameSink& sink) override;
    void Flush(IEsFrameSink& sink) override;
    uint64_t HeldCarrier() const override
    {
        return m_buf.End() > m_nFrameStart ? m_ledger.CarrierOf(m_nFrameStart + 1) : kNoCarrier;
    }
    // Frames follow each other without a gap from the first one on: only the bytes before it
    // are left out.
    uint64_t BytesLeftOut() const override { return m_bSeenUnit ? m_nLeading : m_nFrameStart; }

private:
    static constexpr uint64_t kNone = UINT64_MAX;

    uint8_t ByteAt(uint64_t at) const { return *m_buf.At(at); }
    // Finds the start codes at and after the scan position. The bytes from newFrom on were just
    // appended, and firstNew is the first prefix wholly inside them (End() when none).
    void Scan(uint64_t newFrom, uint64_t firstNew, IEsFrameSink& sink);
    // Shows the parser the head of the current unit, the bytes up to `end`; `complete` when
    // the unit ends there. Hands out the frame before it once the parser tells it begins one.
    void BeginUnit(uint64_t end, bool complete, IEsFrameSink& sink);
    // Shows the parser the current unit (begun already) up to `end`.
    void ReadUnit(uint64_t end);
    // The current unit ends at `end`: the parser sees all of it that it has not yet seen.
    void FinishUnit(uint64_t end, IEsFrameSink& sink);
    void Emit(uint64_t end, const EsFrameInfo& info, bool forced, IEsFrameSink& sink);
    void OpenFrame(uint64_t start, uint64_t unitStart);

    std::unique_ptr<CEsUnitParser> m_pParser;
    size_t m_nMaxFrame;
    CRetainedBuffer m_buf;
    // Stream offsets of the splitter's bytes:
    uint64_t m_nFrameStart = 0;     // first byte of the frame being collected
    uint64_t m_nScanPos = 0;        // next place a start code may begin
    uint64_t m_nUnitStart = kNone;  // 00 00 01 of the unit being read
    bool m_bUnitBegun = false;      // the parser told whether the unit begins a frame
    bool m_bUnitRead = false;       // the parser read the unit's headers
    bool m_bSeenUnit = false;       // bytes before the first start code are no frame's
    uint64_t m_nLeading = 0;        // where the first frame began
    bool m_bFrameHasPts = false;
    uint64_t m_nFramePts = 0;
    CFrameLedger m_ledger;
};

}  // namespace Zentro::StreamParser
