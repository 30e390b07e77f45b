// VORTA_CloseTasksByDLLHandle: everything the extension object holds for one core SDK handle goes,
// registry by registry, each under its own mutex. Live and playback streams are not closed in the
// core SDK (their records are released); downloads and talks are.
#include <iterator>
#include <vector>

#include "core/ExtLog.h"
#include "core/ExtVocabulary.h"
#include "core/PDLLVortaExt.h"
#include "Vorta_Core.h"

namespace {

constexpr int32_t kTalkCloseTimeoutMs = 10000;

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

}  // namespace

void CPDLLVortaExt::CloseHandleRecords(int32_t nPDLLHandle)
{
    // Play records: each released as its own stop releases it (player, parser, converter, IVS
    // state, media data timer, port, callbacks, flow record); taken one by one, no lock held.
    struct Stream {
        SeqKey key;
        bool bTalk;
        bool bLocal;
    };
    std::vector<Stream> found;
    {
        nxo::DMutexGuard guard(m_mtxSeqToPlayer);
        for (const auto& entry : m_mapSeqToPlayer) {
            if (entry.first.nPDLLHandle != nPDLLHandle) continue;
            found.push_back({entry.first, entry.second.nPlayMode == ToInt(PlayMode::kTalk), entry.second.bLocal != 0});
        }
    }
    for (const Stream& s : found) {
        if (s.bTalk) {
            CloseTalkPlayInfo(s.key.nPDLLHandle, s.key.nSeq);
        } else {
            StopPlay(s.key.nPDLLHandle, s.key.nSeq, s.bLocal);
        }
    }
    // Callbacks registered for streams of the handle that never had (or no longer have) a record.
    EraseHandle(m_mtxDrawCB, m_mapDrawCB, nPDLLHandle);
    EraseHandle(m_mtxDecodeCB, m_mapDecodeCB, nPDLLHandle);
    EraseHandle(m_mtxFileDataCB, m_mapFileDataCB, nPDLLHandle);
    EraseHandle(m_mtxRealPlayCamera, m_mapRealPlayCamera, nPDLLHandle);
    EraseHandle(m_mtxPlaybackCamera, m_mapPlaybackCamera, nPDLLHandle);
    EraseWhere(
        m_mtxPBCBInfo, m_mapPBCBInfo, [&](const auto& e) { return e.first == nPDLLHandle; },
        [&](auto& e) {
            DisarmTimer(e.second->nPosTimerId);
            DisarmTimer(e.second->nFlowTimerId);
        });
    // Downloads and record-by-camera streams are closed in the core SDK, their files finished.
    CloseAllDownloads(true, nPDLLHandle);
    CloseAllCameraRecords(true, nPDLLHandle);
    // Talks are closed in the core SDK too, after their entries are out.
    std::vector<SeqKey> talks;
    EraseWhere(
        m_mtxTalkCamera, m_mapTalkCamera, [&](const auto& e) { return e.first.nPDLLHandle == nPDLLHandle; },
        [&](auto& e) { talks.push_back(e.first); });
    for (const SeqKey& key : talks) VORTA_CloseTalkStreamBySeq(key.nPDLLHandle, key.nSeq, kTalkCloseTimeoutMs);
    EraseWhere(
        m_mtxPlaybackInfo, m_mapPlaybackInfo, [&](const auto& e) { return e.first.nPDLLHandle == nPDLLHandle; },
        [&](auto& e) {
            DisarmTimer(e.second->nFlowTimerId);
            DisarmTimer(e.second->nPosTimerId);
        });
    EraseWhere(
        m_mtxResumeSpeed, m_mapResumeSpeed, [&](const auto& e) { return e.second->nPDLLHandle == nPDLLHandle; },
        [&](auto& e) {
            uint32_t nTimerId = e.first;
            DisarmTimer(nTimerId);
        });
    // The OSD texts and the tours of the handle go as well: a tour left running would go on
    // opening streams for a handle the application has given up.
    EraseHandle(m_mtxOsd, m_mapOsd, nPDLLHandle);
    EraseWhere(
        m_mtxTask, m_mapTask, [&](const auto& e) { return e.second.nPDLLHandle == nPDLLHandle; },
        [&](auto& e) { DisarmTimer(e.second.nTimerId); });
}

extern "C" {

int32_t VORTA_CloseTasksByDLLHandle(int32_t nPDLLHandle)
{
    API_LOG("VORTA_CloseTasksByDLLHandle", kLogProgress, "[VORTA_EXT]VORTA_CloseTasksByDLLHandle handle = %d",
            nPDLLHandle);
    VortaDllExt.CloseHandleRecords(nPDLLHandle);
    return 0;
}

}  // extern "C"
