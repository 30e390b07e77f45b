// The playback service's construction, shutdowns and test hooks.
#include "playback/PlaybackService.h"

#include "core/ExtLog.h"
#include "core/PDLLVortaExt.h"
#include "core/RegistryErase.h"

CPlaybackService::CPlaybackService(const ExtPlatform& platform, CPDLLVortaExt& streams)
    : m_platform(platform), m_streams(streams)
{}

CPlaybackService::~CPlaybackService()
{
    ClearPositionRecords();
    OBJ_LOG("~CPDLLVortaExt", kLogProgress, "Clear m_mapPBCBInfo end");
    ClearFlowRecords();
    OBJ_LOG("~CPDLLVortaExt", kLogProgress, "Clear m_mapPlaybackInfo end");
    ClearResumeSpeedRecords();
}

void CPlaybackService::Uninitialize()
{
    {
        nxo::DMutexGuard guard(m_mtxPlaybackCamera);
        m_mapPlaybackCamera.clear();
    }
    ClearPositionRecords();
    ClearFlowRecords();
    // The speed restores go too: their timers die with the timer manager.
    ClearResumeSpeedRecords();
}

void CPlaybackService::CloseHandle(int32_t nPDLLHandle)
{
    EraseHandle(m_mtxPlaybackCamera, m_mapPlaybackCamera, nPDLLHandle);
    EraseWhere(
        m_mtxPBCBInfo, m_mapPBCBInfo, [&](const auto& e) { return e.first == nPDLLHandle; },
        [&](auto& e) {
            m_platform.timers.Disarm(e.second->nPosTimerId);
            m_platform.timers.Disarm(e.second->nFlowTimerId);
        });
    EraseWhere(
        m_mtxPlaybackInfo, m_mapPlaybackInfo, [&](const auto& e) { return e.first.nPDLLHandle == nPDLLHandle; },
        [&](auto& e) {
            m_platform.timers.Disarm(e.second->nFlowTimerId);
            m_platform.timers.Disarm(e.second->nPosTimerId);
        });
    EraseWhere(
        m_mtxResumeSpeed, m_mapResumeSpeed, [&](const auto& e) { return e.second->nPDLLHandle == nPDLLHandle; },
        [&](auto& e) {
            uint32_t nTimerId = e.first;
            m_platform.timers.Disarm(nTimerId);
        });
}

void CPlaybackService::AddRecordCounts(RecordCounts& counts)
{
    auto add = [&](const char* szName, nxo::DMutex& mtx, const auto& map) {
        nxo::DMutexGuard guard(mtx);
        counts.emplace_back(szName, map.size());
    };
    add("m_mapPlaybackCamera", m_mtxPlaybackCamera, m_mapPlaybackCamera);
    add("m_mapPlaybackInfo", m_mtxPlaybackInfo, m_mapPlaybackInfo);
    add("m_mapPBCBInfo", m_mtxPBCBInfo, m_mapPBCBInfo);
    add("m_mapResumeSpeed", m_mtxResumeSpeed, m_mapResumeSpeed);
}

std::map<SeqKey, std::string> CPlaybackService::PlaybackCamerasForTest()
{
    nxo::DMutexGuard guard(m_mtxPlaybackCamera);
    return m_mapPlaybackCamera;
}

void CPlaybackService::AdoptPlaybackCameraForTest(const SeqKey& key, const std::string& strCameraId)
{
    nxo::DMutexGuard guard(m_mtxPlaybackCamera);
    m_mapPlaybackCamera[key] = strCameraId;
}

std::map<SeqKey, uint32_t> CPlaybackService::FlowTimersForTest()
{
    std::map<SeqKey, uint32_t> timers;
    nxo::DMutexGuard guard(m_mtxPlaybackInfo);
    for (const auto& [key, record] : m_mapPlaybackInfo) timers[key] = record->nFlowTimerId;
    return timers;
}

std::map<int32_t, uint32_t> CPlaybackService::PositionTimersForTest()
{
    std::map<int32_t, uint32_t> timers;
    nxo::DMutexGuard guard(m_mtxPBCBInfo);
    for (const auto& [h, record] : m_mapPBCBInfo) timers[h] = record->nPosTimerId;
    return timers;
}

std::map<uint32_t, int32_t> CPlaybackService::ResumeSpeedsForTest()
{
    std::map<uint32_t, int32_t> handles;
    nxo::DMutexGuard guard(m_mtxResumeSpeed);
    for (const auto& [id, record] : m_mapResumeSpeed) handles[id] = record->nPDLLHandle;
    return handles;
}

std::vector<uint32_t> CPlaybackService::NumberFlowTimersForBench(uint32_t nFirst)
{
    std::vector<uint32_t> ids;
    nxo::DMutexGuard guard(m_mtxPlaybackInfo);
    for (auto& entry : m_mapPlaybackInfo) {
        entry.second->nFlowTimerId = nFirst == kNoTimer ? kNoTimer : nFirst++;
        if (entry.second->nFlowTimerId != kNoTimer) ids.push_back(entry.second->nFlowTimerId);
    }
    return ids;
}
