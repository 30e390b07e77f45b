// The parser of the platform's own VOVU frames.
//
// A frame: a 24-byte header ("VOVU", kind, sub-kind, sequence, frame length, packed date and
// time, millisecond time stamp, extension length, header check), extension fields, the payload,
// and an 8-byte trailer ("vovu", the frame length again). Numbers are little-endian.
#pragma once

#include "core/ByteArena.h"
#include "core/SPAes.h"
#include "core/StreamParseBase.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Zentro::StreamParser {

class CQMAVStream final : public CStreamParseBase {
public:
    static constexpr size_t kHeaderSize = 24;
    static constexpr size_t kTrailerSize = 8;

    // bEncrypted: the stream's payloads are encrypted (stream type 13).
    explicit CQMAVStream(bool bEncrypted);

    uint32_t StreamType() const override { return m_bEncrypted ? ZSP_STREAM_VOVU_ENCRYPTED : ZSP_STREAM_VOVU; }
    int Parse(CInputBuffer& in, IFrameCallBack& cb) override;
    int SetKey(int nKind, const uint8_t* pKey, uint32_t nLen) override;

    // Describes one whole frame that a caller hands over, without validating it. 0, or
    // ZSP_ERR_REJECTED when it is shorter than a header, does not start with "VOVU" or states
    // extensions beyond its end. Inherited key-frame properties apply as while parsing.
    int ReparseFrame(const uint8_t* p, size_t n, SFrameRecord& rec);

    // Recognition: 100 for a whole valid frame, 90 for a valid header whose frame has not fully
    // arrived, kProbeNeedMore for a magic without a whole header yet, else kProbeNo.
    static int Probe(const uint8_t* p, size_t n);

protected:
    size_t FindSync(const uint8_t* p, size_t n) const override;
    size_t SyncLength() const override { return 4; }
    SCandidate Examine(const uint8_t* p, size_t n, bool bFinal, IFrameCallBack& cb) override;

private:
    // Video properties that P and B frames take from the last key frame.
    struct SKeyProps {
        uint32_t nEncodeType = 0, nFrameRate = 0, nWidth = 0, nHeight = 0, nScan = 0, nVideoCodec = 0;
        uint16_t wExt8A[2] = {0, 0};
    };

    // Fills the record from the frame at p (nFrameLen bytes, header and extensions readable,
    // nPayload bytes of payload after them). False when memory for a private block copy is short.
    bool Fill(const uint8_t* p, size_t nFrameLen, size_t nPayload, SFrameRecord& rec);
    void ReadExtensions(const uint8_t* pExt, size_t nExtLen, SFrameRecord& rec);
    // Replaces the record's pointers by a decrypted copy of the frame. False when memory is short.
    bool DecryptInto(const uint8_t* p, size_t nFrameLen, SFrameRecord& rec);
    // Validation steps after the header check: 0 = good, else the ZSP_STATE_* code.
    static uint32_t CheckPayload(const SFrameRecord& rec, const uint8_t* pPayload, size_t nPayload);
    static uint32_t ApplyPicture(SFrameRecord& rec, const uint8_t* pPayload, size_t nPayload);
    void InheritOrRecordKeyProps(SFrameRecord& rec);

    const bool m_bEncrypted;
    std::optional<uint32_t> m_lastVideoSeq;
    SKeyProps m_keyProps;
    CSPAes m_aes;
    CByteArena m_arena;  // decrypted frames and private block copies of the current input
};

// Sum of bytes 0..22 of a header, as the header check byte holds it.
uint8_t VovuHeaderSum(const uint8_t* pHeader);

}  // namespace Zentro::StreamParser
