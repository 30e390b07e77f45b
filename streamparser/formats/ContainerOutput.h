// The record side of the container parsers (PS, TS): keeps a copy of the container bytes that
// records still refer to, and turns the frames of each elementary stream into frame records.
//
// Stream data rule: records partition the container bytes in order. Records go out in the order
// of the packets that hold their frames' last bytes; a record's stream data runs from the end of
// the previous record's stream data to the end of that packet (empty when an earlier record
// already reached past it), so a consumer that feeds the stream data of every record passes each
// container byte once and in order. A frame that ends in a later packet than the first held byte
// of another stream's frame still being collected waits until that frame is out.
//
// Every input byte is held, packets and the bytes the parser stepped past between them (junk, a
// damaged packet) alike, so the stream data joined are the input in order, corruption included.
// Only two things leave bytes out, and both are counted (BytesGivenUp): held bytes no record
// claims beyond kMaxHeldBytes, and at the end of the input the bytes after the last record when
// the flush hands out no record to take them. Otherwise the last record the flush hands out
// takes them (a trailing end code, tables, null packets, a cut last packet).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FrameCallBack.h"
#include "es/PayloadSplitter.h"
#include "es/RetainedBuffer.h"

namespace Zentro::StreamParser {

// Frame state of a record whose frame lost data in the container (a continuity counter gap in
// a transport stream, a frame cut at the frame size cap). The frame is still handed out.
constexpr uint32_t kStateDataLost = ZSP_STATE_DATA_LOST;

// Bytes of the vendor header that may begin a program stream.
constexpr size_t kVendorHeaderSize = 40;
// Vendor code of such streams.
constexpr uint16_t kVendorImkh = 1;

class CContainerOutput;

// One elementary stream of a container; it is known to the output while it exists.
struct SEsTrack final : IEsFrameSink {
    explicit SEsTrack(CContainerOutput& out);
    ~SEsTrack();
    SEsTrack(const SEsTrack&) = delete;
    SEsTrack& operator=(const SEsTrack&) = delete;

    CContainerOutput* pOut;
    uint32_t nFrameType = 0;  // ZSP_FRAME_VIDEO / ZSP_FRAME_AUDIO
    std::unique_ptr<IPayloadSplitter> pSplitter;
    bool bHaveTs = false;
    uint32_t nLastTs = 0;
    // Inputs in a row at whose start records of this stream were waiting and its splitter kept
    // its storage for them (see CContainerOutput::Begin).
    uint32_t nKeptStorage = 0;

    void OnEsFrame(const EsSplitFrame& f) override;
};

class CContainerOutput {
public:
    explicit CContainerOutput(uint32_t streamType) : m_nStreamType(streamType) {}

    // At the start of each input: records of the previous one have expired, and the splitters
    // may free the frames they handed out, except those of records still waiting.
    void Begin(IFrameCallBack& cb);
    // The input has ended: from now on the last record handed out waits for FinishAll, which
    // gives it the bytes held after it. A parser flushed before any input was parsed gets its
    // receiver here.
    void BeginFlush(IFrameCallBack& cb)
    {
        m_pCb = &cb;
        m_bFlushing = true;
    }
    // Keeps a copy of a container packet; returns its end offset (the carrier of its payload).
    uint64_t AddPacket(const uint8_t* p, size_t n);
    // Keeps bytes that are no packet (skipped while searching for the next one).
    void AddSkipped(const uint8_t* p, size_t n) { AddPacket(p, n); }
    // Keeps a copy of a run of packets; returns the offset of the first.
    uint64_t AddPackets(const uint8_t* p, size_t n) { return AddPacket(p, n) - n; }
    // Gives back the last n bytes added (packets found not to be whole after all).
    void DropLast(size_t n) { m_held.Truncate(m_held.End() - n); }
    // Vendor-headed stream: every record's frame data is its stream data, and the record that
    // starts at offset 0 carries the vendor header's length.
    void SetVendor(uint16_t vendor, uint16_t headerLen)
    {
        m_nVendor = vendor;
        m_nVendorHeader = headerLen;
    }
    bool Vendor() const { return m_nVendor != 0; }
    // The first receiver error (ZSP_ERR_NO_DATA) since Begin, or 0.
    int Error() const { return m_nError; }
    // What a parse that ended with `result` returns: its own error first, else the receiver's.
    int Result(int result) const { return result ? result : m_nError; }

    void Emit(SEsTrack& track, const EsSplitFrame& f);
    // After a splitter call: hands out the waiting records whose turn has come.
    void Settle()
    {
        if (m_nWaitHead < m_waiting.size()) HandOutWaiting(false);
    }
    // The input has ended and every stream was flushed: nothing is waited for any more, and the
    // bytes held after the last record go with the last record of the flush.
    void FinishAll();
    // Input bytes held once and then given up, in no record's stream data.
    uint64_t BytesGivenUp() const { return m_nGivenUp; }

    // A stream whose codec changed: its held frame goes out now, and the track (whose buffers
    // that record and earlier ones of this input point into) lives until the next input.
    void Retire(std::unique_ptr<SEsTrack> track);

private:
    friend struct SEsTrack;

    // A record that waits for a frame of another stream ending in an earlier packet.
    struct SWaiting {
        SFrameRecord rec;
        uint64_t nCarrier;
        SEsTrack* pTrack;  // whose splitter holds the elementary frame; null once it is copied
    };

    // The lowest carrier of a frame still being collected, leaving out `except`.
    uint64_t FirstHeldCarrier(const SEsTrack* except) const;
    // Gives the record its stream data (up to the packet `carrier` ends) and hands it out; while
    // flushing, the record waits as m_last until the next one or FinishAll.
    void HandOut(SFrameRecord& rec, uint64_t carrier);
    void HandOutWaiting(bool all);
    // Hands out a record with the stream data [from, to) of the held bytes.
    void Deliver(SFrameRecord& rec, uint64_t from, uint64_t to);
    void DeliverLast();
    // Bytes up to the end of what is held belong to no record.
    void GiveUpHeld();

    std::vector<SEsTrack*> m_tracks;
    // By carrier; the front is dropped by moving a head index, so that waiting allocates nothing
    // in steady state.
    std::vector<SWaiting> m_waiting;
    size_t m_nWaitHead = 0;
    // The elementary frames of records waiting across an input that had to be copied out of
    // their splitters; records of the previous input may point into the other one of the two.
    std::vector<uint8_t> m_copies, m_oldCopies;
    std::vector<std::unique_ptr<SEsTrack>> m_retired;
    std::vector<SEsTrack*> m_keeping;  // Begin's list, kept to allocate nothing in steady state
    uint32_t m_nStreamType;
    uint16_t m_nVendor = 0;
    uint16_t m_nVendorHeader = 0;
    IFrameCallBack* m_pCb = nullptr;
    CRetainedBuffer m_held;
    uint64_t m_nEmittedEnd = 0;  // end of the last record's stream data
    uint64_t m_nGivenUp = 0;
    bool m_bFlushing = false;
    bool m_bHaveLast = false;  // m_last waits (flushing only)
    SFrameRecord m_last;
    uint64_t m_nLastFrom = 0;
    int m_nError = 0;
};

}  // namespace Zentro::StreamParser
