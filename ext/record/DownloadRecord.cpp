// The download exports: starts by file and by time, stops, pause and resume, callbacks, progress,
// partitions; the end of a download on its timer; teardown of every download.
#include <strings.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "record/DownloadInfo.h"
#include "core/ExtLog.h"
#include "Vorta_Core.h"
#include "VortaConverter.h"

static_assert(sizeof(VORTA_RECORD_FILE_ENTRY) == sizeof(VORTA_RECORD_FILE), "record file entries match the core's");
static_assert(VORTA_FORMAT_FLV == VCONV_FORMAT_FLV && VORTA_FORMAT_MP4 == VCONV_FORMAT_MP4 &&
                  VORTA_FORMAT_TS == VCONV_FORMAT_TS && VORTA_FORMAT_MKV == VCONV_FORMAT_MKV,
              "the header's output formats are the converter's codes");
static_assert(sizeof(VORTA_RECORD_QUERY_REQUEST) == sizeof(VORTA_RECORD_QUERY), "record query matches the core's");
static_assert(sizeof(VORTA_DOWNLOAD_REQUEST) >= sizeof(VORTA_RECORDSTREAM_REQ), "download request holds the core's");

namespace {

constexpr int32_t kCoreTimeout = 10000;
constexpr int32_t kStopTimeout = 3000;
constexpr int32_t kEndStopTimeout = 500;

enum class DownloadBy { File, Time };

void CopyText(char* dst, size_t n, const char* src)
{
    std::snprintf(dst, n, "%s", src != nullptr ? src : "");
}

// Under each callback's own mutex: the global callbacks a new download starts with.
void CopyGlobalCallbacks(DownloadInfo& info)
{
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxDownloadFinishedCB);
        info.cbFinished = VortaDllExt.m_cbDownloadFinished;
    }
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxDownloadNetErrorCB);
        info.cbNetError = VortaDllExt.m_cbDownloadNetError;
    }
    nxo::DMutexGuard guard(VortaDllExt.m_mtxDownloadProgressCB);
    info.cbProgress = VortaDllExt.m_cbDownloadProgress;
}

// The size estimate of a download by time: 0 with *pnErr = the query's result when it failed.
uint64_t EstimateBytes(int32_t h, const char* szCameraId, int32_t nSourceType, uint64_t nStart, uint64_t nEnd,
                       int32_t& nErr)
{
    VORTA_RECORD_QUERY_REQUEST req{};
    CopyText(req.szCameraId, sizeof req.szCameraId, szCameraId);
    req.nFlag = 1;
    req.nSourceType = nSourceType;
    req.nStartTime = nStart;
    req.nEndTime = nEnd;
    VORTA_RECORD_QUERY query;
    std::memcpy(&query, &req, sizeof query);
    int32_t nCount = 0;
    nErr = VORTA_QueryRecord(h, &query, &nCount, kCoreTimeout);
    if (nErr != 0 || nCount < 1) return 0;
    std::vector<VORTA_RECORD_FILE> files(static_cast<size_t>(nCount));
    VORTA_RECORD_RESULT result{};
    CopyText(result.szCameraId, sizeof result.szCameraId, szCameraId);
    result.nCapacity = nCount;
    result.pFiles = files.data();
    if (VORTA_GetRecordInfo(h, &result) != 0) return 0;
    std::vector<VORTA_RECORD_FILE_ENTRY> entries(files.size());
    std::memcpy(entries.data(), files.data(), files.size() * sizeof(VORTA_RECORD_FILE));
    const int32_t n = result.nCount < nCount ? result.nCount : nCount;
    return RecordSizeInRangeKB(entries.data(), n, nStart, nEnd) * 1024;
}

struct StartArgs {
    DownloadBy eBy = DownloadBy::File;
    const char* szCameraId = nullptr;
    const VORTA_RECORD_FILE_ENTRY* pFile = nullptr;
    int32_t nSourceType = 0;
    uint64_t nStart = 0, nEnd = 0;
    const char* szFileName = nullptr;
    bool bFormat = false;
    uint32_t nFormat = 0;
    int32_t nTimeout = kCoreTimeout;
    int32_t nConverterError = VORTA_EXT_E_COLOR_RECORD;
};

