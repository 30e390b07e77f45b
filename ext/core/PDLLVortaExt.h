// The process-wide extension object: registries, port pool, timer manager, stored callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <nxo/DEvent.h>
#include <nxo/DMutex.h>
#include <nxo/DRefObj.h>
#include <nxo/DTimerMgr.h>

#include "core/CallbackSlot.h"
#include "core/ExtPlatform.h"
#include "core/ExtService.h"
#include "core/PlaybackFlows.h"
#include "core/StreamOverlay.h"
#include "core/PlayInfo.h"
#include "core/PlayerLifetime.h"
#include "core/TalkStreams.h"
#include "core/TimerService.h"
#include "Vorta_Ext.h"

class CPDLLVortaExt;

// Watches every play stream: a firing means the stream had no frame for the disconnect interval.
class CMediaDataHandler : public nxo::DTimerHandler {
public:
    explicit CMediaDataHandler(CPDLLVortaExt* pExt) : m_pExt(pExt) {}
    void OnTimer(uint32_t nTimerId) override;

private:
    CPDLLVortaExt* m_pExt;
};

// Adds the family services to the root, in teardown order (the composition above the families).
using ExtServiceComposer = void (*)(CPDLLVortaExt& root, const ExtPlatform& platform);

class CPDLLVortaExt {
public:
    explicit CPDLLVortaExt(ExtServiceComposer compose);
    virtual ~CPDLLVortaExt();
    CPDLLVortaExt(const CPDLLVortaExt&) = delete;
    CPDLLVortaExt& operator=(const CPDLLVortaExt&) = delete;

    // ---- lifecycle and registries (core/PDLLVortaExt.cpp)
    int Initialize();
    // The play records, then each family service, then the timers.
    int Uninitialize();
    // Releases everything the object holds for one core SDK handle (VORTA_CloseTasksByDLLHandle).
    void CloseHandleRecords(int32_t nPDLLHandle);
    // A family service, appended to those shut down after it; the composition adds them all.
    void AddService(std::unique_ptr<CExtService> service);
    // The overlays the player callbacks draw; set by the composition, lives as long as the services.
    void SetStreamOverlay(CStreamOverlay* pOverlay) { m_pStreamOverlay = pOverlay; }
    CStreamOverlay& StreamOverlay() { return *m_pStreamOverlay; }
    // The flow supervision of remote playbacks; set by the composition, lives as long as the services.
    void SetPlaybackFlows(CPlaybackFlows* pFlows) { m_pPlaybackFlows = pFlows; }
    // The size of every registry of the services, in teardown order.
    RecordCounts CountServiceRecords();
    // A port from 101..500, or kNoPort when all 400 are in use. Freed ports are reused oldest first.
    uint32_t AllocPort();
    bool FreePort(uint32_t nPort);
    // Registers a stream: port, play record, media data timer, port map entry. 0 or 1016.
    int AddPlayInfo(const PlayRequest& req);
    // Removes a stream's record and releases everything it owned. 0, or 1017 when it had no player.
    // From inside one of the stream's own player callbacks the player is deleted (and its port
    // freed) just after that callback returns; from any other thread before StopPlay returns.
    int StopPlay(int32_t nPDLLHandle, int32_t nSeq, bool bLocal);
    // Stores the camera's device type from the core SDK in the record. 0, the core's result, or 1017.
    int UpdateDeviceType(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId);

    // ---- media data supervision (core/MediaDataSupervision.cpp)
    void OnMediaDataTimeout(uint32_t nTimerId);

    // ---- timers, all through m_timers; each call is a no-op (or kNoTimer) while it is closed.
    bool HasTimerMgr() { return m_timers.IsOpen(); }
    uint32_t CreateMediaDataTimer();
    void StartTimer(uint32_t nTimerId, uint32_t nIntervalMs) { m_timers.Start(nTimerId, nIntervalMs); }
    // Pause then start again with the disconnect interval: every frame proves the stream alive.
    void RearmTimer(uint32_t nTimerId) { m_timers.Restart(nTimerId, m_IntervalTime.load()); }
    // Pause and destroy; the id is set to kNoTimer.
    void DisarmTimer(uint32_t& nTimerId) { m_timers.Disarm(nTimerId); }

    // Port -> key for the player callbacks; false for a port no stream holds.
    bool KeyOfPort(uint32_t nPort, SeqKey& key);

