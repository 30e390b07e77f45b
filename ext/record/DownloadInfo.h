// The record of one download and of one record-by-camera stream.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include <nxo/DMutex.h>
#include <nxo/DRefObj.h>
#include <nxo/DTimerMgr.h>

#include "record/FileNameField.h"
#include "core/PDLLVortaExt.h"
#include "core/PlayInfo.h"
#include "stream/StreamLossMeter.h"
#include "Vorta_Ext.h"

class CLumoPlayer;

// Output format of a download written by a recording player into an AVI file.
constexpr uint32_t kDownloadFormatAvi = VORTA_FORMAT_AVI;
constexpr uint32_t kPartitionExtLen = 64;
// End of a download: its timer runs this long after the end block (or after silence for "@" ids).
constexpr uint32_t kDownloadEndMs = 3000;

// What a download's timer means when it fires. Receiving: no data for the disconnect interval, the
// download is broken off; end armed: the end block came 3 s ago (or, for a cascaded camera whose
// platform sends no end block, its last block), the download has finished; paused by the
// application: the timer does not run; ended: its end has been reported, the stop follows.
enum class DownloadPhase { kReceiving, kEndArmed, kPaused, kEnded };

// Fires a download's supervision timer into the extension object.
class CDownloadRecordTimerHandler : public nxo::DTimerHandler {
public:
    void OnTimer(uint32_t nTimerId) override { VortaDllExt.OnDownloadTimeout(nTimerId); }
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
    char szFileName[kPathLen] = {0};
    FILE* pFile = nullptr;
    CallbackPair<VORTA_DownloadFinishedCallback> cbFinished;
    CallbackPair<VORTA_DownloadProgressCallback> cbProgress;
    CallbackPair<VORTA_DownloadNetErrorCallback> cbNetError;
    CallbackPair<VORTA_DownloadDataCallback> cbData;
    uint64_t nTotalBytes = 0;
    uint64_t nRecvBytes = 0;
    uint32_t nPercent = 0;
    int64_t hParser = 0;
    uint32_t nProviderKind = 0;
    int64_t hConverter = 0;
    nxo::DRefPtr<CDownloadRecordTimerHandler> pTimerHandler;
    uint32_t nTimerId = kNoTimer;
    // The interval the timer was last armed with (logged at its expiry).
    uint32_t nTimeInterval = 0;
    // Decides what an expiry of the timer reports; while paused, a block still in flight does not
    // start supervision again.
    DownloadPhase ePhase = DownloadPhase::kReceiving;
    // The end of the stream was seen (its end block, or the silence that ends a cascaded camera's
    // download) and the parser flushed.
    bool bStreamEnded = false;
    uint8_t bPartition = 0;
    uint32_t nPartitionNo = 0;
    uint32_t nPartitionBytes = 0;
    uint32_t nPartitionLimit = 0;
    char szPartitionBase[kPathLen] = {0};
    char szPartitionExt[kPartitionExtLen] = {0};
    uint32_t nDeviceType = 0;
    uint32_t nFormat = 0;
    // AVI output: the recording player (1) and, for hikvision sources, the decoding player (2).
    uint32_t nAviProviderType = 0;
    CLumoPlayer* pAviPlayer1 = nullptr;
    uint32_t nAviPort1 = kNoPort;
    CLumoPlayer* pAviPlayer2 = nullptr;
    uint32_t nAviPort2 = kNoPort;
    uint32_t nAviVideoFrames = 0;
    uint32_t nAviAudioFrames = 0;
    uint8_t bAviFirstFrame = 0;
    uint8_t bAviDecodeOpen = 0;
    // Set by a stop before it waits for the record: a feed waiting for a full player gives up.
    std::atomic<bool> bAviStopping{false};
    std::string strCameraId;
    // Reassembly state of type-18 devices (its fragment buffer and classifier only).
    PlayInfo frag;
    // Blocks whose data did not all reach the output: no file could be opened for them, or stream
    // bytes of them reached no written piece (see loss). Reported before the finished callback.
    uint64_t nLostBlocks = 0;
    CStreamLossMeter loss;
};

struct CameraRecordInfo {
    nxo::DMutex mtx;  // the data callback against the stop
    int32_t nPDLLHandle = 0;
    uint32_t nSeq = 0;
    char szFileName[kPathLen] = {0};
    FILE* pFile = nullptr;
    int64_t hParser = 0;
    uint32_t nProviderKind = 0;
    // Stream bytes that did not reach the file; logged per block and in sum at the stop.
    CStreamLossMeter loss;
};

// Releases what a download owns (timer, file, converter, AVI players, parser, reassembly state).
// bDrain: let the AVI players finish what they hold (the download ended) instead of stopping at once.
// Called with the record's mutex held.
void ReleaseDownload(DownloadInfo& info, bool bDrain);
// Flushes the download's parser and writes the frames it held into its file, converter and data
// callback (raw and converter outputs; the AVI players parse for themselves). eEnd: kStreamEnd at the
// stream's end block, kStop when the download is torn down (a frame cut short is no loss then).
// Called with the record's mutex held.
void WriteHeldDownloadFrames(DownloadInfo& info, CStreamLossMeter::EEnd eEnd);
// A download that has ended: its converter writes what it holds and the container's end now, so that
// the file is complete when finished is reported; a container that cannot be finished is lost data.
// Input after this is refused by the converter (and counted). Called with the record's mutex held.
void FinishDownloadContainer(DownloadInfo& info);
// Stops a download: closes the core stream (synchronously or not), then tears the record down.
// Returns the core SDK's result of the close. pnFileNum (may be null) gets the partition number.
int StopDownload(int32_t nPDLLHandle, int32_t nSeq, bool bSynchro, int32_t nTimeout, uint32_t* pnFileNum, bool bDrain);
// The media data callbacks given to the core SDK for downloads (user data = the extension object).
int32_t fnMediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId, int32_t nValue,
                            const uint8_t* pData, int32_t nDataLen, void* pUser);
int32_t fnAVIMediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId, int32_t nValue,
                               const uint8_t* pData, int32_t nDataLen, void* pUser);
// The name of partition file nNo, "<base>_(<nNo>)<ext>", into szName; false when it would be
// kPathLen bytes or more (szName then holds it cut, for the log only).
bool MakePartitionName(char (&szName)[kPathLen], const char* szBase, uint32_t nNo, const char* szExt);
// KB of the record files that fall into [nStart, nEnd): whole files fully, others by the share of
// their time inside the range (64-bit integer arithmetic).
uint64_t RecordSizeInRangeKB(const VORTA_RECORD_FILE_ENTRY* pFiles, int32_t nCount, uint64_t nStart, uint64_t nEnd);