StartArgs FileArgs(const char* szCameraId, const VORTA_RECORD_FILE_ENTRY* pFile, const char* szFileName)
{
    StartArgs a;
    a.szCameraId = szCameraId;
    a.pFile = pFile;
    a.szFileName = szFileName;
    return a;
}

StartArgs TimeArgs(const char* szCameraId, int32_t nSourceType, uint64_t nStart, uint64_t nEnd, const char* szFileName)
{
    StartArgs a;
    a.eBy = DownloadBy::Time;
    a.szCameraId = szCameraId;
    a.nSourceType = nSourceType;
    a.nStart = nStart;
    a.nEnd = nEnd;
    a.szFileName = szFileName;
    return a;
}

int StartDownload(int32_t h, int32_t* pnSeq, const StartArgs& a)
{
    if (pnSeq == nullptr || a.szCameraId == nullptr || a.szFileName == nullptr ||
        (a.eBy == DownloadBy::File && a.pFile == nullptr))
        return VORTA_EXT_E_NULL_ARG;
    if (!FitsPathField(a.szFileName)) return VORTA_EXT_E_FILE_NAME_LONG;
    auto pInfo = std::make_shared<DownloadInfo>();
    DownloadInfo& info = *pInfo;
    info.nPDLLHandle = h;
    info.file.SetName(a.szFileName);
    info.strCameraId = a.szCameraId;
    if (a.eBy == DownloadBy::File) {
        info.nTotalBytes = static_cast<uint64_t>(a.pFile->nSizeKB) * 1024;
    } else {
        int32_t nErr = 0;
        info.nTotalBytes = EstimateBytes(h, a.szCameraId, a.nSourceType, a.nStart, a.nEnd, nErr);
        if (info.nTotalBytes == 0) return nErr;
    }
    CopyGlobalCallbacks(info);
    VORTA_MEDIA_DATA_CB fnData = fnMediaDataCallback;
    if (a.bFormat) {
        info.nFormat = a.nFormat;
        if (a.nFormat == kDownloadFormatAvi) {
            fnData = fnAVIMediaDataCallback;
        } else if (info.converter.Create(a.nFormat, info.file.Name()) != VCONV_OK) {
            return a.nConverterError;
        }
    }
    VORTA_DOWNLOAD_REQUEST req{};
    CopyText(req.szCameraId, sizeof req.szCameraId, a.szCameraId);
    req.nFlag = 1;
    req.nMode = 2;
    req.nSource = a.eBy == DownloadBy::File ? a.pFile->nIndex : a.nSourceType;
    if (a.eBy == DownloadBy::Time) {
        req.nStartTime = a.nStart;
        req.nEndTime = a.nEnd;
    }
    VORTA_RECORDSTREAM_REQ coreReq;
    std::memcpy(&coreReq, &req, sizeof coreReq);
    // Known before the first block: a type-18 device's packets take the reassembly path from the start.
    int32_t nDeviceType = 0;
    if (VORTA_GetDeviceInfoById(h, a.szCameraId, &nDeviceType) == 0)
        info.nDeviceType = static_cast<uint32_t>(nDeviceType);
    int32_t nSeq = 0;
    int ret;
    {
        // Held across the open so that the first block, which may come before the record is stored,
        // waits for it instead of being dropped.
        nxo::DMutexGuard guard(VortaDllExt.m_mtxDownload);
        ret = a.eBy == DownloadBy::File
                  ? VORTA_GetRecordStreamByFile(h, &nSeq, &coreReq, fnData, &VortaDllExt, kCoreTimeout)
                  : VORTA_GetRecordStreamByTime(h, &nSeq, &coreReq, fnData, &VortaDllExt, a.nTimeout);
        if (ret == 0) {
            info.nSeq = static_cast<uint32_t>(nSeq);
            info.supervision.Start(VortaDllExt.m_timers, new CDownloadRecordTimerHandler(),
                                   VortaDllExt.m_IntervalTime.load());
            VortaDllExt.m_mapDownload[SeqKey{h, nSeq}] = pInfo;
        }
    }
    // A start the core refused: the record's parts (its converter) go with it.
    if (ret != 0) return ret;
    if (a.eBy == DownloadBy::Time) {
        OBJ_LOG("DownloadRecordByTime", kLogProgress,
                "[VORTA_EXT]DownloadRecordByTime():pInfo->nTimeInterval = m_IntervalTime");
    }
    *pnSeq = nSeq;
    return 0;
}

