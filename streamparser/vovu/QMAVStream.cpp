#include "QMAVStream.h"

#include "core/ByteReader.h"
#include "core/Crc32.h"
#include "core/FormatRegistry.h"

#include <cstring>

namespace Zentro::StreamParser {

namespace {

constexpr uint8_t kMagic[4] = {'V', 'O', 'V', 'U'};
constexpr uint8_t kTrailerMagic[4] = {'v', 'o', 'v', 'u'};

bool IsMagic(const uint8_t* p)
{
    return std::memcmp(p, kMagic, 4) == 0;
}
bool IsTrailerMagic(const uint8_t* p)
{
    return std::memcmp(p, kTrailerMagic, 4) == 0;
}

// Data kinds of 0xF1 frames by header byte 5.
constexpr uint32_t kDataSubtypes[14] = {15, 0, 0, 0, 0, 7, 0, 0, 13, 12, 10, 9, 12, 14};

// Sample rates of the audio field by its byte 3; any other value means 8000.
constexpr uint32_t kSampleRates[10] = {8000, 4000, 8000, 11025, 16000, 20000, 22050, 32000, 44100, 48000};

uint32_t EncodeTypeOfVideoCodec(uint8_t nCodec)
{
    switch (nCodec) {
        case 1: return ZSP_ENC_MPEG4;
        case 2: return ZSP_ENC_VIDEO2;
        case 5: return ZSP_ENC_JPEG;
        case 8: return ZSP_ENC_H264;
        case 11: return ZSP_ENC_VIDEO11;
        case 12: return ZSP_ENC_H265;
        default: return ZSP_ENC_UNKNOWN;
    }
}

uint32_t ScanFlagOfMode(uint8_t nMode)
{
    return nMode == 1 ? 1 : nMode == 2 ? 0 : 2;
}

void SetTypes(uint8_t nKind, uint8_t nSubKind, SFrameRecord& rec)
{
    switch (nKind) {
        case 0xFD:
            rec.nFrameType = ZSP_FRAME_VIDEO;
            rec.nFrameSubType = ZSP_VIDEO_I;
            break;
        case 0xFC:
            rec.nFrameType = ZSP_FRAME_VIDEO;
            rec.nFrameSubType = ZSP_VIDEO_P;
            break;
        case 0xFE:
            rec.nFrameType = ZSP_FRAME_VIDEO;
            rec.nFrameSubType = ZSP_VIDEO_B;
            break;
        case 0xFB:
            rec.nFrameType = ZSP_FRAME_VIDEO;
            rec.nFrameSubType = ZSP_VIDEO_OWN;
            break;
        case 0xF0: rec.nFrameType = ZSP_FRAME_AUDIO; break;
        case 0xF1:
            rec.nFrameType = ZSP_FRAME_DATA;
            rec.nFrameSubType = nSubKind < 14 ? kDataSubtypes[nSubKind] : 0;
            break;
        case 0x55:
            rec.nFrameType = ZSP_FRAME_DATA;
            rec.nFrameSubType = nSubKind == 0 ? 256 : nSubKind;
            break;
        default: rec.nFrameType = ZSP_FRAME_NONE; break;
    }
}

void DecodeDateTime(uint32_t v, SFrameRecord& rec)
{
    rec.nTime[0] = 2000 + (v >> 26);
    rec.nTime[1] = (v >> 22) & 0x0F;
    rec.nTime[2] = (v >> 17) & 0x1F;
    rec.nTime[3] = (v >> 12) & 0x1F;
    rec.nTime[4] = (v >> 6) & 0x3F;
    rec.nTime[5] = v & 0x3F;
    rec.nTime[6] = 0;
}

bool IsPredicted(const SFrameRecord& rec)
{
    return rec.nFrameType == ZSP_FRAME_VIDEO && (rec.nFrameSubType == ZSP_VIDEO_P || rec.nFrameSubType == ZSP_VIDEO_B);
}

}  // namespace

uint8_t VovuHeaderSum(const uint8_t* pHeader)
{
    uint8_t nSum = 0;
    for (size_t i = 0; i < 23; ++i) nSum = uint8_t(nSum + pHeader[i]);
    return nSum;
}

CQMAVStream::CQMAVStream(bool bEncrypted) : m_bEncrypted(bEncrypted) {}

int CQMAVStream::Parse(CInputBuffer& in, IFrameCallBack& cb)
{
    // Records of the previous input, the only users of the arena, are gone.
    m_arena.Reset();
    return RunSearchLoop(in, cb, false);
}

int CQMAVStream::SetKey(int nKind, const uint8_t* pKey, uint32_t nLen)
{
    return m_aes.SetKey(nKind, pKey, nLen);
}

size_t CQMAVStream::FindSync(const uint8_t* p, size_t n) const
{
    for (size_t i = 0; i + 4 <= n; ++i) {
        // 'V' and 'v' differ only in bit 5.
        if ((p[i] | 0x20) == 'v' && (IsMagic(p + i) || IsTrailerMagic(p + i))) return i;
    }
    return n;
}

void CQMAVStream::ReadExtensions(const uint8_t* pExt, size_t nExtLen, SFrameRecord& rec)
{
    CByteReader r(pExt, nExtLen);
    uint8_t nTag = 0;
    while (r.ReadU8(nTag)) {
        const uint8_t* f = r.Current() - 1;  // the field, tag at byte 0
        size_t nSize = 4;
        switch (nTag) {
            case 0x82:
            case 0x88:
            case 0x8A:
            case 0x91:
            case 0x92:
            case 0x93:
            case 0x95:
            case 0x9A:
            case 0x9B: nSize = 8; break;
            case 0x99:
                if (!r.Has(2)) return;
                nSize = 8 + size_t(f[1]) * f[2] * 16;
                break;
            case 0x9C:
            case 0xB0:
                if (!r.Has(3)) return;
                nSize = 4 + LoadU16LEUnchecked(f + 2);
                break;
            default: break;
        }
        // A field cut off by the end of the extension area is not read.
        if (!r.Skip(nSize - 1)) return;
        // From here the whole field [f, f + nSize) is proven inside the area.
        switch (nTag) {
            case 0x80:
                rec.nWidth = f[2] * 8u;
                rec.nHeight = f[3] * 8u;
                rec.nScan = ScanFlagOfMode(f[1]);
                break;
            case 0x81:
                rec.nVideoCodec = f[2];
                rec.nEncodeType = EncodeTypeOfVideoCodec(f[2]);
                rec.nFrameRate = f[3];
                break;
            case 0x82:
                rec.nWidth = LoadU16LEUnchecked(f + 4);
                rec.nHeight = LoadU16LEUnchecked(f + 6);
                rec.nScan = ScanFlagOfMode(f[1]);
                break;
            case 0x83:
                rec.nChannels = f[1];
                rec.nEncodeType = f[2] == 10 ? ZSP_ENC_AUDIO_145 : f[2];
                rec.nBitsPerSample = (f[2] == 7 || f[2] == 0x30) ? 8 : 16;
                rec.nSampleRate = f[3] < 10 ? kSampleRates[f[3]] : 8000;
                break;
            case 0x85: std::memcpy(rec.byExt85, f + 1, 3); break;
            case 0x88:
                rec.nCheckValue = LoadU32LEUnchecked(f + 1);
                rec.nCheckKind = f[7] + 1u;
                break;
            case 0x8A:
                rec.nVideoCodec = f[2];
                rec.nEncodeType = EncodeTypeOfVideoCodec(f[2]);
                rec.wExt8A[0] = LoadU16LEUnchecked(f + 4);
                rec.wExt8A[1] = LoadU16LEUnchecked(f + 6);
                break;
            case 0x91: std::memcpy(rec.byExt91, f, 8); break;
            case 0x92: std::memcpy(rec.byExt92, f, 8); break;
            case 0x9A: std::memcpy(rec.byExt9A, f, 8); break;
            case 0x9B: std::memcpy(rec.byExt9B, f, 8); break;
            case 0x93:
                std::memcpy(rec.byExt93, f + 1, 4);
                rec.byExt93Present = 1;
                break;
            case 0x95:
                rec.nExt95Count = f[1] + 1u;
                rec.nExt95Value = LoadU32LEUnchecked(f + 4);
                break;
            case 0x99:
                rec.pExt99 = f + 8;
                rec.nExt99Entries = uint32_t(f[1]) * f[2];
                break;
            case 0x9C:
                rec.pPriv9C = f + 4;
                rec.nPriv9CLen = uint32_t(nSize - 4);
                break;
            case 0xB0:
                rec.pPrivB0 = f + 4;
                rec.nPrivB0Len = uint32_t(nSize - 4);
                break;
            default: break;  // 0x84, 0x8B, 0x94, 0x96 and unknown tags carry nothing for the record
        }
    }
}

bool CQMAVStream::Fill(const uint8_t* p, size_t nFrameLen, size_t nPayload, SFrameRecord& rec)
{
    ClearFrame(rec);
    const size_t nExtLen = p[22];
    SetTypes(p[4], p[5], rec);
    rec.nDataKind = p[5];
    ReadExtensions(p + kHeaderSize, nExtLen, rec);
    // These codecs have no progressive marking of their own.
    if (rec.nEncodeType == ZSP_ENC_MPEG4 || rec.nEncodeType == ZSP_ENC_VIDEO2) rec.nScan = 2;
    rec.nStreamType = StreamType();
    rec.pStreamData = p;
    rec.nStreamLen = uint32_t(nFrameLen);
    rec.pFrameData = p + kHeaderSize + nExtLen;
    rec.nFrameLen = uint32_t(nPayload);
    rec.nSequence = LoadU32LEUnchecked(p + 8);
    rec.nTimeStamp = LoadU16LEUnchecked(p + 20);
    DecodeDateTime(LoadU32LEUnchecked(p + 16), rec);
    // Private blocks are the parser's own copies.
    for (auto [ppBlock, nLen] : {std::pair{&rec.pPriv9C, rec.nPriv9CLen}, std::pair{&rec.pPrivB0, rec.nPrivB0Len}}) {
        if (!*ppBlock) continue;
        uint8_t* pCopy = m_arena.Alloc(nLen);
        if (!pCopy && nLen > 0) return false;
        if (nLen > 0) std::memcpy(pCopy, *ppBlock, nLen);
        *ppBlock = pCopy;
    }
    return true;
}

void CQMAVStream::InheritOrRecordKeyProps(SFrameRecord& rec)
{
    if (rec.nFrameType != ZSP_FRAME_VIDEO) return;
    if (rec.nFrameSubType == ZSP_VIDEO_I) {
        m_keyProps = {rec.nEncodeType,
                      rec.nFrameRate,
                      rec.nWidth,
                      rec.nHeight,
                      rec.nScan,
                      rec.nVideoCodec,
                      {rec.wExt8A[0], rec.wExt8A[1]}};
    } else if (IsPredicted(rec)) {
        rec.nEncodeType = m_keyProps.nEncodeType;
        rec.nFrameRate = m_keyProps.nFrameRate;
        rec.nWidth = m_keyProps.nWidth;
        rec.nHeight = m_keyProps.nHeight;
        rec.nScan = m_keyProps.nScan;
        rec.nVideoCodec = m_keyProps.nVideoCodec;
        rec.wExt8A[0] = m_keyProps.wExt8A[0];
        rec.wExt8A[1] = m_keyProps.wExt8A[1];
    }
}

bool CQMAVStream::DecryptInto(const uint8_t* p, size_t nFrameLen, SFrameRecord& rec)
{
    if (!m_aes.HasKey()) {
        rec.nEncryptState = ZSP_ENCRYPT_NO_KEY;
        return true;
    }
    uint8_t* pCopy = m_arena.Alloc(nFrameLen);
    if (!pCopy) return false;
    const size_t nPayloadOff = size_t(rec.pFrameData - p);
    std::memcpy(pCopy, p, nPayloadOff);
    if (!m_aes.Decrypt(rec.pFrameData, pCopy + nPayloadOff, rec.nFrameLen)) {
        rec.nEncryptState = ZSP_ENCRYPT_NO_KEY;
        return true;
    }
    std::memcpy(pCopy + nPayloadOff + rec.nFrameLen, p + nFrameLen - kTrailerSize, kTrailerSize);
    if (rec.pExt99) rec.pExt99 = pCopy + (rec.pExt99 - p);
    rec.pStreamData = pCopy;
    rec.pFrameData = pCopy + nPayloadOff;
    rec.nEncryptState = ZSP_ENCRYPT_DECRYPTED;
    return true;
}

uint32_t CQMAVStream::CheckPayload(const SFrameRecord& rec, const uint8_t* pPayload, size_t nPayload)
{
    if (rec.nCheckKind == 0) return ZSP_STATE_GOOD;
    uint32_t nComputed = 0;
    switch (rec.nCheckKind - 1) {
        case 0: {
            size_t i = 0;
            for (; i + 4 <= nPayload; i += 4) nComputed += LoadU32LEUnchecked(pPayload + i);
            uint8_t tail[4] = {0, 0, 0, 0};
            if (i < nPayload) {
                std::memcpy(tail, pPayload + i, nPayload - i);
                nComputed += LoadU32LEUnchecked(tail);
            }
            break;
        }
        case 1: {
            uint8_t x = 0;
            for (size_t i = 0; i < nPayload; ++i) x ^= pPayload[i];
            nComputed = x;
            break;
        }
        case 2: nComputed = Crc32Ieee(pPayload, nPayload); break;
        default: nComputed = 0; break;  // unknown kinds pass only with a stored value of 0
    }
    return nComputed == rec.nCheckValue ? ZSP_STATE_GOOD : ZSP_STATE_PAYLOAD_CHECK;
}

uint32_t CQMAVStream::ApplyPicture(SFrameRecord& rec, const uint8_t* pPayload, size_t nPayload)
{
    // Sub-header: picture kind (4 bytes), picture length (u32), CRC-32 of the bytes after the
    // sub-header (u32); the picture bytes end with "vovu".
    constexpr size_t kSub = 12;
    if (nPayload < kSub + 4) return ZSP_STATE_PICTURE;
    const uint32_t nLen = LoadU32LEUnchecked(pPayload + 4);
    const uint32_t nCrc = LoadU32LEUnchecked(pPayload + 8);
    if (nLen != nPayload - kSub || !IsTrailerMagic(pPayload + nPayload - 4)) return ZSP_STATE_PICTURE;
    if (Crc32Ieee(pPayload + kSub, nPayload - kSub) != nCrc) return ZSP_STATE_PICTURE;
    if (std::memcmp(pPayload, "BMP ", 4) == 0)
        rec.nFrameSubType = ZSP_DATA_BMP;
    else if (std::memcmp(pPayload, "JPEG", 4) == 0)
        rec.nFrameSubType = ZSP_DATA_JPEG;
    else if (std::memcmp(pPayload, "TEXT", 4) == 0)
        rec.nFrameSubType = ZSP_DATA_TEXT;
    rec.pFrameData = pPayload + kSub;
    rec.nFrameLen = nLen;
    return ZSP_STATE_GOOD;
}

CStreamParseBase::SCandidate CQMAVStream::Examine(const uint8_t* p, size_t n, bool, IFrameCallBack& cb)
{
    if (IsTrailerMagic(p)) return {SCandidate::kSkip, 4, ZSP_STATE_TRAILER_SYNC};
    if (n < kHeaderSize) return {SCandidate::kNeedMore, uint32_t(kHeaderSize)};
    const uint32_t nFrameLen = LoadU32LEUnchecked(p + 12);
    const size_t nExtLen = p[22];
    if (nFrameLen < kHeaderSize + nExtLen + kTrailerSize || nFrameLen > ZSP_MAX_FRAME_BYTES)
        return {SCandidate::kReject, 4, ZSP_STATE_NO_TRAILER};
    // A corrupted header's length means nothing: reject it before waiting for that many bytes.
    if (VovuHeaderSum(p) != p[23]) return {SCandidate::kReject, 4, ZSP_STATE_HEADER_SUM};
    if (n < nFrameLen) return {SCandidate::kNeedMore, nFrameLen};

    SFrameRecord rec;
    if (!Fill(p, nFrameLen, nFrameLen - kHeaderSize - nExtLen - kTrailerSize, rec))
        return {SCandidate::kError, ZSP_ERR_NO_DATA};

    if (rec.nFrameType == ZSP_FRAME_VIDEO) {
        const uint32_t nSeq = rec.nSequence;
        if (m_lastVideoSeq && nSeq != *m_lastVideoSeq && nSeq != *m_lastVideoSeq + 1) {
            SFrameRecord lost;
            ClearFrame(lost);
            lost.nFrameType = rec.nFrameType;
            lost.nStreamType = StreamType();
            lost.nSequence = nSeq - 1;
            lost.nFrameState = ZSP_STATE_FRAMES_LOST;
            if (Emit(cb, lost) != ZSP_OK) return {SCandidate::kError, ZSP_ERR_NO_DATA};
        }
        m_lastVideoSeq = nSeq;
    }
    if (!IsTrailerMagic(p + nFrameLen - kTrailerSize)) return {SCandidate::kReject, 4, ZSP_STATE_NO_TRAILER};
    if (LoadU32LEUnchecked(p + nFrameLen - 4) != nFrameLen) return {SCandidate::kReject, 4, ZSP_STATE_LENGTH};
    if (m_bEncrypted && !DecryptInto(p, nFrameLen, rec)) return {SCandidate::kError, ZSP_ERR_NO_DATA};
    // A payload can only be checked in the clear; an undecrypted picture cannot be read either.
    if (!m_bEncrypted) {
        const uint32_t nState = CheckPayload(rec, rec.pFrameData, rec.nFrameLen);
        if (nState != ZSP_STATE_GOOD) return {SCandidate::kReject, nFrameLen, nState};
    }
    if (p[5] == 6 && rec.nEncryptState != ZSP_ENCRYPT_NO_KEY) {
        const uint32_t nState = ApplyPicture(rec, rec.pFrameData, rec.nFrameLen);
        if (nState != ZSP_STATE_GOOD) return {SCandidate::kReject, nFrameLen, nState};
    }
    InheritOrRecordKeyProps(rec);
    if (Emit(cb, rec) != ZSP_OK) return {SCandidate::kError, ZSP_ERR_NO_DATA};
    return {SCandidate::kFrame, nFrameLen};
}

int CQMAVStream::ReparseFrame(const uint8_t* p, size_t n, SFrameRecord& rec)
{
    if (n < kHeaderSize || !IsMagic(p) || kHeaderSize + size_t(p[22]) > n) return ZSP_ERR_REJECTED;
    // The frame is what the caller handed over, whatever its header says about its length; one
    // too short for a trailer has an empty payload.
    const size_t nPayload = n >= kHeaderSize + p[22] + kTrailerSize ? n - kHeaderSize - p[22] - kTrailerSize : 0;
    if (!Fill(p, n, nPayload, rec)) return ZSP_ERR_NO_DATA;
    if (p[5] == 6) ApplyPicture(rec, rec.pFrameData, rec.nFrameLen);
    InheritOrRecordKeyProps(rec);
    return ZSP_OK;
}

int CQMAVStream::Probe(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i + 4 <= n; ++i) {
        if (p[i] != 'V' || !IsMagic(p + i)) continue;
        const size_t nAvail = n - i;
        if (nAvail < kHeaderSize) return kProbeNeedMore;
        const uint8_t* h = p + i;
        const uint32_t nFrameLen = LoadU32LEUnchecked(h + 12);
        if (VovuHeaderSum(h) != h[23] || nFrameLen < kHeaderSize + h[22] + kTrailerSize ||
            nFrameLen > ZSP_MAX_FRAME_BYTES)
            continue;
        if (nAvail < nFrameLen) return 90;
        if (IsTrailerMagic(h + nFrameLen - kTrailerSize) && LoadU32LEUnchecked(h + nFrameLen - 4) == nFrameLen)
            return kProbeCertain;
    }
    return kProbeNo;
}

}  // namespace Zentro::StreamParser
