// Player callbacks: translate the player's port to the stream's key under the port map mutex,
// release it, then serve the application's callback under its own map's mutex (never both at once).
#include "PlayerCallbacks.h"

#include "OverlayDraw.h"
#include "PDLLVortaExt.h"

void OnPlayerDecode(int32_t nPort, const char* pBuf, int32_t nSize, const LUMO_FRAME_INFO* pFrameInfo, void* pUser,
                    int32_t /*nReserved*/)
{
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    SeqKey key;
    if (pExt == nullptr || !pExt->KeyOfPort(static_cast<uint32_t>(nPort), key)) return;
    VORTA_FRAME_INFO info{};
    if (pFrameInfo != nullptr) {
        info = {pFrameInfo->nWidth, pFrameInfo->nHeight, pFrameInfo->nStamp, pFrameInfo->nType, pFrameInfo->nFrameRate};
    }
    nxo::DMutexGuard guard(pExt->m_mtxDecodeCB);
    auto it = pExt->m_mapDecodeCB.find(key);
    if (it == pExt->m_mapDecodeCB.end() || it->second.fn == nullptr) return;
    it->second.fn(key.nPDLLHandle, key.nSeq, reinterpret_cast<const uint8_t*>(pBuf), nSize, &info, it->second.pUser);
}

void OnPlayerDraw(int32_t nPort, HDC hDc, void* pUser)
{
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    SeqKey key;
    if (pExt == nullptr || !pExt->KeyOfPort(static_cast<uint32_t>(nPort), key)) return;
    {
        nxo::DMutexGuard guard(pExt->m_mtxDrawCB);
        auto it = pExt->m_mapDrawCB.find(key);
        if (it != pExt->m_mapDrawCB.end() && it->second.fn != nullptr) {
            it->second.fn(key.nPDLLHandle, key.nSeq, hDc, it->second.pUser);
        }
    }
    // Released first: the IVS step takes the play registry mutex, which is never taken inside a
    // callback map's mutex.
    DrawStreamOverlays(pExt, key, hDc);
}

void OnPlayerDemux(int32_t nPort, const char* pBuf, int32_t nSize, int32_t nValue1, int32_t nValue2, void* pUser)
{
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    SeqKey key;
    if (pExt == nullptr || !pExt->KeyOfPort(static_cast<uint32_t>(nPort), key)) return;
    nxo::DMutexGuard guard(pExt->m_mtxDemuxCB);
    if (pExt->m_cbDemux.fn != nullptr) {
        pExt->m_cbDemux.fn(key.nSeq, reinterpret_cast<const uint8_t*>(pBuf), nSize, nValue1, nValue2,
                           pExt->m_cbDemux.pUser);
    }
}

void OnPlayerIvs(const char* /*pBuf*/, int32_t /*nType*/, int32_t /*nLen*/, int32_t /*nCount*/, void* /*pUser*/,
                 int32_t /*nReserved*/)
{
    // IVS data feed the port's drawing state with the overlay family; until then they are not kept.
}
