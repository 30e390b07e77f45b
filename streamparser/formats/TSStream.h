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
// (M2TS, as Blu-ray and camcorders write it); the size is decided from the first run of packets
// and the stamps stay in the records' stream data. One program is handed out: the one numbered
// by the parameter "ts_program", or with 0 (the default) the first the PAT lists. The packets of
// other programs stay in the stream data and give no records. A frame that the end of the input
// cuts (a last packet cut short inside it, a PES of stated length that did not end) goes out
// with frame state kStateDataLost.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/ByteReader.h"
#include "core/StreamParseBase.h"
#include "formats/ContainerOutput.h"

namespace Zentro::StreamParser {

class CTSStream final : public CStreamParseBase {
public:
    static constexpr size_t kPacketSize = 188;
    // An M2TS packet: a 4-byte arrival stamp, then a transport stream packet.
    static constexpr size_t kStampedPacketSize = 192;

    CTSStream() : m_out(ZSP_STREAM_MPEG2_TS) {}

    uint32_t StreamType() const override { return ZSP_STREAM_MPEG2_TS; }
    int Parse(CInputBuffer& in, IFrameCallBack& cb) override;
    int Flush(CInputBuffer& in, IFrameCallBack& cb) override;
    bool SetParam(const char* szName, int64_t nValue) override;
    bool GetParam(const char* szName, int64_t* pValue) const override;

    // Recognition: 100 when four packets in a row (188 or 192 bytes apart) carry the sync byte,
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
        int nLastCc = -1;
        std::vector<uint8_t> section;  // table section being gathered (PAT, PMT)
        bool bSection = false;
        std::unique_ptr<SEsTrack> pTrack;
        uint32_t nEncode = 0;
        std::vector<uint8_t> pesHeader;  // a PES header cut by the packet's end
        bool bHeaderPending = false;
        bool bInPes = false;
        uint64_t nPesLeft = 0;  // payload bytes the PES still states to come; 0 = unbounded or ended
        bool bDetect = false;   // private data the map names no codec for: told by its first payload
    };

    // The packet size of the run of packets at p (188 or 192), 0 when neither holds; while the
    // window is too short to tell and more input may come, kNeedMore with the bytes it needs.
    SCandidate DecidePacketSize(const uint8_t* p, size_t n, bool bFinal);
    // A packet the end of the input cut short (n < kPacketSize): the frame it continues lost data.
    void TakeCutPacket(const uint8_t* p, size_t n);
    SPid* FindPid(uint16_t pidNo);
    // The PAT names the program's map at pmtPid: a map that moved stops being read at the old PID.
    void UseProgramMap(uint16_t program, uint16_t pmtPid);
    // p: the kPacketSize bytes of one packet.
    void TakePacket(const uint8_t* p, uint64_t carrier);
    void TakeSection(SPid& pid, CByteReader payload, bool pusi);
    void GatherSections(SPid& pid);
    void ParseSection(EKind kind, CByteReader section);
    void RejectSection();
    void TakePes(SPid& pid, const uint8_t* p, size_t n, bool pusi, uint64_t carrier);
    void StartPes(SPid& pid, const uint8_t* p, size_t n, uint64_t carrier);
    // n payload bytes of the PES were taken.
    void EndPesIfComplete(SPid& pid, size_t n);
    void AddStream(uint16_t pid, uint32_t streamType, CByteReader desc);
    // The PID's stream from now on is of encode type enc (0: none the library cuts).
    void MakeTrack(SPid& pid, uint32_t enc);

    CContainerOutput m_out;
    std::map<uint16_t, SPid> m_pids;  // nodes stay put: m_pLastPid may point at one
    SPid* m_pLastPid = nullptr;
    uint16_t m_nLastPid = 0;
    uint64_t m_nSectionsRejected = 0;
    size_t m_nPacketStride = 0;  // 188 or 192 once decided
    int64_t m_nWantProgram = 0;  // "ts_program": 0 = the first of the PAT
    uint16_t m_nProgram = 0;     // the program handed out (0 until the PAT names it)
    uint16_t m_nPmtPid = 0;      // its map's PID (0 until the PAT names it)
};

}  // namespace Zentro::StreamParser
