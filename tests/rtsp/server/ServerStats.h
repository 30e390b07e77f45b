// What the test server counts while it runs, per mount: media opened and still open, and the packets
// its back channels received. Printed as one JSON line when a test asks for it on stdin.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace rtsptest {

class ServerStats {
public:
    void MediaOpened(const std::string& strMount);
    void MediaClosed(const std::string& strMount);
    // One RTP packet of nPayload bytes and payload type nType reached a back channel.
    void TalkPacket(const std::string& strMount, uint32_t nPayload, int nType);
    std::string Json() const;

private:
    struct Mount {
        uint64_t nOpened = 0;
        int64_t nOpen = 0;
        uint64_t nTalkPackets = 0;
        uint64_t nTalkBytes = 0;
        int nTalkType = -1;
    };
    mutable std::mutex m_mutex;
    std::map<std::string, Mount> m_mapMounts;
};

}  // namespace rtsptest
