// Cuts an audio elementary stream into frames: MPEG audio (layers I-III), ADTS AAC, AC-3 and
// E-AC-3 by their frame (sync frame) headers, any other codec one frame per PES packet. A frame
// without a PTS of its own gets the previous frame's PTS plus that frame's duration.
#pragma once

#include "FrameLedger.h"
#include "PayloadSplitter.h"
#include "RetainedBuffer.h"

namespace Zentro::StreamParser {

struct AudioFrameHeader {
    size_t nLength = 0;
    uint32_t nSampleRate = 0;
    uint32_t nChannels = 0;
    uint32_t nSamples = 0;
};

// Reads an MPEG audio or ADTS header at p (n bytes readable). False when there is none.
bool ParseMpegAudioHeader(const uint8_t* p, size_t n, AudioFrameHeader& out);
bool ParseAdtsHeader(const uint8_t* p, size_t n, AudioFrameHeader& out);
// An AC-3 sync frame header (bsid up to 10), an E-AC-3 one (bsid 11-16).
bool ParseAc3Header(const uint8_t* p, size_t n, AudioFrameHeader& out);
bool ParseEac3Header(const uint8_t* p, size_t n, AudioFrameHeader& out);
// The 3-byte header that begins each LPCM frame of a program stream (rate and channels; the
// length is the frame's); false for a reserved rate or sample size.
bool ParseLpcmHeader(const uint8_t* p, size_t n, AudioFrameHeader& out);

class CAudioFrameSplitter : public IPayloadSplitter {
public:
    CAudioFrameSplitter(uint32_t encodeType, size_t maxFrame);

    uint32_t EncodeType() const override { return m_nEncodeType; }
    void Release() override { m_buf.Release(m_nFrameStart); }
    void BeginGroup(bool hasPts, uint64_t pts) override;
    void MarkLoss(bool bInPrevious) override
    {
        m_ledger.AddLoss(bInPrevious && m_buf.End() > m_nFrameStart ? m_buf.End() - 1 : m_buf.End());
    }
    void Append(const uint8_t* data, size_t size, uint64_t carrier, IEsFrameSink& sink) override;
    void EndGroup(IEsFrameSink& sink) override;
    void Flush(IEsFrameSink& sink) override;
    uint64_t HeldCarrier() const override
    {
        return m_buf.End() > m_nFrameStart ? m_ledger.CarrierOf(m_nFrameStart + 1) : kNoCarrier;
    }

private:
    bool Framed() const { return m_pfnHeader != nullptr; }
    void CutFrames(IEsFrameSink& sink);
    void Emit(uint64_t end, const AudioFrameHeader& hdr, IEsFrameSink& sink);

    uint32_t m_nEncodeType;
    size_t m_nMaxFrame;
    bool (*m_pfnHeader)(const uint8_t*, size_t, AudioFrameHeader&);
    uint8_t m_nSyncByte;  // the first byte of every frame header of the codec
    CRetainedBuffer m_buf;
    uint64_t m_nFrameStart = 0;
    CFrameLedger m_ledger;
    bool m_bGroupDue = false;  // unframed: the PES before the newest group is complete
    bool m_bHaveBasePts = false;
    uint64_t m_nBasePts = 0;           // the last PTS a PES stated
    uint64_t m_nSamplesSinceBase = 0;  // samples of the frames from that one on
    uint32_t m_nLastRate = 0;
};

}  // namespace Zentro::StreamParser
