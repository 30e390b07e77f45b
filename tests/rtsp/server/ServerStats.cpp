/*
 * Counters are kept under one mutex in a map keyed by mount path, where the first event for a path
 * creates its entry. Json formats them all under the same lock, so its figures belong to one
 * moment.
 */
#include "ServerStats.h"

#include <cstdio>

namespace rtsptest {

void ServerStats::MediaOpened(const std::string& strMount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Mount& m = m_mapMounts[strMount];
    ++m.nOpened;
    ++m.nOpen;
}

void ServerStats::MediaClosed(const std::string& strMount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Needs an earlier MediaOpened for the same path: nOpen is signed and would go to -1 without
    // it.
    --m_mapMounts[strMount].nOpen;
}

void ServerStats::TalkPacket(const std::string& strMount, uint32_t nPayload, int nType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Mount& m = m_mapMounts[strMount];
    ++m.nTalkPackets;
    m.nTalkBytes += nPayload;
    m.nTalkType = nType;
}

std::string ServerStats::Json() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string s = "{\"mounts\":{";
    bool bFirst = true;
    for (const auto& [strMount, m] : m_mapMounts) {
        char sz[512];
        // Only the first entry goes without a leading comma, so two mounts give {...},{...}.
        snprintf(sz, sizeof sz,
                 "%s\"%s\":{\"opened\":%llu,\"open\":%lld,\"talkPackets\":%llu,\"talkBytes\":%llu,"
                 "\"talkPayloadType\":%d}",
                 bFirst ? "" : ",", strMount.c_str(), static_cast<unsigned long long>(m.nOpened),
                 static_cast<long long>(m.nOpen), static_cast<unsigned long long>(m.nTalkPackets),
                 static_cast<unsigned long long>(m.nTalkBytes), m.nTalkType);
        s += sz;
        bFirst = false;
    }
    return s + "}}";
}

}  // namespace rtsptest
