// Player callbacks: translate the player's port to the stream's key under the port map mutex,
// release it, take the application's callback slot under its map's mutex, release that too, and
// call the application without any lock held: a callback that blocks stalls its own stream only.
#include "stream/PlayerCallbacks.h"

#include <memory>

#include "core/PDLLVortaExt.h"
#include "core/PlayerLifetime.h"

namespace {

// The slot of a stream in one of the per-stream callback maps, or null.
template <class Slot>
std::shared_ptr<Slot> SlotOf(nxo::DMutex& mtx, const std::map<SeqKey, std::shared_ptr<Slot>>& map, const SeqKey& key)
{
    nxo::DMutexGuard guard(mtx);
    auto it = map.find(key);
    return it != map.end() ? it->second : nullptr;
}

}  // namespace

void OnPlayerDecode(int32_t nPort, const char* pBuf, int32_t nSize, const LUMO_FRAME_INFO* pFrameInfo, void* pUser,
                    int32_t /*nReserved*/)
{
    CPlayerCallbackScope scope(static_cast<uint32_t>(nPort));
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    SeqKey key;
    if (pExt == nullptr || !pExt->KeyOfPort(static_cast<uint32_t>(nPort), key)) return;
    VORTA_FRAME_INFO info{};
    if (pFrameInfo != nullptr) {
        info = {pFrameInfo->nWidth, pFrameInfo->nHeight, pFrameInfo->nStamp, pFrameInfo->nType, pFrameInfo->nFrameRate};
    }
    auto slot = SlotOf(pExt->m_mtxDecodeCB, pExt->m_mapDecodeCB, key);
    if (slot) slot->Call(key.nPDLLHandle, key.nSeq, reinterpret_cast<const uint8_t*>(pBuf), nSize, &info);
}

void OnPlayerDraw(int32_t nPort, HDC hDc, void* pUser)
{
    CPlayerCallbackScope scope(static_cast<uint32_t>(nPort));
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    SeqKey key;
    if (pExt == nullptr || !pExt->KeyOfPort(static_cast<uint32_t>(nPort), key)) return;
    auto slot = SlotOf(pExt->m_mtxDrawCB, pExt->m_mapDrawCB, key);
    if (slot) slot->Call(key.nPDLLHandle, key.nSeq, hDc);
    // The IVS step takes the play registry mutex, which is never taken inside a callback map's mutex.
    pExt->StreamOverlay().DrawOverlays(key, hDc);
}

void OnPlayerDemux(int32_t nPort, const char* pBuf, int32_t nSize, int32_t nValue1, int32_t nValue2, void* pUser)
{
    CPlayerCallbackScope scope(static_cast<uint32_t>(nPort));
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    SeqKey key;
    if (pExt == nullptr || !pExt->KeyOfPort(static_cast<uint32_t>(nPort), key)) return;
    pExt->m_cbDemux.Call(key.nSeq, reinterpret_cast<const uint8_t*>(pBuf), nSize, nValue1, nValue2);
}

void OnPlayerIvs(const char* pBuf, int32_t nType, int32_t nLen, int32_t nCount, void* pUser, int32_t /*nReserved*/)
{
    VortaDllExt.StreamOverlay().OnIvsData(pBuf, nType, nLen, nCount, pUser);
}
