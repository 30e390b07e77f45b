// Downloads: starts by file and by time, stops, pause and resume, the global callbacks; the end of a
// download on its timer; teardown of every download.
#include <strings.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/ExtLog.h"
#include "core/PDLLVortaExt.h"
#include "record/DownloadInfo.h"
#include "record/RecordService.h"
#include "Vorta_Core.h"
#include "VortaConverter.h"

// Runs recorded-stream downloads on top of the core SDK, from the exported calls through to
// teardown. A start fills a shared DownloadInfo, opens the core stream and stores the record in
// the map under handle and sequence; later calls look it up there and work on it under its own
// mutex. The map mutex covers lookups, insertions and removals, and the open itself, while
// teardown happens after it is released. A supervision timer ends a download either as silent or
// as finished, and both ways lead to StopDownload. Removing the map entry decides which caller
// tears the record down, so teardown happens once.
static_assert(sizeof(VORTA_RECORD_FILE_ENTRY) == sizeof(VORTA_RECORD_FILE), "record file entries match the core's");
// StartDownload hands the caller's format code to VCONV_Create without translating it, so these
// values must stay equal.
static_assert(VORTA_FORMAT_FLV == VCONV_FORMAT_FLV && VORTA_FORMAT_MP4 == VCONV_FORMAT_MP4 &&
                  VORTA_FORMAT_TS == VCONV_FORMAT_TS && VORTA_FORMAT_MKV == VCONV_FORMAT_MKV,
              "the header's output formats are the converter's codes");
// EstimateBytes fills the extension's request and copies it bytewise into the core's struct; a
// difference in size would cut the query or read past it.
static_assert(sizeof(VORTA_RECORD_QUERY_REQUEST) == sizeof(VORTA_RECORD_QUERY), "record query matches the core's");
// Only the first sizeof(VORTA_RECORDSTREAM_REQ) bytes are copied to the core's request, so this
// one may be longer at its end but not shorter.
static_assert(sizeof(VORTA_DOWNLOAD_REQUEST) >= sizeof(VORTA_RECORDSTREAM_REQ), "download request holds the core's");

namespace {

// The first limit serves queries and opens, the second the plain close, the third the synchronous
// closes made by the timer and by CloseAllDownloads.
constexpr int32_t kCoreTimeout = 10000;
constexpr int32_t kStopTimeout = 3000;
constexpr int32_t kEndStopTimeout = 500;

// Null becomes an empty string. Text that does not fit is cut to n - 1 characters and still
// terminated, so callers that must not lose characters check the length first.
void CopyText(char* dst, size_t n, const char* src)
{
    std::snprintf(dst, n, "%s", src != nullptr ? src : "");
}

}  // namespace

void CDownloadRecordTimerHandler::OnTimer(uint32_t nTimerId)
{
    m_pService->OnDownloadTimeout(nTimerId);
}

uint64_t RecordSizeInRangeKB(const VORTA_RECORD_FILE_ENTRY* pFiles, int32_t nCount, uint64_t nStart, uint64_t nEnd)
{
    uint64_t sum = 0;
    for (int32_t i = 0; i < nCount; ++i) {
        const uint64_t b = pFiles[i].nBeginTime, e = pFiles[i].nEndTime, s = pFiles[i].nSizeKB;
        // Each file falls into at most one case; one entirely before or after the range matches
        // none and adds nothing. Equal limits count as inside, so a file that exactly fills the
        // range is taken whole.
        if (nStart <= b && nEnd >= e) {
            sum += s;
        } else if (e == b) {
            // A file of zero duration that lies inside the range was counted above; any other is
            // skipped, because the shares below divide by e - b.
            continue;
        } else if (nStart <= b && b < nEnd && nEnd <= e) {
            // The range ends inside the file. For a file from 100 to 200 with 1000 KB and a range
            // from 50 to 120, this gives 20 * 1000 / 100 = 200 KB. Multiplying first matters,
            // since 20 / 100 alone would be 0 in integers.
            sum += (nEnd - b) * s / (e - b);
        } else if (b <= nStart && nStart < e && nEnd >= e) {
            // The range begins inside the file. With the same file and a range from 150 to 400,
            // this gives 50 * 1000 / 100 = 500 KB.
            sum += (e - nStart) * s / (e - b);
        } else if (nStart >= b && nEnd <= e) {
            // The range lies within the file. With the same file and a range from 120 to 150, this
            // gives 30 * 1000 / 100 = 300 KB.
            sum += (nEnd - nStart) * s / (e - b);
        }
    }
    return sum;
}

