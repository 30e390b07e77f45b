// The record family's exports: downloads, recordings of running streams, record by camera, the
// file cut.
#include "core/ExtLog.h"
#include "core/ExtResult.h"
#include "record/FileCut.h"
#include "record/LocalRecord.h"
#include "record/RecordService.h"
#include "Vorta_Ext.h"

namespace {

// The first half of the key into kRecordCodes. The same family result may leave two exports as
// different codes: kRefused goes out as VORTA_EXT_E_COLOR_RECORD for kStartRecord but as
// VORTA_EXT_E_STEP_PLAY for kStopRecord, so each export has to pass its own value to Code. Exports
// that must answer alike share a value. An export whose service call already returns a finished
// code has no value here.
enum class RecordExport {
    kDownloadByFile,
    kDownloadByFileEx,
    kDownloadByTime,
    kDownloadByTimeEx,
    kByFileName,  // the stops, pauses and resumes that name the download by its file
    kGetDownloadPos,
    kSetDownloadPartition,
    kGetFileName,
    kStartRecord,
    kStopRecord,
    kStartRecordEx,  // and VORTA_StartRecordToFLV
    kStopRecordEx,   // and VORTA_StopRecordToFLV
    kStartRecordByCameraId,
    kFileCut,
};

// What each export returns for a result of the family (kOk is 0, forwarded codes go out as they
// came). A converter that cannot be made is 1026 for the downloads by file and 1032 for those by
// time; a download that no file name names is 1009, as a null one.
constexpr ExtResultRow<RecordExport> kRecordCodes[] = {
    {RecordExport::kDownloadByFile, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kDownloadByFile, ExtResult::kNameTooLong, VORTA_EXT_E_FILE_NAME_LONG},
    {RecordExport::kDownloadByFileEx, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kDownloadByFileEx, ExtResult::kNameTooLong, VORTA_EXT_E_FILE_NAME_LONG},
    {RecordExport::kDownloadByFileEx, ExtResult::kConverterRefused, VORTA_EXT_E_COLOR_RECORD},
    {RecordExport::kDownloadByTime, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kDownloadByTime, ExtResult::kNameTooLong, VORTA_EXT_E_FILE_NAME_LONG},
    {RecordExport::kDownloadByTimeEx, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kDownloadByTimeEx, ExtResult::kNameTooLong, VORTA_EXT_E_FILE_NAME_LONG},
    {RecordExport::kDownloadByTimeEx, ExtResult::kConverterRefused, VORTA_EXT_E_CONVERTER},
    {RecordExport::kByFileName, ExtResult::kNoStream, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kGetDownloadPos, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kSetDownloadPartition, ExtResult::kNameTooLong, VORTA_EXT_E_FILE_NAME_LONG},
    {RecordExport::kGetFileName, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kGetFileName, ExtResult::kNoStream, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kStartRecord, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kStartRecord, ExtResult::kNameTooLong, VORTA_EXT_E_FILE_NAME_LONG},
    {RecordExport::kStartRecord, ExtResult::kNoStream, VORTA_EXT_E_NO_STREAM},
    {RecordExport::kStartRecord, ExtResult::kRefused, VORTA_EXT_E_COLOR_RECORD},
    {RecordExport::kStopRecord, ExtResult::kNoStream, VORTA_EXT_E_NO_STREAM},
    {RecordExport::kStopRecord, ExtResult::kRefused, VORTA_EXT_E_STEP_PLAY},
    {RecordExport::kStartRecordEx, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kStartRecordEx, ExtResult::kNameTooLong, VORTA_EXT_E_FILE_NAME_LONG},
    {RecordExport::kStartRecordEx, ExtResult::kConverterRefused, VORTA_EXT_E_COLOR_RECORD},
    {RecordExport::kStopRecordEx, ExtResult::kDataLost, VORTA_EXT_E_RECORD_LOST},
    {RecordExport::kStartRecordByCameraId, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kStartRecordByCameraId, ExtResult::kNameTooLong, VORTA_EXT_E_FILE_NAME_LONG},
    {RecordExport::kFileCut, ExtResult::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {RecordExport::kFileCut, ExtResult::kNameTooLong, VORTA_EXT_E_FILE_NAME_LONG},
    {RecordExport::kFileCut, ExtResult::kFileUnreadable, VORTA_EXT_E_FILE_READ},
    {RecordExport::kFileCut, ExtResult::kFileNotCreated, VORTA_EXT_E_FILE_CREATE},
};

// Turns a result of the family into the number the application receives, by the pair of export and
// result. For example, kFileCut with kFileNotCreated gives VORTA_EXT_E_FILE_CREATE. When an
// operation gains a new failure result, a row under its export's value belongs in the table too.
int32_t Code(RecordExport exp, ExtStatus status)
{
    return CodeOf(kRecordCodes, exp, status);
}

// An operation by seq on the handle's download writing szFileName; 1009 when there is none.
template <class F>
int32_t ByFileName(int32_t nPDLLHandle, const char* szFileName, F&& f)
{
    int32_t nSeq = 0;
    // The lookup comes first because the service's operations know a download by its seq only. On
    // a miss f is not called, so a stop or pause by an unknown name touches no download.
    if (!RecordService().SeqOfFileName(nPDLLHandle, szFileName, nSeq))
        return Code(RecordExport::kByFileName, {ExtResult::kNoStream});
    // The result of f is returned as it is: StopDownload and PauseDownload give finished codes,
    // which must not go through the table a second time.
    return f(nSeq);
}

// Gathers the arguments of a download by file. No eBy is set, so these downloads rely on the
// default in DownloadStart; changing that default would change them. Null arguments are not tested
// here: they reach StartDownload, and its kBadArgument has a row for each download export.
DownloadStart ByFile(const char* szCameraId, const VORTA_RECORD_FILE_ENTRY* pFile, const char* szFileName)
{
    DownloadStart a;
    a.szCameraId = szCameraId;
    a.pFile = pFile;
    a.szFileName = szFileName;
    return a;
}

DownloadStart ByTime(const char* szCameraId, int32_t nSourceType, uint64_t nStart, uint64_t nEnd,
                     const char* szFileName)
{
    DownloadStart a;
    // This must be set, or the request would keep the default kind that ByFile relies on, and the
    // time span below would not be what selects the recording.
    a.eBy = DownloadStart::EBy::kTime;
    a.szCameraId = szCameraId;
    a.nSourceType = nSourceType;
    a.nStart = nStart;
    a.nEnd = nEnd;
    a.szFileName = szFileName;
    return a;
}

}  // namespace

extern "C" {

int32_t VORTA_DownloadRecordByFile(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId,
                                   const VORTA_RECORD_FILE_ENTRY* pFile, const char* szFileName)
{
    return Code(RecordExport::kDownloadByFile,
                RecordService().StartDownload(nPDLLHandle, ByFile(szCameraId, pFile, szFileName), pnSeq));
}

int32_t VORTA_DownloadRecordByFileEx(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId,
                                     const VORTA_RECORD_FILE_ENTRY* pFile, const char* szFileName, uint32_t nFormat)
{
    DownloadStart a = ByFile(szCameraId, pFile, szFileName);
    // The format is the one thing this export adds to the plain download by file, which leaves the
    // field at its default. It is also why kConverterRefused has a row for this export and none
    // for the plain one.
    a.nFormat = nFormat;
    return Code(RecordExport::kDownloadByFileEx, RecordService().StartDownload(nPDLLHandle, a, pnSeq));
}

int32_t VORTA_DownloadRecordByTime(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId, int32_t nSourceType,
                                   uint64_t nStart, uint64_t nEnd, const char* szFileName, int32_t nTimeout)
{
    DownloadStart a = ByTime(szCameraId, nSourceType, nStart, nEnd, szFileName);
    a.nTimeout = nTimeout;
    // A local seq, so that the log line below has a value to print even when the start failed or
    // the application gave no pnSeq; -1 stands for none.
    int32_t nSeq = -1;
    // A null pnSeq is passed on as null rather than hidden behind the local, so StartDownload
    // still sees what the application gave.
    const int32_t ret = Code(RecordExport::kDownloadByTime,
                             RecordService().StartDownload(nPDLLHandle, a, pnSeq != nullptr ? &nSeq : nullptr));
    // The application's variable is written only after a success that delivered a seq; otherwise
    // it keeps its old value. The test also covers a null pnSeq: the address of nSeq was not
    // handed over then, so nSeq is still -1 and nothing is dereferenced.
    if (ret == 0 && nSeq != -1) *pnSeq = nSeq;
    // Logged for success and failure alike. Null names are replaced by empty ones because %s must
    // not be given a null pointer.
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
    // The reserved last parameter is ignored, and a.nTimeout stays at its default, unlike in
    // VORTA_DownloadRecordByTime.
    DownloadStart a = ByTime(szCameraId, nSourceType, nStart, nEnd, szFileName);
    a.nFormat = nFormat;
    return Code(RecordExport::kDownloadByTimeEx, RecordService().StartDownload(nPDLLHandle, a, pnSeq));
}

int32_t VORTA_StopDownloadRecord(int32_t nPDLLHandle, int32_t nSeq)
{
    // All the stop exports end in this one service call. The third argument and the timeout tell
    // them apart: false and 0 here, true and the application's nTimeout in the Synchro exports.
    return RecordService().StopDownload(nPDLLHandle, nSeq, false, 0, nullptr, false);
}

int32_t VORTA_StopDownloadRecordAndGetFileNum(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnFileNum)
{
    return RecordService().StopDownload(nPDLLHandle, nSeq, false, 0, pnFileNum, false);
}

int32_t VORTA_StopDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName)
{
    // Capturing by reference is sound because ByFileName calls the lambda before it returns and
    // does not keep it.
    return ByFileName(nPDLLHandle, szFileName, [&](int32_t nSeq) {
        return RecordService().StopDownload(nPDLLHandle, nSeq, false, 0, nullptr, false);
    });
}

int32_t VORTA_SynchroStopDownloadRecord(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return RecordService().StopDownload(nPDLLHandle, nSeq, true, nTimeout, nullptr, false);
}

int32_t VORTA_SynchroStopDownloadRecordAndGetFileNum(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnFileNum,
                                                     int32_t nTimeout)
{
    // Mind the order: the export takes pnFileNum before nTimeout, StopDownload takes the timeout
    // first.
    return RecordService().StopDownload(nPDLLHandle, nSeq, true, nTimeout, pnFileNum, false);
}

int32_t VORTA_SynchroStopDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName, int32_t nTimeout)
{
    return ByFileName(nPDLLHandle, szFileName, [&](int32_t nSeq) {
        return RecordService().StopDownload(nPDLLHandle, nSeq, true, nTimeout, nullptr, false);
    });
}

