#include "core/PDLLVortaExt.h"

#include <new>
#include <utility>

#include "core/ExtLog.h"
#include "core/ExtVocabulary.h"
#include "LumoPlayer.h"
#include "Vorta_Core.h"
#include "VortaConverter.h"
#include "VortaIvs.h"

namespace {
constexpr uint32_t kFirstPort = 101;
constexpr uint32_t kLastPort = 500;
}  // namespace

void CMediaDataHandler::OnTimer(uint32_t nTimerId)
{
    try {
        m_pExt->OnMediaDataTimeout(nTimerId);
    } catch (const std::bad_alloc&) {
        // The timer thread goes on; this report is lost.
        OBJ_LOG("OnMediaDataTimeout", kLogFailure, "[VORTA_EXT]out of memory, timer %u not reported",
                static_cast<unsigned>(nTimerId));
    }
}

CPDLLVortaExt::CPDLLVortaExt(ExtServiceComposer compose)
{
    for (uint32_t port = kFirstPort; port <= kLastPort; ++port) m_lstFreePort.push_back(port);
    {
        nxo::DMutexGuard guard(m_mtxCallback);
        m_cbComplete = {};
    }
    m_timers.Open();
    m_pMediaDataHandler = new CMediaDataHandler(this);
    VIVS_Init();
    VCONV_Init();
    compose(*this, m_platform);
}

void CPDLLVortaExt::AddService(std::unique_ptr<CExtService> service)
{
    m_services.push_back(std::move(service));
}

RecordCounts CPDLLVortaExt::CountServiceRecords()
{
    RecordCounts counts;
    for (auto& service : m_services) service->AddRecordCounts(counts);
    return counts;
}

CPDLLVortaExt::~CPDLLVortaExt()
{
    OBJ_LOG("~CPDLLVortaExt", kLogProgress, "~CPDLLVortaExt(void) begin");
    VIVS_Shutdown();
    std::map<SeqKey, PlayInfo> records = TakeAllPlayInfo();
    OBJ_LOG("~CPDLLVortaExt", kLogProgress, "Clear m_mapSeqToPlayer begin");
    // Players are left alone here: VORTA_UnitExt has deleted them; the library may be unloading.
    m_playerLifetime.Drain();
    for (auto& entry : records) ReleasePlayInfo(entry.second);
    records.clear();
    OBJ_LOG("~CPDLLVortaExt", kLogProgress, "Clear m_mapSeqToPlayer end");
    ClearCallbackMaps();
    // The talk send callback and the encoder state go with the voice service below.
    ClearCompleteCallback();
    m_pMediaDataHandler.reset();
    // Each service releases what it holds, in teardown order, while the timer service is open.
    while (!m_services.empty()) m_services.erase(m_services.begin());
    VCONV_Cleanup();
    // The timer thread must not outlive the object whose handlers it calls.
    m_timers.Close();
    OBJ_LOG("~CPDLLVortaExt", kLogProgress, "~CPDLLVortaExt(void) end");
}

int CPDLLVortaExt::Initialize()
{
    m_timers.Open();
    return 0;
}

int CPDLLVortaExt::Uninitialize()
{
    OBJ_LOG("Uninitialize", kLogProgress, "CloseAllTasks Begin");
    std::map<SeqKey, PlayInfo> records = TakeAllPlayInfo();
    OBJ_LOG("Uninitialize", kLogProgress, "Clear m_mapSeqToPlayer Begin");
    for (auto& entry : records) {
        PlayInfo& info = entry.second;
        CLumoPlayer* pPlayer = std::exchange(info.pPlayer, nullptr);
        ReleasePlayInfo(info);
        // The port goes back to the pool once the player is gone, or streams torn down here would keep it.
        m_playerLifetime.Retire(pPlayer, info.nPort, entry.first);
    }
    records.clear();
    // Players whose stop was asked for from their own callbacks are gone too when this returns.
    m_playerLifetime.Drain();
    OBJ_LOG("Uninitialize", kLogProgress, "Clear m_mapSeqToPlayer end");
    ClearCallbackMaps();
    ClearCompleteCallback();
    for (auto& service : m_services) service->Uninitialize();
    // After the services: the downloads and recordings have finished their containers, the
    // converter library's clean-up finds none of theirs open.
    VCONV_Cleanup();
    m_timers.Close();
    OBJ_LOG("Uninitialize", kLogProgress, "CloseAllTasks END");
    return 0;
}

std::map<SeqKey, PlayInfo> CPDLLVortaExt::TakeAllPlayInfo()
{
    {
        nxo::DMutexGuard guard(m_mtxPortMap);
        m_mapPortToSeq.clear();
    }
    std::map<SeqKey, PlayInfo> records;
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    records.swap(m_mapSeqToPlayer);
    return records;
}