// Under each callback's own mutex: the global callbacks a new download starts with.
void CRecordService::CopyGlobalCallbacks(DownloadInfo& info)
{
    {
        nxo::DMutexGuard guard(m_mtxDownloadFinishedCB);
        info.cbFinished = m_cbDownloadFinished;
    }
    {
        nxo::DMutexGuard guard(m_mtxDownloadNetErrorCB);
        info.cbNetError = m_cbDownloadNetError;
    }
    nxo::DMutexGuard guard(m_mtxDownloadProgressCB);
    info.cbProgress = m_cbDownloadProgress;
}

// The size estimate of a download by time into nBytes. False when nothing is recorded in the range or
// the query failed (nErr its result). A record whose size the platform does not know counts 0 bytes:
// the range is recorded all the same.
bool CRecordService::EstimateBytes(int32_t h, const DownloadStart& a, uint64_t& nBytes, int32_t& nErr)
{
    nBytes = 0;
    VORTA_RECORD_QUERY_REQUEST req{};
    CopyText(req.szCameraId, sizeof req.szCameraId, a.szCameraId);
    req.nFlag = 1;
    req.nSourceType = a.nSourceType;
    req.nStartTime = a.nStart;
    req.nEndTime = a.nEnd;
    VORTA_RECORD_QUERY query;
    std::memcpy(&query, &req, sizeof query);
    int32_t nCount = 0;
    nErr = m_platform.core.QueryRecord(h, &query, &nCount, kCoreTimeout);
    if (nErr != 0 || nCount < 1) return false;
    std::vector<VORTA_RECORD_FILE> files(static_cast<size_t>(nCount));
    VORTA_RECORD_RESULT result{};
    CopyText(result.szCameraId, sizeof result.szCameraId, a.szCameraId);
    result.nCapacity = nCount;
    result.pFiles = files.data();
    if ((nErr = m_platform.core.GetRecordInfo(h, &result)) != 0) return false;
    std::vector<VORTA_RECORD_FILE_ENTRY> entries(files.size());
    std::memcpy(entries.data(), files.data(), files.size() * sizeof(VORTA_RECORD_FILE));
    const int32_t n = result.nCount < nCount ? result.nCount : nCount;
    nBytes = RecordSizeInRangeKB(entries.data(), n, a.nStart, a.nEnd) * 1024;
    return n > 0;
}

