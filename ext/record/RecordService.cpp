// The record service's shutdowns and counts.
#include "record/RecordService.h"

CRecordService::CRecordService(const ExtPlatform& platform) : m_platform(platform) {}

CRecordService::~CRecordService()
{
    // The core SDK may be gone already while the library unloads: only local files are closed.
    CloseAllDownloads(false);
    CloseAllCameraRecords(false);
}

void CRecordService::Uninitialize()
{
    // Downloads first: each writes what its parser holds into its converter and finishes it; the
    // converter library's clean-up after the services then finds none of theirs open.
    CloseAllDownloads(true);
    CloseAllCameraRecords(true);
}

void CRecordService::CloseHandle(int32_t nPDLLHandle)
{
    CloseAllDownloads(true, nPDLLHandle);
    CloseAllCameraRecords(true, nPDLLHandle);
}

void CRecordService::AddRecordCounts(RecordCounts& counts)
{
    {
        nxo::DMutexGuard guard(m_mtxCameraRecord);
        counts.emplace_back("m_mapCameraRecord", m_mapCameraRecord.size());
    }
    nxo::DMutexGuard guard(m_mtxDownload);
    counts.emplace_back("m_mapDownload", m_mapDownload.size());
}
