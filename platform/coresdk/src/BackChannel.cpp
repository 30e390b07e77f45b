#include "BackChannel.h"

#include <algorithm>

namespace vcore {

namespace {

// G.711 packets of at most 40 ms, as cameras expect them.
constexpr size_t kMaxPayload = 320;
constexpr size_t kTalkHeaderLen = 8;

}  // namespace

BackChannelPacketizer::BackChannelPacketizer(int nPayloadType, int nClockRate, std::string strEncoding, uint32_t nSsrc,
                                             uint16_t nSeq)
    : m_nPayloadType(nPayloadType), m_strEncoding(std::move(strEncoding)),
      m_nTalkCode(m_strEncoding == "PCMU" ? 10 : 14), m_nSsrc(nSsrc), m_nSeq(nSeq)
{
    (void)nClockRate;  // G.711 runs at 8000 Hz, one sample a byte: the timestamp advances by the bytes sent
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
    for (size_t off = 0; off < n; off += kMaxPayload) {
        const size_t len = std::min(kMaxPayload, n - off);
        std::vector<uint8_t> pkt(12 + len);
        pkt[0] = 0x80;
        pkt[1] = static_cast<uint8_t>((m_bFirst ? 0x80 : 0) | (m_nPayloadType & 0x7F));
        pkt[2] = static_cast<uint8_t>(m_nSeq >> 8);
        pkt[3] = static_cast<uint8_t>(m_nSeq);
        for (int i = 0; i < 4; ++i) {
            pkt[4 + i] = static_cast<uint8_t>(m_nTimestamp >> (24 - 8 * i));
            pkt[8 + i] = static_cast<uint8_t>(m_nSsrc >> (24 - 8 * i));
        }
        std::copy(payload + off, payload + off + len, pkt.begin() + 12);
        ++m_nSeq;
        m_nTimestamp += static_cast<uint32_t>(len);
        m_bFirst = false;
        out.push_back(std::move(pkt));
    }
    return !out.empty();
}

}  // namespace vcore
