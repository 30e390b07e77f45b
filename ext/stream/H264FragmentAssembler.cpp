/*
 * Collects H.264 parameter sets and FU-A fragments into one buffer, putting start codes back,
 * until a last fragment completes the frame. The fill count behind the data carries the state from
 * packet to packet, including the mark for a frame being dropped. A complete frame is classified
 * and described in place, without a copy, so the next packet may overwrite it.
 */
#include "stream/H264FragmentAssembler.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <new>

#include "core/ExtLog.h"
#include "ZStreamParser.h"

namespace {

// Fill count meaning "the frame being collected was too large: skip it up to its last fragment".
constexpr uint32_t kDropping = 0xFFFFFFFF;
constexpr uint8_t kStartCode[3] = {0x00, 0x00, 0x01};

uint32_t FillCount(const uint8_t* pBuf)
{
    uint32_t n;
    std::memcpy(&n, pBuf + kFragBufData, sizeof n);
    return n;
}

void SetFillCount(uint8_t* pBuf, uint32_t n)
{
    std::memcpy(pBuf + kFragBufData, &n, sizeof n);
}

// Appends the pieces of one packet; on overflow the whole frame is dropped. False when dropping.
bool Append(uint8_t* pBuf, const uint8_t* a, uint32_t na, const uint8_t* b, uint32_t nb)
{
    uint32_t fill = FillCount(pBuf);
    if (fill == kDropping) return false;
    // Summed in 64 bits: in 32, a fill of 0x20 plus a length of 0xFFFFFFF0 would wrap to 0x10 and
    // pass. A frame of exactly kFragBufData bytes still fits.
    if (static_cast<uint64_t>(fill) + na + nb > kFragBufData) {
        OBJ_LOG("ReassembleH264Fragment", kLogFailure, "[VORTA_EXT]H.264 frame exceeds %u bytes, dropped",
                static_cast<unsigned>(kFragBufData));
        SetFillCount(pBuf, kDropping);
        return false;
    }
    std::memcpy(pBuf + fill, a, na);
    // Middle and last fragments pass a null b, which memcpy must not be given even for zero bytes.
    if (nb != 0) std::memcpy(pBuf + fill + na, b, nb);
    SetFillCount(pBuf, fill + na + nb);
    return true;
}

// A new frame begins with its parameter sets or its first fragment: a dropped frame ends there.
void BeginFrame(uint8_t* pBuf)
{
    // A normal count is left alone: parameter sets and the first fragment each come through here,
    // and clearing would lose the sets collected before.
    if (FillCount(pBuf) == kDropping) SetFillCount(pBuf, 0);
}

}  // namespace

bool CH264FragmentAssembler::Reassemble(const uint8_t* pPacket, uint32_t nLen, ZSP_FRAME* pFrame)
{
    if (pPacket == nullptr || nLen == 0 || pFrame == nullptr) return false;
    if (m_pBuf == nullptr) {
        m_pBuf.reset(new (std::nothrow) uint8_t[kFragBufData + sizeof(uint32_t)]);
        if (m_pBuf == nullptr) return false;
        SetFillCount(m_pBuf.get(), 0);
    }
    uint8_t* pBuf = m_pBuf.get();
    uint32_t nFrameLen = 0;
    switch (pPacket[0]) {
        // The low five bits are the NAL unit type: 0x27 and 0x67 give 7 (SPS), 0x28 and 0x68 give
        // 8 (PPS).
        case 0x27:
        case 0x28:
        case 0x67:
        case 0x68:  // parameter set
            BeginFrame(pBuf);
            Append(pBuf, kStartCode, 3, pPacket, nLen);
            return false;
        case 0x3C:
        case 0x7C: {  // fragmentation unit
            if (nLen < 2) return false;
            const uint8_t fu = pPacket[1];
            const uint8_t* pRest = pPacket + 2;
            const uint32_t nRest = nLen - 2;
            if (fu == 0x85 || fu == 0x81) {
                BeginFrame(pBuf);
                // Rebuilds the NAL header that fragmentation split over two bytes: 7C 85 becomes
                // 00 00 01 65, and 7C 81 becomes 00 00 01 61.
                const uint8_t head[4] = {0x00, 0x00, 0x01, static_cast<uint8_t>(fu == 0x85 ? 0x65 : 0x61)};
                Append(pBuf, head, 4, pRest, nRest);
                return false;
            }
            if (fu != 0x45 && fu != 0x41) {
                Append(pBuf, pRest, nRest, nullptr, 0);
                return false;
            }
            // Sets of 20 and 4 bytes, a first fragment of 1400 and a last of 502 give 23 + 7 +
            // 1402 + 500 = 1932. The count is read before its reset, which leaves the frame's
            // bytes in place and also ends a drop.
            const bool bComplete = Append(pBuf, pRest, nRest, nullptr, 0);
            nFrameLen = bComplete ? FillCount(pBuf) : 0;
            SetFillCount(pBuf, 0);
            if (!bComplete) return false;
            break;
        }
        default: return false;
    }
    if (m_pClassifier == nullptr) {
        m_pClassifier.reset(H264PL_Create());
        if (m_pClassifier == nullptr) return false;
    }
    H264PL_FRAME_INFO analysed{};
    if (H264PL_Analyse(m_pClassifier.get(), pBuf, nFrameLen, &analysed) < 0) return false;
    std::memset(pFrame, 0, sizeof *pFrame);
    pFrame->nFrameType = ZSP_FRAME_VIDEO;
    pFrame->nFrameSubType = static_cast<uint32_t>(analysed.nFrameKind);
    pFrame->nEncodeType = ZSP_ENC_H264;
    pFrame->nStreamType = 4;  // reassembled frames name H.264 as both their codec and their packaging
    pFrame->pFrameData = pBuf;
    // The classifier's length counts only within the collected bytes: of 1932, 1900 is taken, but
    // 0 or 2000 gives 1932.
    pFrame->nFrameLen = analysed.nLength != 0 && analysed.nLength <= nFrameLen ? analysed.nLength : nFrameLen;
    pFrame->pStreamData = pBuf;
    pFrame->nStreamLen = pFrame->nFrameLen;
    pFrame->nSequence = m_nFrameNo++;
    pFrame->nFrameRate = 25;
    if (analysed.nFrameKind == H264PL_KIND_KEY) {
        pFrame->nWidth = analysed.nWidth;
        pFrame->nHeight = analysed.nHeight;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    pFrame->nTime[0] = static_cast<uint32_t>(local.tm_year + 1900);
    pFrame->nTime[1] = static_cast<uint32_t>(local.tm_mon + 1);
    pFrame->nTime[2] = static_cast<uint32_t>(local.tm_mday);
    pFrame->nTime[3] = static_cast<uint32_t>(local.tm_hour);
    pFrame->nTime[4] = static_cast<uint32_t>(local.tm_min);
    pFrame->nTime[5] = static_cast<uint32_t>(local.tm_sec);
    // Whole seconds, so frames completed within the same second share a time stamp.
    pFrame->nTimeStamp = static_cast<uint32_t>(now);
    return true;
}

void CH264FragmentAssembler::ClassifierRelease::operator()(void* pInst) const
{
    H264PL_Destroy(pInst);
}