void CPDLLVortaExt::ClearCallbackMaps()
{
    {
        nxo::DMutexGuard guard(m_mtxDrawCB);
        m_mapDrawCB.clear();
    }
    {
        nxo::DMutexGuard guard(m_mtxDecodeCB);
        m_mapDecodeCB.clear();
    }
    {
        nxo::DMutexGuard guard(m_mtxFileDataCB);
        m_mapFileDataCB.clear();
    }
}

void CPDLLVortaExt::ClearCompleteCallback()
{
    nxo::DMutexGuard guard(m_mtxCallback);
    m_cbComplete = {};
}

void CPDLLVortaExt::ReleasePlayInfo(PlayInfo& info)
{
    // The parts in their order: the stream parser and fragment assembler, then the converter
    // recording (a stream stopped while it records: its file is finished, a loss of it logged),
    // the IVS port, the media data timer, the pool port and the talk hold.
    info.pStream.reset();
    info.pRecording.reset();
    info.ivs.Reset();
    info.timer.Reset();
    info.poolPort.Reset();
    info.pTalkHold.reset();
}

void CIvsBinding::Open(uint32_t nPort)
{
    if (m_nPort != kNoPort) VIVS_ReleasePort(m_nPort);
    m_nPort = nPort;
    VIVS_InitPort(nPort);
    for (int kind = VIVS_KIND_RULE; kind <= VIVS_KIND_ALARM; ++kind) VIVS_SetupKind(nPort, kind, 0xFFFFFFFF, 0, 0);
}

void CIvsBinding::Reset()
{
    const uint32_t nPort = std::exchange(m_nPort, kNoPort);
    if (nPort != kNoPort) VIVS_ReleasePort(nPort);
    m_bShown = false;
}

void CPortLease::Reset()
{
    const uint32_t nPort = Take();
    if (m_pPool != nullptr && nPort != kNoPort) m_pPool->FreePort(nPort);
}

void CPDLLVortaExt::RetireRecord(const SeqKey& key, PlayInfo& info, uint32_t nPlayerPort)
{
    CLumoPlayer* pPlayer = std::exchange(info.pPlayer, nullptr);
    ReleasePlayInfo(info);
    m_playerLifetime.Retire(pPlayer, nPlayerPort, key);
}

void CPDLLVortaExt::ReleasePort(uint32_t nPort, const SeqKey& key)
{
    if (nPort == kNoPort) return;
    {
        nxo::DMutexGuard guard(m_mtxPortMap);
        auto it = m_mapPortToSeq.find(nPort);
        if (it != m_mapPortToSeq.end() && it->second == key) m_mapPortToSeq.erase(it);
    }
    FreePort(nPort);
}

void CPDLLVortaExt::ReleasePortOfRetiredPlayer(uint32_t nPort, const SeqKey& key)
{
    VortaDllExt.ReleasePort(nPort, key);
}

void CPDLLVortaExt::EraseStreamCallbacks(const SeqKey& key)
{
    {
        nxo::DMutexGuard guard(m_mtxDrawCB);
        m_mapDrawCB.erase(key);
    }
    {
        nxo::DMutexGuard guard(m_mtxDecodeCB);
        m_mapDecodeCB.erase(key);
    }
    nxo::DMutexGuard guard(m_mtxFileDataCB);
    m_mapFileDataCB.erase(key);
}

uint32_t CPDLLVortaExt::AllocPort()
{
    nxo::DMutexGuard guard(m_mtxPortPool);
    if (m_lstFreePort.empty()) return kNoPort;
    uint32_t port = m_lstFreePort.front();
    m_lstFreePort.pop_front();
    m_setUsedPort.insert(port);
    return port;
}

bool CPDLLVortaExt::FreePort(uint32_t nPort)
{
    nxo::DMutexGuard guard(m_mtxPortPool);
    if (m_setUsedPort.erase(nPort) == 0) return false;
    m_lstFreePort.push_back(nPort);
    return true;
}

