// Erasing the records of one core SDK handle from a registry, under the registry's own mutex.
#pragma once

#include <cstdint>

#include <nxo/DMutex.h>

// Erases the entries of map for which pick(entry) holds, under mtx; release(entry) runs first.
template <class Map, class Pick, class Release>
void EraseWhere(nxo::DMutex& mtx, Map& map, Pick pick, Release release)
{
    nxo::DMutexGuard guard(mtx);
    for (auto it = map.begin(); it != map.end();) {
        if (!pick(*it)) {
            ++it;
            continue;
        }
        release(*it);
        it = map.erase(it);
    }
}

// The entries of a map keyed by SeqKey that carry the handle, with nothing to release.
template <class Map>
void EraseHandle(nxo::DMutex& mtx, Map& map, int32_t nPDLLHandle)
{
    EraseWhere(
        mtx, map, [&](const auto& e) { return e.first.nPDLLHandle == nPDLLHandle; }, [](auto&) {});
}
