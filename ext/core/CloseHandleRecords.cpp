// Everything the extension object holds for one core SDK handle goes (VORTA_CloseTasksByDLLHandle),
// registry by registry, each under its own mutex, then service by service. Live and playback
// streams are not closed in the core SDK (their records are released); downloads and talks are, by
// their services (the voice service closes the talk records too).
#include <iterator>
#include <vector>

#include "core/ExtLog.h"
#include "core/ExtVocabulary.h"
#include "core/PDLLVortaExt.h"
#include "core/RegistryErase.h"
#include "Vorta_Core.h"

void CPDLLVortaExt::CloseHandleRecords(int32_t nPDLLHandle)
{
    // Play records: each released as its own stop releases it (player, parser, converter, IVS
    // state, media data timer, port, callbacks, flow record); taken one by one, no lock held.
    struct Stream {
        SeqKey key;
        bool bLocal;
    };
    std::vector<Stream> found;
    {
        nxo::DMutexGuard guard(m_mtxSeqToPlayer);
        for (const auto& entry : m_mapSeqToPlayer) {
            if (entry.first.nPDLLHandle != nPDLLHandle || entry.second.nPlayMode == ToInt(PlayMode::kTalk)) continue;
            found.push_back({entry.first, entry.second.bLocal != 0});
        }
    }
    for (const Stream& s : found) StopPlay(s.key.nPDLLHandle, s.key.nSeq, s.bLocal);
    // Callbacks registered for streams of the handle that never had (or no longer have) a record.
    EraseHandle(m_mtxDrawCB, m_mapDrawCB, nPDLLHandle);
    EraseHandle(m_mtxDecodeCB, m_mapDecodeCB, nPDLLHandle);
    EraseHandle(m_mtxFileDataCB, m_mapFileDataCB, nPDLLHandle);
    for (auto& service : m_services) service->CloseHandle(nPDLLHandle);
}
