// The playback family: remote playback (streams of recordings the core SDK opens, their flow
// supervision, the position reports of each handle, the speed restore after a backward speed
// change, the camera of each playback) and local file playback (files played by a player of their
// own, the file-time query). Its state is private here; the exports (PlaybackExports.cpp) reach it
// through PlaybackService(), the stream registry through core's CPlaybackFlows.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nxo/DEvent.h>
#include <nxo/DMutex.h>
#include <vwin/Windows.h>

#include "core/ExtPlatform.h"
#include "core/ExtResult.h"
#include "core/ExtService.h"
#include "core/PlaybackFlows.h"
#include "playback/PlaybackRecords.h"
#include "Vorta_Ext.h"

class CPDLLVortaExt;

class CPlaybackService : public CExtService, public CPlaybackFlows {
public:
    // How a remote playback is opened in the core SDK.
    enum class OpenBy { kFile, kTime, kStreamType };
    struct StartRequest {
        OpenBy by = OpenBy::kFile;
        HWND hWnd = nullptr;
        int32_t nTimeout = 0;
        uint32_t nStreamType = 0;  // kStreamType: passed on with the two reserved values
        int32_t nReserved = 0;
        uint8_t bReserved = 0;
        bool bWithCallback = false;  // the stream's data go to fnStreamData (which may be null)
        VORTA_StreamDataCallback fnStreamData = nullptr;
        void* pStreamUser = nullptr;
    };

    // streams: the root whose stream registry the playbacks are in; outlives the service.
    CPlaybackService(const ExtPlatform& platform, CPDLLVortaExt& streams);
    // Unload: every record and its timer goes; the core SDK is not called.
    ~CPlaybackService() override;
    // Every position record, flow record, speed restore and camera entry goes with its timer.
    void Uninitialize() override;
    void CloseHandle(int32_t nPDLLHandle) override;
    void AddRecordCounts(RecordCounts& counts) override;

    // ---- CPlaybackFlows (PlaybackTimers.cpp); each takes the flow registry mutex alone.
    void AddFlow(const SeqKey& key) override;
    void RemoveFlow(const SeqKey& key) override;