int32_t VORTA_PauseDownloadRecord(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    // Pause and resume are one service call; the last argument decides, true to pause and false to
    // resume.
    return RecordService().PauseDownload(nPDLLHandle, nSeq, nTimeout, true);
}

int32_t VORTA_PauseDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName, int32_t nTimeout)
{
    return ByFileName(nPDLLHandle, szFileName,
                      [&](int32_t nSeq) { return RecordService().PauseDownload(nPDLLHandle, nSeq, nTimeout, true); });
}

int32_t VORTA_ResumeDownloadRecord(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return RecordService().PauseDownload(nPDLLHandle, nSeq, nTimeout, false);
}

int32_t VORTA_ResumeDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName, int32_t nTimeout)
{
    return ByFileName(nPDLLHandle, szFileName,
                      [&](int32_t nSeq) { return RecordService().PauseDownload(nPDLLHandle, nSeq, nTimeout, false); });
}

int32_t VORTA_GetDownloadPos(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnPercent)
{
    // Tested before the service is asked, since the lambda below writes through the pointer
    // unconditionally.
    if (pnPercent == nullptr) return Code(RecordExport::kGetDownloadPos, {ExtResult::kBadArgument});
    // The outcome of the lookup is not passed on. If no download has this seq, the lambda has
    // nothing to run on, the return is still 0 and *pnPercent keeps the application's own value.
    RecordService().WithDownload(nPDLLHandle, nSeq, [&](DownloadInfo& info) { *pnPercent = info.nPercent; });
    return 0;
}