ExtStatus CRecordService::StartDownload(int32_t h, const DownloadStart& a, int32_t* pnSeq)
{
    const bool bByFile = a.eBy == DownloadStart::EBy::kFile;
    if (pnSeq == nullptr || a.szCameraId == nullptr || a.szFileName == nullptr || (bByFile && a.pFile == nullptr))
        return {ExtResult::kBadArgument};
    if (!FitsPathField(a.szFileName)) return {ExtResult::kNameTooLong};
    auto pInfo = std::make_shared<DownloadInfo>();
    DownloadInfo& info = *pInfo;
    info.nPDLLHandle = h;
    info.file.SetName(a.szFileName);
    info.strCameraId = a.szCameraId;
    if (bByFile) {
        info.nTotalBytes = static_cast<uint64_t>(a.pFile->nSizeKB) * 1024;
    } else {
        int32_t nErr = 0;
        if (!EstimateBytes(h, a, info.nTotalBytes, nErr)) return ExtStatus::Forward(nErr);
    }
    CopyGlobalCallbacks(info);
    VORTA_MEDIA_DATA_CB fnData = fnMediaDataCallback;
    if (a.nFormat) {
        info.nFormat = *a.nFormat;
        if (info.nFormat == kDownloadFormatAvi) {
            fnData = fnAVIMediaDataCallback;
        } else if (info.converter.Create(info.nFormat, info.file.Name()) != VCONV_OK) {
            return {ExtResult::kConverterRefused};
        }
    }
    VORTA_DOWNLOAD_REQUEST req{};
    CopyText(req.szCameraId, sizeof req.szCameraId, a.szCameraId);
    req.nFlag = 1;
    req.nMode = 2;
    req.nSource = bByFile ? a.pFile->nIndex : a.nSourceType;
    if (!bByFile) {
        req.nStartTime = a.nStart;
        req.nEndTime = a.nEnd;
    }
    VORTA_RECORDSTREAM_REQ coreReq;
    std::memcpy(&coreReq, &req, sizeof coreReq);
    // Known before the first block: a type-18 device's packets take the reassembly path from the start.
    int32_t nDeviceType = 0;
    if (m_platform.core.GetDeviceInfoById(h, a.szCameraId, &nDeviceType) == 0)
        info.nDeviceType = static_cast<uint32_t>(nDeviceType);
    int32_t nSeq = 0;
    int32_t ret;
    {
        // Held across the open so that the first block, which may come before the record is stored,
        // waits for it instead of being dropped.
        nxo::DMutexGuard guard(m_mtxDownload);
        ret = bByFile ? m_platform.core.GetRecordStreamByFile(h, &nSeq, &coreReq, fnData, this, kCoreTimeout)
                      : m_platform.core.GetRecordStreamByTime(h, &nSeq, &coreReq, fnData, this, a.nTimeout);
        if (ret == 0) {
            info.nSeq = static_cast<uint32_t>(nSeq);
            info.supervision.Start(m_platform.timers, new CDownloadRecordTimerHandler(this),
                                   VortaDllExt.m_IntervalTime.load());
            m_mapDownload[SeqKey{h, nSeq}] = pInfo;
        }
    }
    // A start the core refused: the record's parts (its converter) go with it.
    if (ret != 0) return ExtStatus::Forward(ret);
    if (!bByFile) {
        OBJ_LOG("DownloadRecordByTime", kLogProgress,
                "[VORTA_EXT]DownloadRecordByTime():pInfo->nTimeInterval = m_IntervalTime");
    }
    *pnSeq = nSeq;
    return {};
}

std::vector<std::shared_ptr<DownloadInfo>> CRecordService::DownloadsOfHandle(int32_t h)
{
    std::vector<std::shared_ptr<DownloadInfo>> mine;
    nxo::DMutexGuard guard(m_mtxDownload);
    for (const auto& [key, info] : m_mapDownload)
        if (key.nPDLLHandle == h) mine.push_back(info);
    return mine;
}