    // ---- remote playback (RemotePlayback.cpp); the core SDK's codes are forwarded.
    // Opens the stream in the core SDK and registers it (record, flow, camera, device type).
    ExtStatus StartPlayback(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST& req,
                            const StartRequest& start);
    // The core stream first (not for a local file), then the player. kNoStream without record or player.
    ExtStatus Pause(int32_t nPDLLHandle, int32_t nSeq, bool bPause, int32_t nTimeout);
    // A local file is not sought here (its own export takes a percentage).
    ExtStatus Seek(int32_t nPDLLHandle, int32_t nSeq, uint64_t nSeekTime, uint64_t nEndTime, int32_t nTimeout);
    // Forward: the core stream at nSpeed. Backward: the core stream at its fastest for 10 s, then at
    // nSpeed. kUnsupported for a speed the player's steps cannot reach.
    ExtStatus SetSpeed(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, bool bBackward, int32_t nTimeout);
    // The core's close result (a local file: its stop's result).
    ExtStatus StopBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout, bool bSynchro);
    // Every playback of the camera, of any handle, is stopped; the core's close result of this handle.
    ExtStatus StopByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout, bool bSynchro);
    // The position callback of the handle every nPeriodMs (null fnPos: none); kBadArgument for a
    // callback with period 0.
    ExtStatus SetPositionCallback(int32_t nPDLLHandle, VORTA_PlaybackPosCallback fnPos, void* pUser,
                                  uint32_t nPeriodMs);
    ExtStatus GetRemotePlayedTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds);
    // kWrongMode for a playback by file.
    ExtStatus SetRemotePlayedTime(int32_t nPDLLHandle, int32_t nSeq, int32_t nSeconds);
    void SetStreamDataCallback(int32_t nPDLLHandle, int32_t nSeq, VORTA_StreamDataCallback fn, void* pUser);

    // ---- local file playback (LocalPlayback.cpp)
    // A seq from the core SDK, then the file on a player of its own. kNoTarget without window or
    // path, kUnsupported for a file whose type cannot be told, kRefused when the player refuses it.
    ExtStatus StartPlayFile(int32_t nPDLLHandle, int32_t* pnSeq, const char* szFile, HWND hWnd,
                            VORTA_FileDataCallback fnData, void* pUser);
    // kBadArgument for a percentage outside 0..100.
    ExtStatus SeekLocal(int32_t nPDLLHandle, int32_t nSeq, int32_t nPercent);
    // kNoValue while the player tells less than a second.
    ExtStatus GetFileTotalTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds);
    ExtStatus GetFilePlayedTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds);
    ExtStatus SetFilePlayedTime(int32_t nPDLLHandle, int32_t nSeq, int32_t nSeconds);
    // The first and last time of the file (pTimes[0], pTimes[1]); one query at a time. kTimedOut when
    // the player did not report within nTimeout ms.
    ExtStatus GetPlaybackTimeByLocal(const char* szFile, uint64_t* pTimes, int32_t nTimeout);
    // Whether the stream is a local file playback (false also for no such stream).
    bool IsLocal(int32_t nPDLLHandle, int32_t nSeq);

    // ---- the player side of pause / speed, shared by remote and local playback (PlaybackControl.cpp)
    ExtStatus LocalPause(int32_t nPDLLHandle, int32_t nSeq, bool bPause);
    ExtStatus LocalSpeedStep(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, uint32_t nDirection);
    // Remote seek: the core stream continues elsewhere, and the player starts afresh, so what it held
    // of the old position is not shown first. The core SDK's result.
    ExtStatus SeekRemote(int32_t nPDLLHandle, int32_t nSeq, uint64_t nSeekTime, uint64_t nEndTime, int32_t nTimeout);

    // ---- timer and player callbacks
    void OnPlaybackTimer(uint32_t nTimerId);
    void OnResumeSpeedTimer(uint32_t nTimerId);
    void OnLocalFileTime(int64_t nBegin, int64_t nEnd);

    // ---- tests and benchmarks: copies of the registries, and records put in as the exports would
    std::map<SeqKey, std::string> PlaybackCamerasForTest();
    void AdoptPlaybackCameraForTest(const SeqKey& key, const std::string& strCameraId);
    std::map<SeqKey, uint32_t> FlowTimersForTest();       // key -> flow timer
    std::map<int32_t, uint32_t> PositionTimersForTest();  // handle -> position timer
    std::map<uint32_t, int32_t> ResumeSpeedsForTest();    // timer -> handle
    // A speed restore of (h, seq) as a backward speed change makes it.
    void ScheduleSpeedRestoreForTest(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed)
    {
        ScheduleSpeedRestore(nPDLLHandle, nSeq, nSpeed);
    }
    // Gives the flow records the ids nFirst, nFirst + 1, ... in key order (kNoTimer: none), for a
    // benchmark that fires them itself; the ids it returns.
    std::vector<uint32_t> NumberFlowTimersForBench(uint32_t nFirst);

private:
    void ClearPositionRecords();
    void ClearFlowRecords();
    void ClearResumeSpeedRecords();
    void ForgetPlaybackCamera(const SeqKey& key);
    void ScheduleSpeedRestore(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed);

    ExtPlatform m_platform;
    CPDLLVortaExt& m_streams;

    nxo::DMutex m_mtxPlaybackCamera;
    std::map<SeqKey, std::string> m_mapPlaybackCamera;
    // Flow records; the timer thread takes this mutex before the play registry's.
    nxo::DMutex m_mtxPlaybackInfo;
    std::map<SeqKey, std::unique_ptr<PlaybackTimerRecord>> m_mapPlaybackInfo;
    // Position records by login handle; held while the position callback runs.
    nxo::DMutex m_mtxPBCBInfo;
    std::map<int32_t, std::unique_ptr<PlaybackTimerRecord>> m_mapPBCBInfo;
    nxo::DMutex m_mtxResumeSpeed;  // never nested with another mutex
    std::map<uint32_t, std::unique_ptr<ResumeSpeedRecord>> m_mapResumeSpeed;
    // VORTA_GetPlaybackTimeByLocal: one query at a time waits for its player's file-time report.
    nxo::DMutex m_mtxLocalTimeQuery;
    nxo::DEvent m_evLocalTime;
    std::atomic<int64_t> m_nLocalBeginTime{0};
    std::atomic<int64_t> m_nLocalEndTime{0};
};

// The process's playback service (composed in VortaExtComposition.cpp).
CPlaybackService& PlaybackService();
