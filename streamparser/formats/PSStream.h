// MPEG-2 program stream parser (also MPEG-1 system streams), with or without a program stream
// map, and program streams that begin with the 40-byte "IMKH" vendor header.
//
// One record per video access unit and per audio frame; a frame is held back until the next one
// of its stream begins, Flush hands out the last ones. Time stamp: the PTS in ms. Scan flag: 0,
// or 2 when the picture is not marked progressive. Without a stream map, ids 0xE0-0xEF are video
// and 0xC0-0xDF audio, the codec recognised from the first payload. Vendor-headed streams give
// vendor code 1 on every record and the program stream packs as frame data (the stream data
// rule of ContainerOutput.h applies to both), the first record beginning with the vendor header
// and carrying header length 40; "IMKH"/"4HKH" blocks met between packs stay in the frame data.
#pragma once

#include <array>
#include <memory>

#include "core/ByteReader.h"
#include "core/StreamParseBase.h"
#include "formats/ContainerOutput.h"

namespace Zentro::StreamParser {

class CPSStream final : public CStreamParseBase {
public:
    CPSStream() : m_out(ZSP_STREAM_MPEG2_PS) {}

    uint32_t StreamType() const override { return ZSP_STREAM_MPEG2_PS; }
    int Parse(CInputBuffer& in, IFrameCallBack& cb) override;
    int Flush(CInputBuffer& in, IFrameCallBack& cb) override;

    // Recognition: 100 for a pack header followed by another packet where its length says (or a
    // vendor header followed by one), 60 for a lone PES packet of a video or audio id; else
    // kProbeBehindJunk for a pack header further on followed by two packets where their lengths say.
    static int Probe(const uint8_t* p, size_t n);

protected:
    size_t FindSync(const uint8_t* p, size_t n) const override;
    size_t SyncLength() const override { return 4; }
    SCandidate Examine(const uint8_t* p, size_t n, bool bFinal, IFrameCallBack& cb) override;
    // Bytes between packets are held with them and join the next record's stream data.
    void StepPast(const uint8_t* p, size_t n) override;
    uint64_t BytesSkipped() const override { return CStreamParseBase::BytesSkipped() + m_out.BytesGivenUp(); }

private:
    // The start of the stream: Probe's answer but for packs further on.
    static int ProbeStart(const uint8_t* p, size_t n);
    SCandidate TakePes(const uint8_t* p, size_t len);
    void ReadStreamMap(CByteReader packet);
    SEsTrack* TrackFor(uint8_t id, const uint8_t* payload, size_t n);

    CContainerOutput m_out;
    bool m_bStarted = false;                 // a packet or vendor header was taken
    std::array<uint8_t, 256> m_mapEncode{};  // stream id -> encode type from the stream map
    bool m_bHaveMap = false;
    std::array<std::unique_ptr<SEsTrack>, 256> m_tracks;
    std::array<bool, 256> m_bIgnored{};  // ids seen that carry nothing we can cut
};

}  // namespace Zentro::StreamParser