// The seq of the handle's download writing szFileName (letter case ignored; the last in key order).
bool SeqOfFileName(int32_t h, const char* szFileName, int32_t& nSeq)
{
    if (szFileName == nullptr) return false;
    std::vector<std::pair<int32_t, std::shared_ptr<DownloadInfo>>> mine;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxDownload);
        for (const auto& [key, info] : VortaDllExt.m_mapDownload)
            if (key.nPDLLHandle == h) mine.emplace_back(key.nSeq, info);
    }
    bool bFound = false;
    for (const auto& [seq, info] : mine) {
        // The file name never changes after the start: no record lock needed.
        if (strcasecmp(info->file.Name(), szFileName) == 0) {
            nSeq = seq;
            bFound = true;
        }
    }
    return bFound;
}

// Runs an operation by seq on the handle's download writing szFileName; 1009 when there is none.
template <class F>
int ByFileName(int32_t h, const char* szFileName, F&& f)
{
    int32_t nSeq = 0;
    if (!SeqOfFileName(h, szFileName, nSeq)) return VORTA_EXT_E_NULL_ARG;
    return f(nSeq);
}

std::shared_ptr<DownloadInfo> FindDownload(const SeqKey& key)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxDownload);
    auto it = VortaDllExt.m_mapDownload.find(key);
    return it == VortaDllExt.m_mapDownload.end() ? nullptr : it->second;
}

// Runs f on the download's fields under its mutex; false when there is none.
template <class F>
bool WithDownload(int32_t h, int32_t seq, F&& f)
{
    std::shared_ptr<DownloadInfo> info = FindDownload(SeqKey{h, seq});
    if (!info) return false;
    std::lock_guard<nxo::DMutex> lock(info->mtx);
    if (info->bRemoved) return false;
    f(*info);
    return true;
}

// Stores a global callback and writes it into every running download of the handle.
template <class Fn>
int SetGlobalDownloadCallback(int32_t h, nxo::DMutex& mtx, CallbackPair<Fn>& global, Fn fn, void* pUser,
                              CallbackPair<Fn> DownloadInfo::*member)
{
    {
        nxo::DMutexGuard guard(mtx);
        global = {fn, pUser};
    }
    std::vector<std::shared_ptr<DownloadInfo>> mine;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxDownload);
        for (const auto& [key, info] : VortaDllExt.m_mapDownload)
            if (key.nPDLLHandle == h) mine.push_back(info);
    }
    for (auto& info : mine) {
        std::lock_guard<nxo::DMutex> lock(info->mtx);
        (*info).*member = {fn, pUser};
    }
    return 0;
}

int PauseOrResume(int32_t h, int32_t seq, int32_t nTimeout, bool bPause)
{
    const int ret =
        bPause ? VORTA_PauseRecordStreamBySeq(h, seq, nTimeout) : VORTA_ResumeRecordStreamBySeq(h, seq, nTimeout);
    if (ret != 0) return ret;
    WithDownload(h, seq, [&](DownloadInfo& info) {
        if (bPause) {
            info.supervision.Pause();
        } else {
            // A stream whose end block came before or during the pause has its end still to come.
            info.supervision.Resume(info.bStreamEnded, VortaDllExt.m_IntervalTime.load());
        }
    });
    return ret;
}

}  // namespace