    // A stopped timer of pHandler, or kNoTimer while no timer manager exists.
    uint32_t CreateTimerFor(nxo::DTimerHandler* pHandler) { return m_timers.Create(pHandler); }
    void PauseTimer(uint32_t nTimerId) { m_timers.Pause(nTimerId); }

    // ---- voice records in the stream registry (the voice service keeps them there)
    // Releases what a record taken out of the registry owned; its player goes through the player
    // lifetime code and nPlayerPort is freed after it (and its map entry, if it still names key).
    void RetireRecord(const SeqKey& key, PlayInfo& info, uint32_t nPlayerPort);
    // The voice family's part of the media pipeline (set by the composition; null in a root
    // without voice).
    void SetTalkStreams(ITalkStreams* pTalkStreams) { m_pTalkStreams = pTalkStreams; }
    ITalkStreams* TalkStreams() const { return m_pTalkStreams; }

    // ---- members, in the order the registries are torn down
    nxo::DMutex m_mtxPortPool;
    std::list<uint32_t> m_lstFreePort;
    std::set<uint32_t> m_setUsedPort;

    nxo::DMutex m_mtxSeqToPlayer;
    std::map<SeqKey, PlayInfo> m_mapSeqToPlayer;

    nxo::DMutex m_mtxPortMap;
    std::map<uint32_t, SeqKey> m_mapPortToSeq;

    // The player callbacks take a stream's slot under the map mutex and call it outside.
    nxo::DMutex m_mtxDrawCB;
    std::map<SeqKey, std::shared_ptr<CCallbackSlot<VORTA_DrawCallback>>> m_mapDrawCB;
    nxo::DMutex m_mtxDecodeCB;
    std::map<SeqKey, std::shared_ptr<CCallbackSlot<VORTA_DecodeCallback>>> m_mapDecodeCB;
    // Data callbacks of local file playback; filled by that family, emptied with each stream here.
    nxo::DMutex m_mtxFileDataCB;
    std::map<SeqKey, CallbackPair<VORTA_FileDataCallback>> m_mapFileDataCB;

    nxo::DMutex m_mtxCallback;  // the complete callback
    CallbackPair<VORTA_MediaDataCompleteCallback> m_cbComplete;

    // The only owner of the timer manager.
    CTimerService m_timers;

    nxo::DMutex m_mtxFirstFrameCB;
    CallbackPair<VORTA_MediaDataFirstFrameCallback> m_cbFirstFrame;
    nxo::DMutex m_mtxDisconnectCB;
    CallbackPair<VORTA_MediaDataDisconnectCallback> m_cbDisconnect;

    nxo::DRefPtr<CMediaDataHandler> m_pMediaDataHandler;
    std::atomic<uint32_t> m_IntervalTime{30000};

    CCallbackSlot<VORTA_DemuxCallback> m_cbDemux;

    // Declared after the port pool and port map: its reaper thread, which gives ports back, ends first.
    CPlayerLifetime m_playerLifetime{&CPDLLVortaExt::ReleasePortOfRetiredPlayer};

    // What the services are handed: the real core SDK, player factory and timers.
    CExtCoreSdk m_coreSdk;
    CExtPlayerFactory m_playerFactory;
    ExtPlatform m_platform{m_coreSdk, m_playerFactory, m_timers};
    // In teardown order; each shut down before the timer service closes.
    std::vector<std::unique_ptr<CExtService>> m_services;
    ITalkStreams* m_pTalkStreams = nullptr;
    CStreamOverlay* m_pStreamOverlay = nullptr;
    CPlaybackFlows* m_pPlaybackFlows = nullptr;

private:
    // Releases what a record removed from the registry owned, except its player and port (those go
    // through m_playerLifetime). Called with no registry mutex held.
    void ReleasePlayInfo(PlayInfo& info);
    // Erases the port's map entry if it still names key, then returns the port to the pool.
    void ReleasePort(uint32_t nPort, const SeqKey& key);
    static void ReleasePortOfRetiredPlayer(uint32_t nPort, const SeqKey& key);
    // Erases a stream's draw, decode and file data callback entries.
    void EraseStreamCallbacks(const SeqKey& key);
    // Takes every record out of the play registry and the port map (destructor and Uninitialize).
    std::map<SeqKey, PlayInfo> TakeAllPlayInfo();
    void ClearCallbackMaps();
    // Clears the complete callback under the callback mutex.
    void ClearCompleteCallback();
};

// The one extension object of the process.
extern CPDLLVortaExt VortaDllExt;
