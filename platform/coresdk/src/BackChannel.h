// The operator's voice towards a camera's ONVIF audio back channel: talk frames (with or without
// the 8-byte header 00 00 01 F0, code, 2, 16-bit little-endian length) become RTP packets with the
// payload type and clock of the back channel's sendonly m= line.
// G.711 frames are cut into packets of at most 320 samples. An AAC talk frame is one raw AAC frame
// (no ADTS header) and goes out as one packet of its own: a 16-bit AU-headers-length of 16, one AU
// header (13 bits of size, 3 bits of index 0), the frame; the marker set, the timestamp advancing
// by 1024 a frame at the track's clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcore {

class BackChannelPacketizer {
public:
    // encoding "PCMA" or "PCMU" (8000 Hz, one sample a byte) or "MPEG4-GENERIC" (AAC).
    BackChannelPacketizer(int nPayloadType, int nClockRate, std::string strEncoding, uint32_t nSsrc, uint16_t nSeq);

    // The talk frame code this back channel carries (14 A-law, 10 u-law, 22 AAC).
    uint8_t TalkCode() const { return m_nTalkCode; }

    // RTP packets of one talk frame; false when the frame's header names another encoding, its
    // length disagrees with the frame, or an AAC frame passes the 8191 bytes its AU size holds
    // (nothing is sent then).
    bool Packetize(const uint8_t* pFrame, size_t nLen, std::vector<std::vector<uint8_t>>& out);

private:
    void Append(const uint8_t* pAuHeader, size_t nAuHeaderLen, const uint8_t* pPayload, size_t nLen, bool bMarker,
                std::vector<std::vector<uint8_t>>& out);

    int m_nPayloadType;
    std::string m_strEncoding;
    bool m_bAac;
    uint8_t m_nTalkCode;
    uint32_t m_nSsrc;
    uint16_t m_nSeq;
    uint32_t m_nTimestamp = 0;
    bool m_bFirst = true;
};

}  // namespace vcore