int32_t VORTA_SetDownloadFinishedCallback(int32_t nPDLLHandle, VORTA_DownloadFinishedCallback fn, void* pUser)
{
    // Set for the handle as a whole, whereas the BySeq exports further down write into the
    // DownloadInfo of a single download.
    RecordService().SetFinishedCallback(nPDLLHandle, fn, pUser);
    return 0;
}

int32_t VORTA_SetDownloadNetErrorCallback(int32_t nPDLLHandle, VORTA_DownloadNetErrorCallback fn, void* pUser)
{
    RecordService().SetNetErrorCallback(nPDLLHandle, fn, pUser);
    return 0;
}

int32_t VORTA_SetDownloadProgressCallback(int32_t nPDLLHandle, VORTA_DownloadProgressCallback fn, void* pUser)
{
    RecordService().SetProgressCallback(nPDLLHandle, fn, pUser);
    return 0;
}

int32_t VORTA_SetVORTADownloadProgressBySeq(int32_t nPDLLHandle, int32_t nSeq, VORTA_DownloadProgressCallback fn,
                                            void* pUser)
{
    // Function and user pointer are replaced together in one assignment, so one is not left paired
    // with the other's predecessor. The return is 0 whether or not the seq named a download.
    RecordService().WithDownload(nPDLLHandle, nSeq, [&](DownloadInfo& info) { info.cbProgress = {fn, pUser}; });
    return 0;
}

int32_t VORTA_SetVORTADownloadFinishedBySeq(int32_t nPDLLHandle, int32_t nSeq, VORTA_DownloadFinishedCallback fn,
                                            void* pUser)
{
    RecordService().WithDownload(nPDLLHandle, nSeq, [&](DownloadInfo& info) { info.cbFinished = {fn, pUser}; });
    return 0;
}

int32_t VORTA_SetVORTADownloadDataCallbackBySeq(int32_t nPDLLHandle, int32_t nSeq, VORTA_DownloadDataCallback fn,
                                                void* pUser)
{
    RecordService().WithDownload(nPDLLHandle, nSeq, [&](DownloadInfo& info) { info.cbData = {fn, pUser}; });
    return 0;
}