int CPDLLVortaExt::AddPlayInfo(const PlayRequest& req)
{
    const int32_t nSeq = req.nSeq;
    const uint8_t bPlayback = req.bPlayback ? 1 : 0;
    uint32_t port = AllocPort();
    if (port == kNoPort) return VORTA_EXT_E_NO_PORT;
    const SeqKey key{req.nPDLLHandle, nSeq};
    if (bPlayback && m_pPlaybackFlows != nullptr) m_pPlaybackFlows->AddFlow(key);
    PlayInfo info;
    uint32_t timerId = kNoTimer;
    PlayInfo old;
    bool bReplaced = false;
    try {
        info.nPort = port;
        info.hWnd = req.hWnd;
        info.nSpeed = 8;
        info.bWaitHeader = 1;
        info.bLocal = 0;
        info.bDecCallback = req.bDecCallback ? 1 : 0;
        info.bPlayback = bPlayback;
        info.nStartTime = req.nStartTime;
        info.nEndTime = req.nEndTime;
        info.nSeq = static_cast<uint32_t>(nSeq);
        info.nPlaybackMode = req.nPlaybackMode;
        info.strCameraId = req.szCameraId != nullptr ? req.szCameraId : "";
        info.nPlayMode = ToInt(bPlayback ? PlayMode::kPlayback : PlayMode::kRealtime);
        {
            // The port map entry first: once the record is there, the port must lead to it.
            nxo::DMutexGuard guard(m_mtxPortMap);
            m_mapPortToSeq[port] = key;
        }
        info.timer = CTimerLease(m_timers, CreateMediaDataTimer());
        timerId = info.timer.Id();
        nxo::DMutexGuard guard(m_mtxSeqToPlayer);
        auto it = m_mapSeqToPlayer.find(key);
        if (it != m_mapSeqToPlayer.end()) {
            old = std::move(it->second);
            // The old player's IVS callback carries this record's address, which now names the new record.
            if (old.ivs.Shown() && old.pPlayer != nullptr) old.pPlayer->setIVSCallBack(nullptr, nullptr);
            it->second = std::move(info);
            bReplaced = true;
        } else {
            m_mapSeqToPlayer.emplace(key, std::move(info));
        }
    } catch (const std::bad_alloc&) {
        // Nothing was stored (the record's timer goes with it): the stream is known only to the
        // core, as when no port is free.
        ReleasePort(port, key);
        return VORTA_EXT_E_NO_PORT;
    }
    if (bReplaced) {
        // A core SDK that hands out a seq again: what the old record owned must not leak.
        OBJ_LOG("AddPlayInfo", kLogFailure, "[VORTA_EXT]AddPlayInfo replaces the record of nSeq = %d", nSeq);
        CLumoPlayer* pOldPlayer = std::exchange(old.pPlayer, nullptr);
        ReleasePlayInfo(old);
        m_playerLifetime.Retire(pOldPlayer, old.nPort, key);
    }
    if (timerId != kNoTimer) StartTimer(timerId, m_IntervalTime.load());
    return 0;
}

int CPDLLVortaExt::StopPlay(int32_t nPDLLHandle, int32_t nSeq, bool bLocal)
{
    OBJ_LOG("StopPlay", kLogProgress, "StopPlay begin seq = %d, blocal = %s", nSeq, bLocal ? "true" : "false");
    const SeqKey key{nPDLLHandle, nSeq};
    PlayInfo info;
    {
        nxo::DMutexGuard guard(m_mtxSeqToPlayer);
        auto it = m_mapSeqToPlayer.find(key);
        if (it != m_mapSeqToPlayer.end()) {
            info = std::move(it->second);
            m_mapSeqToPlayer.erase(it);
            if (info.ivs.Shown() && info.pPlayer != nullptr) info.pPlayer->setIVSCallBack(nullptr, nullptr);
        }
    }
    EraseStreamCallbacks(key);
    if (m_pPlaybackFlows != nullptr) m_pPlaybackFlows->RemoveFlow(key);
    CLumoPlayer* pPlayer = std::exchange(info.pPlayer, nullptr);
    // The parser, reassembly area, converter, IVS state and timer go with the record, with or
    // without a player.
    ReleasePlayInfo(info);
    if (pPlayer != nullptr) {
        // From inside the player's own callback neither call waits for that callback.
        pPlayer->stop();
        if (bLocal) {
            pPlayer->closeFile();
        } else {
            pPlayer->closeStream();
        }
    }
    // The port is freed only after the player is gone, so a stream started meanwhile cannot get
    // this port while the old player may still call back with it.
    m_playerLifetime.Retire(pPlayer, info.nPort, key);
    if (pPlayer == nullptr) return VORTA_EXT_E_NO_STREAM;
    OBJ_LOG("StopPlay", kLogProgress, "StopPlay END");
    return 0;
}

int CPDLLVortaExt::UpdateDeviceType(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId)
{
    int32_t nDeviceType = 0;
    int ret = VORTA_GetDeviceInfoById(nPDLLHandle, szCameraId, &nDeviceType);
    if (ret != 0) return ret;
    nxo::DMutexGuard guard(m_mtxSeqToPlayer);
    auto it = m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == m_mapSeqToPlayer.end()) return VORTA_EXT_E_NO_STREAM;
    it->second.nDeviceType = static_cast<uint32_t>(nDeviceType);
    return 0;
}

bool CPDLLVortaExt::KeyOfPort(uint32_t nPort, SeqKey& key)
{
    nxo::DMutexGuard guard(m_mtxPortMap);
    auto it = m_mapPortToSeq.find(nPort);
    if (it == m_mapPortToSeq.end()) return false;
    key = it->second;
    return true;
}

uint32_t CPDLLVortaExt::CreateMediaDataTimer()
{
    return m_timers.Create(m_pMediaDataHandler.get());
}
