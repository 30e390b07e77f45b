// The live service's construction, shutdowns and test hooks.
#include "live/LiveService.h"

#include "core/RegistryErase.h"

CLiveService::CLiveService(const ExtPlatform& platform) : m_platform(platform) {}

void CLiveService::Uninitialize()
{
    nxo::DMutexGuard guard(m_mtxRealPlayCamera);
    // Only the camera entries go; the result callbacks stay set.
    m_mapRealPlayCamera.clear();
}

void CLiveService::CloseHandle(int32_t nPDLLHandle)
{
    // The helper receives the mutex along with the map, so no guard is taken here.
    EraseHandle(m_mtxRealPlayCamera, m_mapRealPlayCamera, nPDLLHandle);
}

void CLiveService::AddRecordCounts(RecordCounts& counts)
{
    nxo::DMutexGuard guard(m_mtxRealPlayCamera);
    counts.emplace_back("m_mapRealPlayCamera", m_mapRealPlayCamera.size());
}

std::map<SeqKey, std::string> CLiveService::RealPlayCamerasForTest()
{
    nxo::DMutexGuard guard(m_mtxRealPlayCamera);
    // The returned copy is made before the guard releases the mutex.
    return m_mapRealPlayCamera;
}

void CLiveService::AdoptRealPlayCameraForTest(const SeqKey& key, const std::string& strCameraId)
{
    nxo::DMutexGuard guard(m_mtxRealPlayCamera);
    // An existing entry for the key is overwritten.
    m_mapRealPlayCamera[key] = strCameraId;
}
