// The record family: downloads (by file and by time) with their global callbacks, record-by-camera
// streams, the converter and player recordings of running streams, the file cut. Its state is
// private here; the exports (RecordExports.cpp) reach it through RecordService().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <nxo/DMutex.h>

#include "core/CallbackSlot.h"
#include "core/ExtPlatform.h"
#include "core/ExtResult.h"
#include "core/ExtService.h"
#include "core/PlayInfo.h"
#include "record/DownloadInfo.h"
#include "Vorta_Ext.h"

// What a download starts from: a record file of the camera, or a time range of a record source.
struct DownloadStart {
    enum class EBy { kFile, kTime };
    EBy eBy = EBy::kFile;
    const char* szCameraId = nullptr;
    const VORTA_RECORD_FILE_ENTRY* pFile = nullptr;  // by file
    int32_t nSourceType = 0;                         // by time: the record source and the range
    uint64_t nStart = 0;
    uint64_t nEnd = 0;
    const char* szFileName = nullptr;
    // The Ex starts name an output format (the AVI format is written by a recording player, the
    // others by the converter); the plain starts write the stream as it comes.
    std::optional<uint32_t> nFormat;
    int32_t nTimeout = 10000;  // of the core's open by time
};

class CRecordService : public CExtService {
public:
    explicit CRecordService(const ExtPlatform& platform);
    // Unload: every download and record-by-camera file is closed; the core SDK is not called.
    ~CRecordService() override;
    // Every download and record-by-camera stream is closed in the core SDK, what their parsers hold
    // written, their files and containers finished.
    void Uninitialize() override;
    // As Uninitialize, for the downloads and record-by-camera streams of one handle.
    void CloseHandle(int32_t nPDLLHandle) override;
    void AddRecordCounts(RecordCounts& counts) override;

    // ---- downloads (DownloadRecord.cpp)
    // kBadArgument (a null pointer), kNameTooLong, kConverterRefused (no container file could be
    // made), or the core's result forwarded: of the open, or by time of the size query when the
    // range's size came out 0 (nothing is started then).
    ExtStatus StartDownload(int32_t nPDLLHandle, const DownloadStart& start, int32_t* pnSeq);
    // Closes the core stream (synchronously or not), then tears the record down. The core's result
    // of the close. pnFileNum (may be null) gets the partition number. bDrain: the download ended,
    // its AVI player finishes what it holds first.
    int32_t StopDownload(int32_t nPDLLHandle, int32_t nSeq, bool bSynchro, int32_t nTimeout, uint32_t* pnFileNum,
                         bool bDrain);
    // The core's result; on success the supervision pauses or goes on.
    int32_t PauseDownload(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout, bool bPause);
    // The seq of the handle's download writing szFileName (letter case ignored; the last in key
    // order); false when there is none.
    bool SeqOfFileName(int32_t nPDLLHandle, const char* szFileName, int32_t& nSeq);
    // Runs f on the download's fields under its mutex; false when there is none.
    bool WithDownload(int32_t nPDLLHandle, int32_t nSeq, const std::function<void(DownloadInfo&)>& f);
    // From the next file on, the download's data go into numbered partitions. kOk also for a null
    // name or no such download (nothing changes); kNameTooLong when the first partition's name or
    // the extension would not fit (a later one whose number makes it too long is not opened, and
    // its data are reported as lost).
    ExtResult SetPartitions(int32_t nPDLLHandle, int32_t nSeq, const char* szBase, const char* szExt,
                            uint32_t nLimitBytes);
    // The download's file name, cut to the buffer. kBadArgument (no buffer), kNoStream.
    ExtResult CopyFileName(int32_t nPDLLHandle, int32_t nSeq, char* szBuf, int32_t nSize);
    // The global callbacks: stored for the downloads started later and written into every running
    // download of the handle.
    void SetFinishedCallback(int32_t nPDLLHandle, VORTA_DownloadFinishedCallback fn, void* pUser);
    void SetNetErrorCallback(int32_t nPDLLHandle, VORTA_DownloadNetErrorCallback fn, void* pUser);
    void SetProgressCallback(int32_t nPDLLHandle, VORTA_DownloadProgressCallback fn, void* pUser);
    // A download's supervision timer fired: its end (3 s after the end block) or its silence.
    void OnDownloadTimeout(uint32_t nTimerId);

    // ---- the data path (DownloadDataPath.cpp)
    // The download of a key, with its mutex held by `lock`; null when there is none (or it was just
    // torn down).
    std::shared_ptr<DownloadInfo> LockDownload(const SeqKey& key, std::unique_lock<nxo::DMutex>& lock);
    // ---- tests and benchmarks
    // Stores a record as a start does (its blocks are then fed by hand), or takes one out.
    void AdoptDownloadForTest(const SeqKey& key, std::shared_ptr<DownloadInfo> info);
    void RemoveDownloadForTest(const SeqKey& key);
    void AdoptCameraRecordForTest(const SeqKey& key, std::shared_ptr<CameraRecordInfo> info);
    // Copies of the registries.
    std::map<SeqKey, std::shared_ptr<DownloadInfo>> DownloadsForTest();
    std::map<SeqKey, std::shared_ptr<CameraRecordInfo>> CameraRecordsForTest();

    // ---- record by camera (CameraRecord.cpp)
    // kBadArgument, kNameTooLong, or the core's result of the open forwarded.
    ExtStatus StartRecordByCamera(int32_t nPDLLHandle, const char* szCameraId, const char* szFileName, int32_t* pnSeq);
    // Returns when no data callback of the stream runs any more; its file is complete then.
    void StopRecordByCamera(int32_t nPDLLHandle, int32_t nSeq);

    const ExtPlatform& Platform() const { return m_platform; }

private:
    // Closes every download (or those of one handle): the core streams first when bCloseCore (not
    // while the library is being unloaded), then their records are torn down.
    void CloseAllDownloads(bool bCloseCore, std::optional<int32_t> onlyHandle = std::nullopt);
    void CloseAllCameraRecords(bool bCloseCore, std::optional<int32_t> onlyHandle = std::nullopt);
    void CopyGlobalCallbacks(DownloadInfo& info);
    bool EstimateBytes(int32_t h, const DownloadStart& start, uint64_t& nBytes, int32_t& nErr);
    std::vector<std::shared_ptr<DownloadInfo>> DownloadsOfHandle(int32_t nPDLLHandle);

    ExtPlatform m_platform;

    // Global download callbacks, copied into each download at its start.
    nxo::DMutex m_mtxDownloadFinishedCB;
    CallbackPair<VORTA_DownloadFinishedCallback> m_cbDownloadFinished;
    nxo::DMutex m_mtxDownloadNetErrorCB;
    CallbackPair<VORTA_DownloadNetErrorCallback> m_cbDownloadNetError;
    nxo::DMutex m_mtxDownloadProgressCB;
    CallbackPair<VORTA_DownloadProgressCallback> m_cbDownloadProgress;
    // Record-by-camera streams (VORTA_StartRecordByCameraId).
    nxo::DMutex m_mtxCameraRecord;
    std::map<SeqKey, std::shared_ptr<CameraRecordInfo>> m_mapCameraRecord;
    // Downloads. The map mutex guards the map only; each record has a mutex of its own for its fields,
    // taken after the map mutex, never before it.
    nxo::DMutex m_mtxDownload;
    std::map<SeqKey, std::shared_ptr<DownloadInfo>> m_mapDownload;
};

// The process's record service (composed in VortaExtComposition.cpp).
CRecordService& RecordService();