int32_t VORTA_SetDownloadPartition(int32_t nPDLLHandle, int32_t nSeq, const char* szBaseName, const char* szExtension,
                                   uint32_t nLimitBytes)
{
    return Code(RecordExport::kSetDownloadPartition,
                {RecordService().SetPartitions(nPDLLHandle, nSeq, szBaseName, szExtension, nLimitBytes)});
}

int32_t VORTA_GetFileNameFormDownloadInfoBySeq(int32_t nPDLLHandle, int32_t nSeq, char* szBuf, int32_t nSize)
{
    // A bad buffer and an unknown seq both leave as VORTA_EXT_E_NULL_ARG, so the application
    // cannot tell them apart by the code.
    return Code(RecordExport::kGetFileName, {RecordService().CopyFileName(nPDLLHandle, nSeq, szBuf, nSize)});
}

int32_t VORTA_StartRecord(int32_t nPDLLHandle, int32_t nSeq, const char* szFileName, int32_t nType)
{
    // The name is judged before the stream: a null name gives VORTA_EXT_E_NULL_ARG even for an
    // unknown seq. A name of 259 bytes passes, one of 260 gives VORTA_EXT_E_FILE_NAME_LONG. A
    // stream whose player has no port yet counts as no stream.
    return Code(RecordExport::kStartRecord, {StartPlayerRecord(nPDLLHandle, nSeq, szFileName, nType)});
}

int32_t VORTA_StopRecord(int32_t nPDLLHandle, int32_t nSeq)
{
    return Code(RecordExport::kStopRecord, {StopPlayerRecord(nPDLLHandle, nSeq)});
}

int32_t VORTA_StartRecordEx(int32_t nPDLLHandle, int32_t nSeq, const char* szFileName, uint32_t nFormat)
{
    // No row for kNoStream is needed, as an unknown stream comes back as kOk. When the new
    // recording is refused, one already running on the stream goes on, because it is taken out
    // only after the new converter exists.
    return Code(RecordExport::kStartRecordEx, {StartConverterRecord(nPDLLHandle, nSeq, szFileName, nFormat)});
}

int32_t VORTA_StartRecordToFLV(int32_t nPDLLHandle, int32_t nSeq, const char* szFileName)
{
    // Uses the key of VORTA_StartRecordEx, so both answer with the same codes.
    return Code(RecordExport::kStartRecordEx, {StartConverterRecord(nPDLLHandle, nSeq, szFileName, VORTA_FORMAT_FLV)});
}

// The alias below refers to this function by its symbol name as a string, which works because
// extern "C" keeps the name unmangled and the definition is in the same translation unit. Renaming
// or moving this function means changing the alias as well. Stopping a stream that has no
// recording returns 0.
int32_t VORTA_StopRecordEx(int32_t nPDLLHandle, int32_t nSeq)
{
    return Code(RecordExport::kStopRecordEx, {StopConverterRecord(nPDLLHandle, nSeq)});
}

// The same function under its second name.
int32_t VORTA_StopRecordToFLV(int32_t nPDLLHandle, int32_t nSeq) __attribute__((alias("VORTA_StopRecordEx")));

int32_t VORTA_StartRecordByCameraId(int32_t nPDLLHandle, const char* szCameraId, const char* szFileName, int32_t* pnSeq)
{
    return Code(RecordExport::kStartRecordByCameraId,
                RecordService().StartRecordByCamera(nPDLLHandle, szCameraId, szFileName, pnSeq));
}

int32_t VORTA_StopRecordCameraIdBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t /*nReserved*/)
{
    // The service call's outcome is not reported: the export returns 0 for any seq.
    RecordService().StopRecordByCamera(nPDLLHandle, nSeq);
    return 0;
}

int32_t VORTA_FileCut(const char* szSource, const char* szDest, int32_t nStart, int32_t nEnd)
{
    // Both ends of the span are included: with nStart 5 and nEnd 10, frames 5 to 10 seconds after
    // the first video frame are written, and the first one at 11 ends the cut. Equal values, such
    // as 10 and 10, are a bad argument. If the cut fails once szDest is open, the file stays with
    // what was written so far.
    const ExtResult result = CutFile(szSource, szDest, nStart, nEnd);
    const int32_t ret = Code(RecordExport::kFileCut, {result});
    // Only the two file failures are logged. CutFile reports them after its null tests, so both
    // names can be printed with %s here; with kBadArgument either could be null.
    if (result == ExtResult::kFileUnreadable || result == ExtResult::kFileNotCreated)
        API_LOG("VORTA_FileCut", kLogFailure, "[VORTA_EXT]VORTA_FileCut %s -> %s: %d", szSource, szDest, ret);
    return ret;
}

}  // extern "C"
