// Timer records of remote playback: the 100 ms flow record of each playback, the position callback
// record of each login handle, and the one-shot speed restore after a backward speed change.
#pragma once

#include <cstdint>

#include <nxo/DRefObj.h>
#include <nxo/DTimerMgr.h>

#include "core/PlayInfo.h"
#include "Vorta_Ext.h"

class CPlaybackService;

// Fires the flow timers of the playbacks and the position timers of the handles.
class CPlaybackTimerHandler : public nxo::DTimerHandler {
public:
    explicit CPlaybackTimerHandler(CPlaybackService* pService) : m_pService(pService) {}
    void OnTimer(uint32_t nTimerId) override;

private:
    CPlaybackService* m_pService;
};

// Fires once, 10 s after a backward speed change, to give the core stream the asked speed.
class CResumePlaybackSpeedHandler : public nxo::DTimerHandler {
public:
    explicit CResumePlaybackSpeedHandler(CPlaybackService* pService) : m_pService(pService) {}
    void OnTimer(uint32_t nTimerId) override;

private:
    CPlaybackService* m_pService;
};

// One type for both registries: a flow record (enabled, flow timer) per playback, a position record
// (callback, position timer) per handle.
struct PlaybackTimerRecord {
    int32_t nPDLLHandle = 0;
    uint32_t nPosTimerId = kNoTimer;
    uint32_t nFlowTimerId = kNoTimer;
    uint8_t bEnabled = 0;
    VORTA_PlaybackPosCallback fnPos = nullptr;
    void* pUser = nullptr;
    nxo::DRefPtr<CPlaybackTimerHandler> pHandler;
};

struct ResumeSpeedRecord {
    int32_t nPDLLHandle = 0;
    int32_t nSeq = 0;
    int32_t nSpeed = 8;
    nxo::DRefPtr<CResumePlaybackSpeedHandler> pHandler;
};

// The period of every playback's flow timer.
constexpr uint32_t kFlowTimerMs = 100;
// A backward speed change runs the core stream at its fastest transfer this long.
constexpr uint32_t kResumeSpeedMs = 10000;
constexpr int32_t kCoreFastestSpeed = 64;