uint64_t RecordSizeInRangeKB(const VORTA_RECORD_FILE_ENTRY* pFiles, int32_t nCount, uint64_t nStart, uint64_t nEnd)
{
    uint64_t sum = 0;
    for (int32_t i = 0; i < nCount; ++i) {
        const uint64_t b = pFiles[i].nBeginTime, e = pFiles[i].nEndTime, s = pFiles[i].nSizeKB;
        if (nStart <= b && nEnd >= e) {
            sum += s;
        } else if (e == b) {
            continue;
        } else if (nStart <= b && b < nEnd && nEnd <= e) {
            sum += (nEnd - b) * s / (e - b);
        } else if (b <= nStart && nStart < e && nEnd >= e) {
            sum += (e - nStart) * s / (e - b);
        } else if (nStart >= b && nEnd <= e) {
            sum += (nEnd - nStart) * s / (e - b);
        }
    }
    return sum;
}

int StopDownload(int32_t h, int32_t seq, bool bSynchro, int32_t nTimeout, uint32_t* pnFileNum, bool bDrain)
{
    int ret;
    if (bSynchro) {
        ret = VORTA_SynchroCloseRecordStreamBySeq(h, seq, nTimeout);
        OBJ_LOG("StopDownloadRecord", kLogProgress, "VORTA_SynchroCloseRecordStreamBySeq() nRet = %d", ret);
    } else {
        ret = VORTA_CloseRecordStreamBySeq(h, seq, kStopTimeout);
        OBJ_LOG("StopDownloadRecord", kLogProgress, "VORTA_CloseRecordStreamBySeq() nRet = %d", ret);
    }
    std::shared_ptr<DownloadInfo> info;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxDownload);
        auto it = VortaDllExt.m_mapDownload.find(SeqKey{h, seq});
        if (it != VortaDllExt.m_mapDownload.end()) {
            info = std::move(it->second);
            VortaDllExt.m_mapDownload.erase(it);
        }
    }
    if (info) {
        if (!bDrain) info->avi.RequestStop();
        std::lock_guard<nxo::DMutex> lock(info->mtx);
        if (info->file.Partitioned() && pnFileNum != nullptr) *pnFileNum = info->file.PartitionNo();
        ReleaseDownload(*info, bDrain);
    }
    OBJ_LOG("StopDownloadRecord", kLogProgress, "StopDownloadRecord() end");
    return ret;
}

