// The callbacks the media data path installs on every player. The extension object is the user
// data of all but the IVS callback, which gets the stream's record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>

#include <nxo/DMutex.h>

#include "core/CallbackSlot.h"
#include "LumoPlayer.h"
#include "core/PlayInfo.h"

void OnPlayerDecode(int32_t nPort, const char* pBuf, int32_t nSize, const LUMO_FRAME_INFO* pFrameInfo, void* pUser,
                    int32_t nReserved);
void OnPlayerDraw(int32_t nPort, HDC hDc, void* pUser);
void OnPlayerDemux(int32_t nPort, const char* pBuf, int32_t nSize, int32_t nValue1, int32_t nValue2, void* pUser);
void OnPlayerIvs(const char* pBuf, int32_t nType, int32_t nLen, int32_t nCount, void* pUser, int32_t nReserved);

// Stores {fn, pUser} as the stream's callback in one of the per-stream callback maps (the stream
// need not exist yet; a null fn removes it). Returns once no call of the replaced callback runs
// any more, unless called from inside a callback (CCallbackSlot). 0, or -1 when out of memory.
template <class Fn>
int32_t SetStreamCallback(nxo::DMutex& mtx, std::map<SeqKey, std::shared_ptr<CCallbackSlot<Fn>>>& map,
                          const SeqKey& key, Fn fn, void* pUser)
{
    std::shared_ptr<CCallbackSlot<Fn>> slot;
    try {
        nxo::DMutexGuard guard(mtx);
        auto& entry = map[key];
        if (!entry) entry = std::make_shared<CCallbackSlot<Fn>>();
        slot = entry;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    slot->Set(fn, pUser);
    return 0;
}
