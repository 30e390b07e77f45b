// What the extension object still holds: the size of every registry (each read under its own mutex),
// the free ports and a stream's player. A test that ends with all streams stopped expects every size to be 0 and all
// 400 ports free.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/PDLLVortaExt.h"

namespace registry_probe {

template <typename Map>
size_t SizeOf(nxo::DMutex& mtx, const Map& map)
{
    nxo::DMutexGuard guard(mtx);
    return map.size();
}

// (registry name, number of records), in teardown order.
inline std::vector<std::pair<std::string, size_t>> Sizes()
{
    CPDLLVortaExt& x = VortaDllExt;
    std::vector<std::pair<std::string, size_t>> sizes = {
        {"used ports", SizeOf(x.m_mtxPortPool, x.m_setUsedPort)},
        {"m_mapSeqToPlayer", SizeOf(x.m_mtxSeqToPlayer, x.m_mapSeqToPlayer)},
        {"m_mapPortToSeq", SizeOf(x.m_mtxPortMap, x.m_mapPortToSeq)},
        {"m_mapDrawCB", SizeOf(x.m_mtxDrawCB, x.m_mapDrawCB)},
        {"m_mapDecodeCB", SizeOf(x.m_mtxDecodeCB, x.m_mapDecodeCB)},
        {"m_mapFileDataCB", SizeOf(x.m_mtxFileDataCB, x.m_mapFileDataCB)},
    };
    for (auto& count : x.CountServiceRecords()) sizes.push_back(std::move(count));
    return sizes;
}

inline size_t FreePorts()
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxPortPool);
    return VortaDllExt.m_lstFreePort.size();
}

// The player of the stream (h, seq); null while its first frame has not created one, or when there
// is no such stream.
inline CLumoPlayer* PlayerOf(int32_t h, int32_t seq)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{h, seq});
    return it != VortaDllExt.m_mapSeqToPlayer.end() ? it->second.pPlayer : nullptr;
}

// Every registry empty and the pool full; players handed to the reaper are waited for first, since
// they give their ports back only once deleted.
inline void ExpectNothingHeld(const char* where)
{
    VortaDllExt.m_playerLifetime.Drain();
    for (const auto& [name, n] : Sizes()) EXPECT_EQ(n, 0u) << name << " " << where;
    EXPECT_EQ(FreePorts(), 400u) << where;
}

}  // namespace registry_probe
