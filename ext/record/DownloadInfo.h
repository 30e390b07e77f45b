// The record of one download and of one record-by-camera stream.
#pragma once

#include <cstdint>
#include <string>

#include <nxo/DMutex.h>
#include <nxo/DRefObj.h>
#include <nxo/DTimerMgr.h>

#include "record/AviRecorder.h"
#include "stream/ConverterHandle.h"
#include "record/DownloadSupervision.h"
#include "core/CallbackSlot.h"
#include "stream/MediaPipeline.h"
#include "core/PlayInfo.h"
#include "record/RecordFile.h"
#include "stream/StreamLossMeter.h"
#include "Vorta_Ext.h"

// Output format of a download written by a recording player into an AVI file.
constexpr uint32_t kDownloadFormatAvi = VORTA_FORMAT_AVI;

class CExtPlayerFactory;
class CRecordService;

// Fires a download's supervision timer into its record service.
class CDownloadRecordTimerHandler : public nxo::DTimerHandler {
public:
    explicit CDownloadRecordTimerHandler(CRecordService* pService) : m_pService(pService) {}
    void OnTimer(uint32_t nTimerId) override;

private:
    CRecordService* m_pService;
};

struct DownloadInfo {
    // Guards every field below. Taken after the download map mutex, never before it; held while a
    // block is written and while its callbacks run.
    nxo::DMutex mtx;
    // Set when the download was torn down while a callback of it still ran (a stop from inside
    // one): the rest of that block touches nothing.
    bool bRemoved = false;

    int32_t nPDLLHandle = 0;
    uint32_t nSeq = 0;
    std::string strCameraId;
    CallbackPair<VORTA_DownloadFinishedCallback> cbFinished;
    CallbackPair<VORTA_DownloadProgressCallback> cbProgress;
    CallbackPair<VORTA_DownloadNetErrorCallback> cbNetError;
    CallbackPair<VORTA_DownloadDataCallback> cbData;
    uint64_t nTotalBytes = 0;
    uint64_t nRecvBytes = 0;
    uint32_t nPercent = 0;
    uint32_t nProviderKind = 0;
    uint32_t nDeviceType = 0;
    uint32_t nFormat = 0;
    // The end of the stream was seen (its end block, or the silence that ends a cascaded camera's
    // download) and the parser flushed.
    bool bStreamEnded = false;
    // Blocks whose data did not all reach the output: no file could be opened for them, or stream
    // bytes of them reached no written piece (see loss). Reported before the finished callback.
    uint64_t nLostBlocks = 0;
    CStreamLossMeter loss;

    // The parts the download owns. ReleaseDownload resets them in the order opposite to this one,
    // which is also the order a record never released (a start that failed) lets them go in:
    // supervision first (no expiry comes any more), then the AVI recording player (it may still be
    // writing from what it holds), the file, the converter (its container's end), and the pipeline
    // (the stream parser, or the fragment assembler of type-18 devices).
    CMediaPipeline pipeline;
    CConverterHandle converter;
    CRecordFile file;
    CAviRecorder avi;
    CDownloadSupervision supervision;
};

struct CameraRecordInfo {
    nxo::DMutex mtx;  // the data callback against the stop
    int32_t nPDLLHandle = 0;
    uint32_t nSeq = 0;
    uint32_t nProviderKind = 0;
    // Stream bytes that did not reach the file; logged per block and in sum at the stop.
    CStreamLossMeter loss;
    // Released file first, then the pipeline (the reverse of this order).
    CMediaPipeline pipeline;
    CRecordFile file;
};

// Releases what a download owns, its parts in their stated order. bDrain: let the AVI recording
// player finish what it holds (the download ended) instead of stopping at once. Called with the
// record's mutex held.
void ReleaseDownload(DownloadInfo& info, bool bDrain);
// Flushes the download's pipeline and writes the frames it held into its file, converter and data
// callback, or (AVI, at the stream's end only) gives them to the recording player, which players
// makes. eEnd: kStreamEnd at the stream's end block, kStop when the download is torn down (a frame
// cut short is no loss then).
// Called with the record's mutex held.
void WriteHeldDownloadFrames(DownloadInfo& info, CStreamLossMeter::EEnd eEnd, CExtPlayerFactory& players);
// A download that has ended: its converter writes what it holds and the container's end now, so that
// the file is complete when finished is reported; a container that cannot be finished is lost data.
// Input after this is refused by the converter (and counted). Called with the record's mutex held.
void FinishDownloadContainer(DownloadInfo& info);
// The media data callbacks given to the core SDK for downloads (user data = the record service).
int32_t fnMediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId, int32_t nValue,
                            const uint8_t* pData, int32_t nDataLen, void* pUser);
int32_t fnAVIMediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId, int32_t nValue,
                               const uint8_t* pData, int32_t nDataLen, void* pUser);
// KB of the record files that fall into [nStart, nEnd): whole files fully, others by the share of
// their time inside the range (64-bit integer arithmetic).
uint64_t RecordSizeInRangeKB(const VORTA_RECORD_FILE_ENTRY* pFiles, int32_t nCount, uint64_t nStart, uint64_t nEnd);
