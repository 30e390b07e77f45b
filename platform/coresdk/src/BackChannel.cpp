#include "BackChannel.h"

#include <algorithm>

namespace vcore {

namespace {

// G.711 packets of at most 40 ms, as cameras expect them.
constexpr size_t kMaxPayload = 320;
constexpr size_t kTalkHeaderLen = 8;
constexpr uint8_t kTalkCodeULaw = 10, kTalkCodeALaw = 14, kTalkCodeAac = 22;
// An AAC frame is 1024 samples; its size has 13 bits in the AU header.
constexpr uint32_t kAacFrameSamples = 1024;
constexpr size_t kAacMaxFrame = (1u << 13) - 1;

}  // namespace

BackChannelPacketizer::BackChannelPacketizer(int nPayloadType, int nClockRate, std::string strEncoding, uint32_t nSsrc,
                                             uint16_t nSeq)
    : m_nPayloadType(nPayloadType), m_strEncoding(std::move(strEncoding)), m_bAac(m_strEncoding == "MPEG4-GENERIC"),
      m_nTalkCode(m_bAac                    ? kTalkCodeAac
                  : m_strEncoding == "PCMU" ? kTalkCodeULaw
                                            : kTalkCodeALaw),
      m_nSsrc(nSsrc), m_nSeq(nSeq)
{
    // G.711 runs at 8000 Hz, one sample a byte: the timestamp advances by the bytes sent. An AAC
    // frame's 1024 samples are counted at the track's own clock, which is its sample rate.
    (void)nClockRate;
}

void BackChannelPacketizer::Append(const uint8_t* pAuHeader, size_t nAuHeaderLen, const uint8_t* pPayload, size_t nLen,
                                   bool bMarker, std::vector<std::vector<uint8_t>>& out)
{
    std::vector<uint8_t> pkt(12 + nAuHeaderLen + nLen);
    pkt[0] = 0x80;
    pkt[1] = static_cast<uint8_t>((bMarker ? 0x80 : 0) | (m_nPayloadType & 0x7F));
    pkt[2] = static_cast<uint8_t>(m_nSeq >> 8);
    pkt[3] = static_cast<uint8_t>(m_nSeq);
    for (int i = 0; i < 4; ++i) {
        pkt[4 + i] = static_cast<uint8_t>(m_nTimestamp >> (24 - 8 * i));
        pkt[8 + i] = static_cast<uint8_t>(m_nSsrc >> (24 - 8 * i));
    }
    std::copy(pAuHeader, pAuHeader + nAuHeaderLen, pkt.begin() + 12);
    std::copy(pPayload, pPayload + nLen, pkt.begin() + 12 + static_cast<std::ptrdiff_t>(nAuHeaderLen));
    ++m_nSeq;
    m_bFirst = false;
    out.push_back(std::move(pkt));
}

bool BackChannelPacketizer::Packetize(const uint8_t* pFrame, size_t nLen, std::vector<std::vector<uint8_t>>& out)
{
    out.clear();
    if (!pFrame || nLen == 0) return false;
    const uint8_t* payload = pFrame;
    size_t n = nLen;
    if (nLen >= kTalkHeaderLen && pFrame[0] == 0 && pFrame[1] == 0 && pFrame[2] == 1 && pFrame[3] == 0xF0) {
        const size_t declared = pFrame[6] | (static_cast<size_t>(pFrame[7]) << 8);
        if (pFrame[4] != m_nTalkCode || (declared & 0xFFFF) != ((nLen - kTalkHeaderLen) & 0xFFFF)) return false;
        payload += kTalkHeaderLen;
        n -= kTalkHeaderLen;
    }
    if (m_bAac) {
        if (n == 0 || n > kAacMaxFrame) return false;
        // AU-headers-length 16 bits, then the AU header: size << 3 | index 0.
        const uint8_t au[4] = {0x00, 0x10, static_cast<uint8_t>(n >> 5), static_cast<uint8_t>((n & 0x1F) << 3)};
        Append(au, sizeof au, payload, n, true, out);
        m_nTimestamp += kAacFrameSamples;
        return true;
    }
    for (size_t off = 0; off < n; off += kMaxPayload) {
        const size_t len = std::min(kMaxPayload, n - off);
        Append(nullptr, 0, payload + off, len, m_bFirst, out);
        m_nTimestamp += static_cast<uint32_t>(len);
    }
    return !out.empty();
}

}  // namespace vcore