void CPDLLVortaExt::OnDownloadTimeout(uint32_t nTimerId)
{
    std::shared_ptr<DownloadInfo> pInfo;
    SeqKey key{-1, -1};
    {
        nxo::DMutexGuard guard(m_mtxDownload);
        for (const auto& [k, info] : m_mapDownload) {
            if (info->supervision.TimerId() == nTimerId) {
                key = k;
                pInfo = info;
                break;
            }
        }
    }
    if (!pInfo) return;
    // What the reports need, copied under the record's mutex; the callbacks and the stop run outside
    // it and find the download by key, so a stop on another thread meanwhile frees nothing in use.
    uint32_t nTimeInterval;
    bool bSilent;
    uint64_t nLostBlocks;
    CallbackPair<VORTA_DownloadNetErrorCallback> cbNetError;
    CallbackPair<VORTA_DownloadProgressCallback> cbProgress;
    CallbackPair<VORTA_DownloadFinishedCallback> cbFinished;
    std::string strCameraId;
    {
        std::lock_guard<nxo::DMutex> lock(pInfo->mtx);
        if (pInfo->bRemoved) return;
        const CDownloadSupervision::EExpiry eExpiry = pInfo->supervision.Expire();
        if (eExpiry == CDownloadSupervision::EExpiry::kNothing) return;
        bSilent = eExpiry == CDownloadSupervision::EExpiry::kSilent;
        pInfo->nPercent = 100;
        nTimeInterval = pInfo->supervision.Interval();
        // A cascaded camera's download ends by 3 s of silence, without an end block: the frames its
        // parser holds are written and its bytes checked now, as the end block does for others.
        if (!bSilent && !pInfo->bStreamEnded) WriteHeldDownloadFrames(*pInfo, CStreamLossMeter::EEnd::kStreamEnd);
        // The finished report comes with a complete container file, not one the stop below ends.
        if (!bSilent) FinishDownloadContainer(*pInfo);
        nLostBlocks = pInfo->nLostBlocks;
        cbNetError = pInfo->cbNetError;
        cbProgress = pInfo->cbProgress;
        cbFinished = pInfo->cbFinished;
        strCameraId = pInfo->strCameraId;
    }
    pInfo.reset();
    OBJ_LOG("OnDownloadTimeout", kLogProgress, "[VORTA_EXT]pInfo->nTimeInterval = %d", static_cast<int>(nTimeInterval));
    if (bSilent) {
        if (cbNetError.fn != nullptr) cbNetError.fn(key.nPDLLHandle, key.nSeq, cbNetError.pUser);
        OBJ_LOG("OnDownloadTimeout", kLogProgress,
                "MediaDataDisconnect timer_id = %d, nSeq=%d, CameraID=%s, nPlayMode=%d, handle=%d",
                static_cast<int>(nTimerId), key.nSeq, strCameraId.c_str(), 7, key.nPDLLHandle);
        {
            nxo::DMutexGuard guard(m_mtxDisconnectCB);
            if (m_cbDisconnect.fn != nullptr) {
                m_cbDisconnect.fn(key.nPDLLHandle, key.nSeq, strCameraId.c_str(),
                                  static_cast<uint32_t>(strCameraId.size()), 7, m_cbDisconnect.pUser);
            }
        }
        OBJ_LOG("OnDownloadTimeout", kLogProgress, "MediaDataDisconnect over!\n");
    } else {
        // Data that no file could take is not hidden behind a finished report.
        if (nLostBlocks > 0 && cbNetError.fn != nullptr) cbNetError.fn(key.nPDLLHandle, key.nSeq, cbNetError.pUser);
        if (cbProgress.fn != nullptr) cbProgress.fn(key.nPDLLHandle, key.nSeq, 100, cbProgress.pUser);
        if (cbFinished.fn != nullptr) cbFinished.fn(key.nPDLLHandle, key.nSeq, cbFinished.pUser);
    }
    const int ret = StopDownload(key.nPDLLHandle, key.nSeq, true, kEndStopTimeout, nullptr, !bSilent);
    OBJ_LOG("OnDownloadTimeout", kLogProgress, "[VORTA_Ext] SynchroStopDownloadRecord = %d", ret);
}

void CPDLLVortaExt::CloseAllDownloads(bool bCloseCore, std::optional<int32_t> onlyHandle)
{
    std::map<SeqKey, std::shared_ptr<DownloadInfo>> all;
    {
        nxo::DMutexGuard guard(m_mtxDownload);
        TakeEntriesOfHandle(m_mapDownload, all, onlyHandle);
    }
    for (auto& [key, info] : all) {
        info->avi.RequestStop();
        // Closed outside every lock: the close waits for a running callback of the download.
        if (bCloseCore) VORTA_SynchroCloseRecordStreamBySeq(key.nPDLLHandle, key.nSeq, kEndStopTimeout);
        std::lock_guard<nxo::DMutex> lock(info->mtx);
        if (bCloseCore) {
            // No block comes any more: the frames the parser holds go into the file and the converter
            // (which the converter library's clean-up after this would finish without them). The
            // application is tearing down: its data callback is not called from here.
            info->cbData = {};
            WriteHeldDownloadFrames(*info, CStreamLossMeter::EEnd::kStop);
        }
        ReleaseDownload(*info, false);
    }
}