bool CRecordService::SeqOfFileName(int32_t h, const char* szFileName, int32_t& nSeq)
{
    if (szFileName == nullptr) return false;
    std::vector<std::pair<int32_t, std::shared_ptr<DownloadInfo>>> mine;
    {
        nxo::DMutexGuard guard(m_mtxDownload);
        for (const auto& [key, info] : m_mapDownload)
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

bool CRecordService::WithDownload(int32_t h, int32_t seq, const std::function<void(DownloadInfo&)>& f)
{
    std::shared_ptr<DownloadInfo> info;
    {
        nxo::DMutexGuard guard(m_mtxDownload);
        auto it = m_mapDownload.find(SeqKey{h, seq});
        if (it == m_mapDownload.end()) return false;
        info = it->second;
    }
    std::lock_guard<nxo::DMutex> lock(info->mtx);
    if (info->bRemoved) return false;
    f(*info);
    return true;
}

ExtResult CRecordService::SetPartitions(int32_t h, int32_t seq, const char* szBase, const char* szExt,
                                        uint32_t nLimitBytes)
{
    if (szBase == nullptr || szExt == nullptr) return ExtResult::kOk;
    char first[kPathLen];
    if (std::strlen(szExt) >= kPartitionExtLen || !MakePartitionName(first, szBase, 1, szExt))
        return ExtResult::kNameTooLong;
    WithDownload(h, seq, [&](DownloadInfo& info) { info.file.SetPartitions(szBase, szExt, nLimitBytes); });
    return ExtResult::kOk;
}

ExtResult CRecordService::CopyFileName(int32_t h, int32_t seq, char* szBuf, int32_t nSize)
{
    if (szBuf == nullptr || nSize < 1) return ExtResult::kBadArgument;
    const bool bFound = WithDownload(
        h, seq, [&](DownloadInfo& info) { CopyText(szBuf, static_cast<size_t>(nSize), info.file.Name()); });
    return bFound ? ExtResult::kOk : ExtResult::kNoStream;
}

namespace {

// Stores a global callback and writes it into every running download given.
template <class Fn>
void SetGlobalCallback(nxo::DMutex& mtx, CallbackPair<Fn>& global, Fn fn, void* pUser,
                       const std::vector<std::shared_ptr<DownloadInfo>>& downloads,
                       CallbackPair<Fn> DownloadInfo::*member)
{
    {
        nxo::DMutexGuard guard(mtx);
        global = {fn, pUser};
    }
    for (const auto& info : downloads) {
        std::lock_guard<nxo::DMutex> lock(info->mtx);
        (*info).*member = {fn, pUser};
    }
}

}  // namespace

void CRecordService::SetFinishedCallback(int32_t h, VORTA_DownloadFinishedCallback fn, void* pUser)
{
    SetGlobalCallback(m_mtxDownloadFinishedCB, m_cbDownloadFinished, fn, pUser, DownloadsOfHandle(h),
                      &DownloadInfo::cbFinished);
}

void CRecordService::SetNetErrorCallback(int32_t h, VORTA_DownloadNetErrorCallback fn, void* pUser)
{
    SetGlobalCallback(m_mtxDownloadNetErrorCB, m_cbDownloadNetError, fn, pUser, DownloadsOfHandle(h),
                      &DownloadInfo::cbNetError);
}

void CRecordService::SetProgressCallback(int32_t h, VORTA_DownloadProgressCallback fn, void* pUser)
{
    SetGlobalCallback(m_mtxDownloadProgressCB, m_cbDownloadProgress, fn, pUser, DownloadsOfHandle(h),
                      &DownloadInfo::cbProgress);
}

int32_t CRecordService::PauseDownload(int32_t h, int32_t seq, int32_t nTimeout, bool bPause)
{
    const int32_t ret = bPause ? m_platform.core.PauseRecordStreamBySeq(h, seq, nTimeout)
                               : m_platform.core.ResumeRecordStreamBySeq(h, seq, nTimeout);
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

int32_t CRecordService::StopDownload(int32_t h, int32_t seq, bool bSynchro, int32_t nTimeout, uint32_t* pnFileNum,
                                     bool bDrain)
{
    int32_t ret;
    if (bSynchro) {
        ret = m_platform.core.SynchroCloseRecordStreamBySeq(h, seq, nTimeout);
        OBJ_LOG("StopDownloadRecord", kLogProgress, "VORTA_SynchroCloseRecordStreamBySeq() nRet = %d", ret);
    } else {
        ret = m_platform.core.CloseRecordStreamBySeq(h, seq, kStopTimeout);
        OBJ_LOG("StopDownloadRecord", kLogProgress, "VORTA_CloseRecordStreamBySeq() nRet = %d", ret);
    }
    std::shared_ptr<DownloadInfo> info;
    {
        nxo::DMutexGuard guard(m_mtxDownload);
        auto it = m_mapDownload.find(SeqKey{h, seq});
        if (it != m_mapDownload.end()) {
            info = std::move(it->second);
            m_mapDownload.erase(it);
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

void CRecordService::OnDownloadTimeout(uint32_t nTimerId)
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
        if (!bSilent && !pInfo->bStreamEnded)
            WriteHeldDownloadFrames(*pInfo, CStreamLossMeter::EEnd::kStreamEnd, m_platform.players);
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
            nxo::DMutexGuard guard(VortaDllExt.m_mtxDisconnectCB);
            const auto& cb = VortaDllExt.m_cbDisconnect;
            if (cb.fn != nullptr) {
                cb.fn(key.nPDLLHandle, key.nSeq, strCameraId.c_str(), static_cast<uint32_t>(strCameraId.size()), 7,
                      cb.pUser);
            }
        }
        OBJ_LOG("OnDownloadTimeout", kLogProgress, "MediaDataDisconnect over!\n");
    } else {
        // Data that no file could take is not hidden behind a finished report.
        if (nLostBlocks > 0 && cbNetError.fn != nullptr) cbNetError.fn(key.nPDLLHandle, key.nSeq, cbNetError.pUser);
        if (cbProgress.fn != nullptr) cbProgress.fn(key.nPDLLHandle, key.nSeq, 100, cbProgress.pUser);
        if (cbFinished.fn != nullptr) cbFinished.fn(key.nPDLLHandle, key.nSeq, cbFinished.pUser);
    }
    const int32_t ret = StopDownload(key.nPDLLHandle, key.nSeq, true, kEndStopTimeout, nullptr, !bSilent);
    OBJ_LOG("OnDownloadTimeout", kLogProgress, "[VORTA_Ext] SynchroStopDownloadRecord = %d", ret);
}

void CRecordService::CloseAllDownloads(bool bCloseCore, std::optional<int32_t> onlyHandle)
{
    std::map<SeqKey, std::shared_ptr<DownloadInfo>> all;
    {
        nxo::DMutexGuard guard(m_mtxDownload);
        TakeEntriesOfHandle(m_mapDownload, all, onlyHandle);
    }
    for (auto& [key, info] : all) {
        info->avi.RequestStop();
        // Closed outside every lock: the close waits for a running callback of the download.
        if (bCloseCore) m_platform.core.SynchroCloseRecordStreamBySeq(key.nPDLLHandle, key.nSeq, kEndStopTimeout);
        std::lock_guard<nxo::DMutex> lock(info->mtx);
        if (bCloseCore) {
            // No block comes any more: the frames the parser holds go into the file and the converter
            // (which the converter library's clean-up after this would finish without them). The
            // application is tearing down: its data callback is not called from here.
            info->cbData = {};
            WriteHeldDownloadFrames(*info, CStreamLossMeter::EEnd::kStop, m_platform.players);
        }
        ReleaseDownload(*info, false);
    }
}

std::shared_ptr<DownloadInfo> CRecordService::LockDownload(const SeqKey& key, std::unique_lock<nxo::DMutex>& lock)
{
    std::shared_ptr<DownloadInfo> info;
    {
        nxo::DMutexGuard guard(m_mtxDownload);
        auto it = m_mapDownload.find(key);
        if (it == m_mapDownload.end()) return nullptr;
        info = it->second;
    }
    lock = std::unique_lock<nxo::DMutex>(info->mtx);
    if (info->bRemoved) {
        lock.unlock();
        return nullptr;
    }
    return info;
}

void CRecordService::AdoptDownloadForTest(const SeqKey& key, std::shared_ptr<DownloadInfo> info)
{
    nxo::DMutexGuard guard(m_mtxDownload);
    m_mapDownload[key] = std::move(info);
}

void CRecordService::RemoveDownloadForTest(const SeqKey& key)
{
    nxo::DMutexGuard guard(m_mtxDownload);
    m_mapDownload.erase(key);
}

std::map<SeqKey, std::shared_ptr<DownloadInfo>> CRecordService::DownloadsForTest()
{
    nxo::DMutexGuard guard(m_mtxDownload);
    return m_mapDownload;
}
