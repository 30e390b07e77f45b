// MPEG-2 transport stream parser: PAT, PMT, PES reassembly per PID.
//
// Records follow the program stream's rules (one per video access unit and per audio frame,
// held back until the next begins, PTS in ms, the stream data rule of ContainerOutput.h).
// A continuity counter gap on a PID marks the frame that lost the data with frame state
// kStateDataLost (20); the frame is still handed out. A repeated counter is a duplicate packet
// and its payload is skipped. PAT and PMT sections are applied only when their section syntax
// indicator and current/next flag are set and their CRC-32 holds; others are counted
// ("sections_rejected") and the tables already in force stay.
//
// Packets are 188 bytes, or 192 when each carries a 4-byte arrival stamp before its sync byte
// (M2TS), or 204 when 16 bytes of parity follow each; the size is decided from the first run of
// packets and the stamps and parity stay in the records' stream data. One program is handed out:
// the one numbered by the parameter "ts_program", or with 0 (the default) the first the PAT
// lists. The packets of other programs stay in the stream data and give no records. A frame that
// the end of the input cuts (a last packet cut short inside it, a PES of stated length that did
// not end) goes out with frame state kStateDataLost.
//
// The layers below are units of their own: TsPacket (packets, adaptation field, continuity),
// TsSection (table sections, PAT and PMT) and TsPes (PES assembly); this class ties them to the
// PIDs of the program and hands the elementary stream data to the splitters.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/ByteReader.h"
#include "core/StreamParseBase.h"
#include "formats/ContainerOutput.h"
#include "formats/TsPacket.h"
#include "formats/TsPes.h"
#include "formats/TsSection.h"

namespace Zentro::StreamParser {

class CTSStream final : public CStreamParseBase {
public:
    CTSStream() : m_out(ZSP_STREAM_MPEG2_TS) {}

    uint32_t StreamType() const override { return ZSP_STREAM_MPEG2_TS; }
    int Parse(CInputBuffer& in, IFrameCallBack& cb) override;
    int Flush(CInputBuffer& in, IFrameCallBack& cb) override;
    bool SetParam(const char* szName, int64_t nValue) override;
    bool GetParam(const char* szName, int64_t* pValue) const override;

    // Recognition: 100 when four packets in a row (188, 192 or 204 bytes apart) carry the sync byte,
    // the first within the first packet's length (kProbeNeedMore while fewer bytes than that
    // have arrived); else kProbeBehindJunk for eight in a row further on, else kProbeNo.
    static int Probe(const uint8_t* p, size_t n);

protected:
    size_t FindSync(const uint8_t* p, size_t n) const override;
    size_t SyncLength() const override { return 1; }
    SCandidate Examine(const uint8_t* p, size_t n, bool bFinal, IFrameCallBack& cb) override;
    // Bytes between packets are held with them and join the next record's stream data.
    void StepPast(const uint8_t* p, size_t n) override;
    uint64_t BytesSkipped() const override { return CStreamParseBase::BytesSkipped() + m_out.BytesGivenUp(); }

private:
    enum class EKind { kNone, kPat, kPmt, kPes };
    struct SPid {
        EKind eKind = EKind::kNone;
        Ts::CContinuity continuity;
        Ts::CSectionAssembler sections;  // PAT, PMT
        std::unique_ptr<SEsTrack> pTrack;
        uint32_t nEncode = 0;
        Ts::CPesAssembler pes;
        bool bDetect = false;  // private data the map names no codec for: told by its first payload
    };
    // What the PES layer of one PID hands on, to its track.
    struct SPesSink;

    // A packet the end of the input cut short (n < Ts::kPacketSize): the frame it continues lost data.
    void TakeCutPacket(const uint8_t* p, size_t n);
    SPid* FindPid(uint16_t pidNo)
    {
        return m_pLastPid && m_nLastPid == pidNo ? m_pLastPid : LookUpPid(pidNo);  // runs of one PID are common
    }
    SPid* LookUpPid(uint16_t pidNo);
    // The PAT names the program's map at pmtPid: a map that moved stops being read at the old PID.
    void UseProgramMap(uint16_t program, uint16_t pmtPid);
    // p: the Ts::kPacketSize bytes of one packet.
    void TakePacket(const uint8_t* p, uint64_t carrier);
    void TakeSection(EKind kind, CByteReader section);
    void TakePat(const Ts::SSection& pat);
    void TakePmt(const Ts::SSection& pmt);
    void AddStream(uint16_t pid, uint32_t streamType, CByteReader desc);
    // The PID's stream from now on is of encode type enc (0: none the library cuts).
    void MakeTrack(SPid& pid, uint32_t enc);

    CContainerOutput m_out;
    std::map<uint16_t, SPid> m_pids;  // nodes stay put: m_pLastPid may point at one
    SPid* m_pLastPid = nullptr;
    uint16_t m_nLastPid = 0;
    uint64_t m_nSectionsRejected = 0;
    size_t m_nPacketStride = 0;  // one of Ts::kPacketStrides once decided
    int64_t m_nWantProgram = 0;  // "ts_program": 0 = the first of the PAT
    uint16_t m_nProgram = 0;     // the program handed out (0 until the PAT names it)
    uint16_t m_nPmtPid = 0;      // its map's PID (0 until the PAT names it)
};

}  // namespace Zentro::StreamParser
