// The operator's voice towards a camera's ONVIF audio back channel: talk frames (with or without
// the 8-byte header 00 00 01 F0, code, 2, 16-bit little-endian length) become RTP packets with the
// payload type and clock of the back channel's sendonly m= line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcore {

class BackChannelPacketizer {
public:
    // encoding "PCMA" or "PCMU" (8000 Hz, one sample a byte).
    BackChannelPacketizer(int nPayloadType, int nClockRate, std::string strEncoding, uint32_t nSsrc, uint16_t nSeq);

    // The talk frame code this back channel carries (14 A-law, 10 u-law).
    uint8_t TalkCode() const { return m_nTalkCode; }

    // RTP packets of one talk frame; false when the frame's header names another encoding or its
    // length disagrees with the frame (nothing is sent then).
    bool Packetize(const uint8_t* pFrame, size_t nLen, std::vector<std::vector<uint8_t>>& out);

private:
    int m_nPayloadType;
    std::string m_strEncoding;
    uint8_t m_nTalkCode;
    uint32_t m_nSsrc;
    uint16_t m_nSeq;
    uint32_t m_nTimestamp = 0;
    bool m_bFirst = true;
};

}  // namespace vcore