extern "C" {

int32_t VORTA_DownloadRecordByFile(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId,
                                   const VORTA_RECORD_FILE_ENTRY* pFile, const char* szFileName)
{
    return StartDownload(nPDLLHandle, pnSeq, FileArgs(szCameraId, pFile, szFileName));
}

int32_t VORTA_DownloadRecordByFileEx(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId,
                                     const VORTA_RECORD_FILE_ENTRY* pFile, const char* szFileName, uint32_t nFormat)
{
    StartArgs a = FileArgs(szCameraId, pFile, szFileName);
    a.bFormat = true;
    a.nFormat = nFormat;
    return StartDownload(nPDLLHandle, pnSeq, a);
}

int32_t VORTA_DownloadRecordByTime(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId, int32_t nSourceType,
                                   uint64_t nStart, uint64_t nEnd, const char* szFileName, int32_t nTimeout)
{
    StartArgs a = TimeArgs(szCameraId, nSourceType, nStart, nEnd, szFileName);
    a.nTimeout = nTimeout;
    int32_t nSeq = -1;
    const int ret = StartDownload(nPDLLHandle, pnSeq != nullptr ? &nSeq : nullptr, a);
    if (ret == 0 && nSeq != -1) *pnSeq = nSeq;
    API_LOG("VORTA_DownloadRecordByTime", kLogProgress,
            "[VORTA_EXT]VORTA_DownloadRecordByTime szCameraId=%s, nSourceType=%d, szFileName=%s, nTimeout=%d, "
            "nRet=%d, nDownloadSeq=%d",
            szCameraId != nullptr ? szCameraId : "", nSourceType, szFileName != nullptr ? szFileName : "", nTimeout,
            ret, nSeq);
    return ret;
}

int32_t VORTA_DownloadRecordByTimeEx(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId, int32_t nSourceType,
                                     uint64_t nStart, uint64_t nEnd, const char* szFileName, uint32_t nFormat,
                                     int32_t /*nReserved*/)
{
    StartArgs a = TimeArgs(szCameraId, nSourceType, nStart, nEnd, szFileName);
    a.bFormat = true;
    a.nFormat = nFormat;
    a.nConverterError = VORTA_EXT_E_CONVERTER;
    return StartDownload(nPDLLHandle, pnSeq, a);
}

int32_t VORTA_StopDownloadRecord(int32_t nPDLLHandle, int32_t nSeq)
{
    return StopDownload(nPDLLHandle, nSeq, false, 0, nullptr, false);
}

int32_t VORTA_StopDownloadRecordAndGetFileNum(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnFileNum)
{
    return StopDownload(nPDLLHandle, nSeq, false, 0, pnFileNum, false);
}

int32_t VORTA_StopDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName)
{
    return ByFileName(nPDLLHandle, szFileName,
                      [&](int32_t nSeq) { return StopDownload(nPDLLHandle, nSeq, false, 0, nullptr, false); });
}

int32_t VORTA_SynchroStopDownloadRecord(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return StopDownload(nPDLLHandle, nSeq, true, nTimeout, nullptr, false);
}

int32_t VORTA_SynchroStopDownloadRecordAndGetFileNum(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnFileNum,
                                                     int32_t nTimeout)
{
    return StopDownload(nPDLLHandle, nSeq, true, nTimeout, pnFileNum, false);
}

int32_t VORTA_SynchroStopDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName, int32_t nTimeout)
{
    return ByFileName(nPDLLHandle, szFileName,
                      [&](int32_t nSeq) { return StopDownload(nPDLLHandle, nSeq, true, nTimeout, nullptr, false); });
}

int32_t VORTA_PauseDownloadRecord(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return PauseOrResume(nPDLLHandle, nSeq, nTimeout, true);
}

int32_t VORTA_PauseDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName, int32_t nTimeout)
{
    return ByFileName(nPDLLHandle, szFileName,
                      [&](int32_t nSeq) { return PauseOrResume(nPDLLHandle, nSeq, nTimeout, true); });
}

int32_t VORTA_ResumeDownloadRecord(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return PauseOrResume(nPDLLHandle, nSeq, nTimeout, false);
}

int32_t VORTA_ResumeDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName, int32_t nTimeout)
{
    return ByFileName(nPDLLHandle, szFileName,
                      [&](int32_t nSeq) { return PauseOrResume(nPDLLHandle, nSeq, nTimeout, false); });
}

