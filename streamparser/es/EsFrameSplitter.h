// Cuts one codec's byte stream into frames. The stream arrives in pieces (PES payloads, input
// blocks); each frame is handed out as soon as the unit that begins the next one has been read,
// and the last one when the input ends. Frame bytes are copied once into a buffer of the
// splitter and stay valid until the next Release().
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "EsUnitParser.h"

namespace Zentro::StreamParser {

struct EsSplitFrame {
    const uint8_t* pData = nullptr;
    size_t nLen = 0;
    EsFrameInfo info;
    bool bHasPts = false;
    uint64_t nPts = 0;           // of the piece group (PES) in which the frame begins
    uint64_t nLastCarrier = 0;   // carrier of the piece that held the frame's last byte
    bool bDamaged = false;       // data were lost inside the frame, or it was cut at the size cap
};

class IEsFrameSink {
public:
    virtual void OnEsFrame(const EsSplitFrame& frame) = 0;

protected:
    ~IEsFrameSink() = default;
};

class CEsFrameSplitter {
public:
    // A frame longer than maxFrame is handed out in parts, each marked damaged.
    CEsFrameSplitter(std::unique_ptr<CEsUnitParser> parser, size_t maxFrame);

    uint32_t EncodeType() const { return m_pParser->EncodeType(); }

    // Frames handed out before this call may be freed: call it when the caller's records expire.
    void Release();

    // Starts a new piece group (a PES packet) at the next appended byte, with or without a PTS.
    void BeginGroup(bool hasPts, uint64_t pts);
    // Data were lost before the next appended byte.
    void MarkLoss();
    // Appends stream bytes carried by `carrier` (any number the caller uses to find the piece).
    void Append(const uint8_t* data, size_t size, uint64_t carrier, IEsFrameSink& sink);
    // The input ended: hands out the frame being collected.
    void Flush(IEsFrameSink& sink);

    // Bytes held for the frame being collected.
    size_t Pending() const { return m_buf.size() - m_nFrameStart; }

private:
    struct Group { uint64_t nStart; bool bHasPts; uint64_t nPts; bool bUsed; };
    struct Piece { uint64_t nEnd; uint64_t nCarrier; };

    void Scan(IEsFrameSink& sink);
    void PushUnit(size_t unitStart, size_t unitEnd, IEsFrameSink& sink);
    void Emit(size_t end, const EsFrameInfo& info, bool forced, IEsFrameSink& sink);
    void OpenFrame(size_t start, size_t unitStart);
    void Reserve(size_t extra);
    uint64_t Abs(size_t rel) const { return m_nBase + rel; }

    std::unique_ptr<CEsUnitParser> m_pParser;
    size_t m_nMaxFrame;
    std::vector<uint8_t> m_buf;
    std::vector<std::vector<uint8_t>> m_retired;  // buffers that frames handed out still point into
    uint64_t m_nBase = 0;             // stream offset of m_buf[0]
    size_t m_nFrameStart = 0;         // first byte of the frame being collected
    size_t m_nScanPos = 0;            // next place a start code may begin
    size_t m_nUnitStart = SIZE_MAX;   // 00 00 01 of the unit being read
    bool m_bUnitPushed = false;       // the unit's head went to the parser already
    bool m_bSeenUnit = false;         // bytes before the first start code are no frame's
    bool m_bFrameHasPts = false;
    uint64_t m_nFramePts = 0;
    std::deque<Group> m_groups;
    std::deque<Piece> m_pieces;
    std::vector<uint64_t> m_losses;   // stream offsets at which data went missing
};

}  // namespace Zentro::StreamParser
