// The PES layer of transport streams: the PES packets of one PID gathered from its packets'
// payloads, the header read once it is whole (it may span packets), the elementary stream data
// handed on as they come.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ByteReader.h"
#include "core/Reject.h"
#include "formats/PesHeader.h"

namespace Zentro::StreamParser::Ts {

// Gathers the PES packets of one PID. The sink takes what comes out:
//   bool Begin(const PesHeader&, const uint8_t* payload, size_t n)  a PES begins with n bytes of
//        its payload (false: the PID's data are not wanted, the PES is not followed)
//   void Data(const uint8_t* p, size_t n)  more of its payload
//   void End()                             a PES of stated length is whole
//   void Rejected()                        a header that cannot be read: the PES is not followed
// A PES without stated length (video) ends where the next begins, which is the sink's to see.
class CPesAssembler {
public:
    template <class Sink>
    void Take(const uint8_t* p, size_t n, bool bUnitStart, Sink& sink);

    // A PES is being followed.
    bool InPes() const { return m_bInPes; }
    // ... and its stated length has not all come.
    bool Unfinished() const { return m_bInPes && m_nLeft > 0; }
    // Nothing is followed until the next PES begins.
    void Reset() { m_bInPes = m_bHeaderPending = false; }

private:
    // A PES begins or its header is still being gathered. Out of line: the common packet, one
    // inside a PES, takes only the short way through Take.
    template <class Sink>
    [[gnu::noinline]] void TakeHeader(const uint8_t* p, size_t n, bool bUnitStart, Sink& sink);
    template <class Sink>
    void Start(Sink& sink);
    template <class Sink>
    void Count(size_t n, Sink& sink);

    std::vector<uint8_t> m_header;  // the PES's first bytes until its header is whole
    bool m_bHeaderPending = false;
    bool m_bInPes = false;
    uint64_t m_nLeft = 0;  // payload bytes the PES still states to come; 0 = unbounded or ended
};

// prefix (6), flags (2), header data length (1), at most 255 bytes of optional fields
constexpr size_t kPesFixedHeader = 9;
constexpr size_t kMaxPesHeader = kPesFixedHeader + 255;
constexpr size_t kPesMarkerAt = kPesPrefixSize;  // '10' then the scrambling and other flags
constexpr size_t kPesDataLengthAt = kPesPrefixSize + 2;
constexpr uint8_t kPesMpeg2MarkerMask = 0xC0, kPesMpeg2Marker = 0x80;

template <class Sink>
void CPesAssembler::Take(const uint8_t* p, size_t n, bool bUnitStart, Sink& sink)
{
    if (bUnitStart || m_bHeaderPending) return TakeHeader(p, n, bUnitStart, sink);
    if (!m_bInPes) return;
    sink.Data(p, n);
    Count(n, sink);
}

template <class Sink>
void CPesAssembler::TakeHeader(const uint8_t* p, size_t n, bool bUnitStart, Sink& sink)
{
    if (bUnitStart) {
        m_bInPes = false;
        m_header.assign(p, p + n);
        m_bHeaderPending = true;
    } else {
        // A header is whole within kMaxPesHeader bytes, so this gathers less than that and one
        // packet's payload.
        m_header.insert(m_header.end(), p, p + n);
    }
    // A header not yet whole waits for the next packet of the PID: the 9 bytes of an MPEG-2
    // header, then its optional fields.
    const CByteReader header(m_header.data(), m_header.size());
    uint8_t marker, dataLen;
    if (!header.PeekU8(kPesMarkerAt, marker) || !header.PeekU8(kPesDataLengthAt, dataLen)) return;
    if ((marker & kPesMpeg2MarkerMask) == kPesMpeg2Marker && !header.Has(kPesFixedHeader + size_t{dataLen})) return;
    m_bHeaderPending = false;
    Start(sink);
}

template <class Sink>
void CPesAssembler::Start(Sink& sink)
{
    const uint8_t* p = m_header.data();
    const size_t n = m_header.size();
    PesHeader h;
    if (!ParsePesHeader(p, n, h)) {
        sink.Rejected();
        return;
    }
    // The sink may Reset this assembler (a track made afresh) but leaves the header buffer alone.
    if (!sink.Begin(h, p + h.nHeaderLength, n - h.nHeaderLength)) return;
    m_bInPes = true;
    const size_t total = kPesPrefixSize + h.nPacketLength;
    m_nLeft = h.nPacketLength && total > h.nHeaderLength ? total - h.nHeaderLength : 0;
    Count(n - h.nHeaderLength, sink);
}

template <class Sink>
void CPesAssembler::Count(size_t n, Sink& sink)
{
    // A PES of stated length (sound) is whole with its last byte, not when the next one begins.
    if (m_nLeft == 0) return;
    m_nLeft -= std::min<uint64_t>(m_nLeft, n);
    if (m_nLeft == 0) sink.End();
}

}  // namespace Zentro::StreamParser::Ts