int32_t VORTA_GetDownloadPos(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnPercent)
{
    if (pnPercent == nullptr) return VORTA_EXT_E_NULL_ARG;
    WithDownload(nPDLLHandle, nSeq, [&](DownloadInfo& info) { *pnPercent = info.nPercent; });
    return 0;
}

int32_t VORTA_SetDownloadFinishedCallback(int32_t nPDLLHandle, VORTA_DownloadFinishedCallback fn, void* pUser)
{
    return SetGlobalDownloadCallback(nPDLLHandle, VortaDllExt.m_mtxDownloadFinishedCB, VortaDllExt.m_cbDownloadFinished,
                                     fn, pUser, &DownloadInfo::cbFinished);
}

int32_t VORTA_SetDownloadNetErrorCallback(int32_t nPDLLHandle, VORTA_DownloadNetErrorCallback fn, void* pUser)
{
    return SetGlobalDownloadCallback(nPDLLHandle, VortaDllExt.m_mtxDownloadNetErrorCB, VortaDllExt.m_cbDownloadNetError,
                                     fn, pUser, &DownloadInfo::cbNetError);
}

int32_t VORTA_SetDownloadProgressCallback(int32_t nPDLLHandle, VORTA_DownloadProgressCallback fn, void* pUser)
{
    return SetGlobalDownloadCallback(nPDLLHandle, VortaDllExt.m_mtxDownloadProgressCB, VortaDllExt.m_cbDownloadProgress,
                                     fn, pUser, &DownloadInfo::cbProgress);
}

int32_t VORTA_SetVORTADownloadProgressBySeq(int32_t nPDLLHandle, int32_t nSeq, VORTA_DownloadProgressCallback fn,
                                            void* pUser)
{
    WithDownload(nPDLLHandle, nSeq, [&](DownloadInfo& info) { info.cbProgress = {fn, pUser}; });
    return 0;
}

int32_t VORTA_SetVORTADownloadFinishedBySeq(int32_t nPDLLHandle, int32_t nSeq, VORTA_DownloadFinishedCallback fn,
                                            void* pUser)
{
    WithDownload(nPDLLHandle, nSeq, [&](DownloadInfo& info) { info.cbFinished = {fn, pUser}; });
    return 0;
}

int32_t VORTA_SetVORTADownloadDataCallbackBySeq(int32_t nPDLLHandle, int32_t nSeq, VORTA_DownloadDataCallback fn,
                                                void* pUser)
{
    WithDownload(nPDLLHandle, nSeq, [&](DownloadInfo& info) { info.cbData = {fn, pUser}; });
    return 0;
}

int32_t VORTA_SetDownloadPartition(int32_t nPDLLHandle, int32_t nSeq, const char* szBaseName, const char* szExtension,
                                   uint32_t nLimitBytes)
{
    if (szBaseName == nullptr || szExtension == nullptr) return 0;
    // The first partition's name must fit whole; a later one whose number makes it too long is not
    // opened, and its data are reported as lost.
    char first[kPathLen];
    if (std::strlen(szExtension) >= kPartitionExtLen || !MakePartitionName(first, szBaseName, 1, szExtension))
        return VORTA_EXT_E_FILE_NAME_LONG;
    WithDownload(nPDLLHandle, nSeq,
                 [&](DownloadInfo& info) { info.file.SetPartitions(szBaseName, szExtension, nLimitBytes); });
    return 0;
}

int32_t VORTA_GetFileNameFormDownloadInfoBySeq(int32_t nPDLLHandle, int32_t nSeq, char* szBuf, int32_t nSize)
{
    if (szBuf == nullptr || nSize < 1) return VORTA_EXT_E_NULL_ARG;
    const bool bFound = WithDownload(
        nPDLLHandle, nSeq, [&](DownloadInfo& info) { CopyText(szBuf, static_cast<size_t>(nSize), info.file.Name()); });
    return bFound ? 0 : VORTA_EXT_E_NULL_ARG;
}

}  // extern "C"
