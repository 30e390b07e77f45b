// The playback family's exports: remote playback of recordings the core SDK opens, and local file
// playback.
#include "core/ExtResult.h"
#include "playback/PlaybackService.h"
#include "Vorta_Ext.h"

namespace {

// Codes of local playback that have no name in the public header.
constexpr int32_t kNoWindowOrPath = 34;
// Sent when ProviderTypeOfFile finds neither a vendor nor a format in the file; the local start
// and the time query share it.
constexpr int32_t kUnknownFileType = 32;
// For a stream that is registered but has no port or no player. The played-time getter alone uses
// it; the total-time getter reports that case as no stream. This is the code sent to the caller,
// R::kNoPlayer the service's result.
constexpr int32_t kNoPlayer = 1025;

// First half of the lookup key in kPlaybackCodes, needed because one result leaves as different
// codes: R::kNoPlayer becomes 1025 for kGetFilePlayedTime, -1 for kSetFilePlayedTime and
// VORTA_EXT_E_NO_STREAM for kGetRemotePlayedTime. Exports that share an enumerator share its rows,
// so a code that must differ between them needs an enumerator of its own.
enum class PlaybackExport {
    kStart,  // the six remote starts
    kPauseResume,
    kSetSpeed,  // forward and backward
    // Has no row in kPlaybackCodes, and neither has kStopBySeq; a named result that the service
    // starts to return for them needs one.
    kSeek,
    kStopBySeq,
    kStopByCameraId,
    kSetPosCallback,
    kGetRemotePlayedTime,
    kSetRemotePlayedTime,
    kStartLocal,
    kSeekLocal,
    kGetFileTotalTime,
    kGetFilePlayedTime,
    kSetFilePlayedTime,
    kGetPlaybackTimeByLocal,
    kIsLocalPlay,
};

using P = PlaybackExport;
using R = ExtResult;

// What each export returns for a result of the service (kOk is 0, forwarded codes go out as
// they came).
constexpr ExtResultRow<PlaybackExport> kPlaybackCodes[] = {
    {P::kStart, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {P::kPauseResume, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {P::kSetSpeed, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {P::kSetSpeed, R::kUnsupported, VORTA_EXT_E_PLAYER_PARAM},
    {P::kStopByCameraId, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {P::kSetPosCallback, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {P::kGetRemotePlayedTime, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {P::kGetRemotePlayedTime, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {P::kGetRemotePlayedTime, R::kNoPlayer, VORTA_EXT_E_NO_STREAM},
    {P::kSetRemotePlayedTime, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {P::kSetRemotePlayedTime, R::kWrongMode, VORTA_EXT_E_PLAYBACK_MODE},
    {P::kStartLocal, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {P::kStartLocal, R::kNoTarget, kNoWindowOrPath},
    {P::kStartLocal, R::kNoFreePort, VORTA_EXT_E_NO_PORT},
    {P::kStartLocal, R::kUnsupported, kUnknownFileType},
    {P::kStartLocal, R::kRefused, VORTA_EXT_E_PLAYER_PARAM},
    {P::kSeekLocal, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {P::kSeekLocal, R::kBadArgument, VORTA_EXT_E_PLAYER_PARAM},
    {P::kSeekLocal, R::kRefused, VORTA_EXT_E_PLAYER_PARAM},
    {P::kGetFileTotalTime, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {P::kGetFileTotalTime, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {P::kGetFileTotalTime, R::kNoValue, -1},
    {P::kGetFilePlayedTime, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {P::kGetFilePlayedTime, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {P::kGetFilePlayedTime, R::kNoPlayer, kNoPlayer},
    {P::kGetFilePlayedTime, R::kNoValue, -1},
    {P::kSetFilePlayedTime, R::kNoPlayer, -1},
    {P::kSetFilePlayedTime, R::kBadArgument, VORTA_EXT_E_PLAYER_PARAM},
    {P::kSetFilePlayedTime, R::kRefused, VORTA_EXT_E_PLAYER_PARAM},
    {P::kGetPlaybackTimeByLocal, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {P::kGetPlaybackTimeByLocal, R::kUnsupported, kUnknownFileType},
    {P::kGetPlaybackTimeByLocal, R::kNoFreePort, VORTA_EXT_E_NO_PORT},
    {P::kGetPlaybackTimeByLocal, R::kRefused, VORTA_EXT_E_PLAYER_PARAM},
    {P::kGetPlaybackTimeByLocal, R::kTimedOut, -1},
    {P::kIsLocalPlay, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
};

// Last step of the exports that report a service result. Argument checks made here pass through it
// too, as a hand-made kBadArgument, so that the table stays the one place where codes are chosen.
int32_t Code(PlaybackExport exp, ExtStatus status)
{
    return CodeOf(kPlaybackCodes, exp, status);
}

// Common path of the six remote starts. Both pointers are checked before the service is called,
// because the request is handed on by reference and pReq is dereferenced for that.
int32_t Start(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq,
              const CPlaybackService::StartRequest& start)
{
    if (pnSeq == nullptr || pReq == nullptr) return Code(P::kStart, {R::kBadArgument});
    return Code(P::kStart, PlaybackService().StartPlayback(nPDLLHandle, pnSeq, *pReq, start));
}

// Fills the part of a start request that all six starts have. The stream type and the two reserved
// values keep what StartRequest gives them until ByStreamType sets them.
CPlaybackService::StartRequest By(CPlaybackService::OpenBy by, HWND hWnd, int32_t nTimeout,
                                  VORTA_StreamDataCallback fnStreamData = nullptr, void* pUser = nullptr,
                                  bool bWithCallback = false)
{
    CPlaybackService::StartRequest start;
    start.by = by;
    start.hWnd = hWnd;
    start.nTimeout = nTimeout;
    // Kept apart from fnStreamData, so a WithCallback start that was given a null function still
    // differs from a plain start.
    start.bWithCallback = bWithCallback;
    start.fnStreamData = fnStreamData;
    start.pStreamUser = pUser;
    return start;
}

// Takes the request from By as its own copy, adds the three values of the stream-type starts and
// returns it, so the two calls can be nested in one expression.
CPlaybackService::StartRequest ByStreamType(uint32_t nStreamType, int32_t nReserved, uint8_t bReserved,
                                            CPlaybackService::StartRequest start)
{
    start.nStreamType = nStreamType;
    start.nReserved = nReserved;
    start.bReserved = bReserved;
    return start;
}

using OpenBy = CPlaybackService::OpenBy;

}  // namespace

extern "C" {

int32_t VORTA_StartPlaybackByFile(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq, HWND hWnd,
                                  int32_t nTimeout)
{
    return Start(nPDLLHandle, pnSeq, pReq, By(OpenBy::kFile, hWnd, nTimeout));
}

// The callback and its user pointer come before the timeout here but after it in By, so the order
// changes on the way.
int32_t VORTA_StartPlaybackByFileWithCallback(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq,
                                              HWND hWnd, VORTA_StreamDataCallback fnStreamData, void* pUser,
                                              int32_t nTimeout)
{
    return Start(nPDLLHandle, pnSeq, pReq, By(OpenBy::kFile, hWnd, nTimeout, fnStreamData, pUser, true));
}

int32_t VORTA_StartPlaybackByTime(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq, HWND hWnd,
                                  int32_t nTimeout)
{
    return Start(nPDLLHandle, pnSeq, pReq, By(OpenBy::kTime, hWnd, nTimeout));
}

int32_t VORTA_StartPlaybackByTimeWithCallback(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq,
                                              HWND hWnd, VORTA_StreamDataCallback fnStreamData, void* pUser,
                                              int32_t nTimeout)
{
    return Start(nPDLLHandle, pnSeq, pReq, By(OpenBy::kTime, hWnd, nTimeout, fnStreamData, pUser, true));
}

int32_t VORTA_StartPlaybackByStreamType(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq,
                                        uint32_t nStreamType, HWND hWnd, int32_t nReserved, int32_t nTimeout,
                                        uint8_t bReserved)
{
    return Start(nPDLLHandle, pnSeq, pReq,
                 ByStreamType(nStreamType, nReserved, bReserved, By(OpenBy::kStreamType, hWnd, nTimeout)));
}

// The two reserved values stand on either side of nTimeout in the signature; ByStreamType takes
// them together and the timeout goes to By.
int32_t VORTA_StartPlaybackByStreamTypeWithCallback(int32_t nPDLLHandle, int32_t* pnSeq,
                                                    const VORTA_PLAYBACK_REQUEST* pReq, uint32_t nStreamType, HWND hWnd,
                                                    VORTA_StreamDataCallback fnStreamData, void* pUser,
                                                    int32_t nReserved, int32_t nTimeout, uint8_t bReserved)
{
    return Start(nPDLLHandle, pnSeq, pReq,
                 ByStreamType(nStreamType, nReserved, bReserved,
                              By(OpenBy::kStreamType, hWnd, nTimeout, fnStreamData, pUser, true)));
}

// Pause and resume are one service call told apart by the flag, and they share their rows in the
// table.
int32_t VORTA_PausePlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return Code(P::kPauseResume, PlaybackService().Pause(nPDLLHandle, nSeq, true, nTimeout));
}

int32_t VORTA_ResumePlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return Code(P::kPauseResume, PlaybackService().Pause(nPDLLHandle, nSeq, false, nTimeout));
}

int32_t VORTA_SeekPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, uint64_t nSeekTime, uint64_t nEndTime,
                                int32_t nTimeout)
{
    return Code(P::kSeek, PlaybackService().Seek(nPDLLHandle, nSeq, nSeekTime, nEndTime, nTimeout));
}

// Normal speed is 8 and the player moves by doubling or halving: 32 is two steps faster, 4 one
// step slower. LocalSpeedStep refuses a value between the steps, such as 6 (6 & 5 is 4, not 0), as
// kUnsupported, for which the table holds VORTA_EXT_E_PLAYER_PARAM.
int32_t VORTA_SetPlaybackSpeed(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, int32_t nTimeout)
{
    return Code(P::kSetSpeed, PlaybackService().SetSpeed(nPDLLHandle, nSeq, nSpeed, false, nTimeout));
}

// Same speed scale as forward: nSpeed stays positive and the flag carries the direction.
int32_t VORTA_SetBackwardPlaybackSpeed(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, int32_t nTimeout)
{
    return Code(P::kSetSpeed, PlaybackService().SetSpeed(nPDLLHandle, nSeq, nSpeed, true, nTimeout));
}

int32_t VORTA_StopPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return Code(P::kStopBySeq, PlaybackService().StopBySeq(nPDLLHandle, nSeq, nTimeout, false));
}

// Differs from VORTA_StopPlaybackBySeq in the last flag alone; the codes are the same.
int32_t VORTA_SynchroStopPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    return Code(P::kStopBySeq, PlaybackService().StopBySeq(nPDLLHandle, nSeq, nTimeout, true));
}

int32_t VORTA_StopPlaybackByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
{
    if (szCameraId == nullptr) return Code(P::kStopByCameraId, {R::kBadArgument});
    return Code(P::kStopByCameraId, PlaybackService().StopByCameraId(nPDLLHandle, szCameraId, nTimeout, false));
}

int32_t VORTA_SynchroStopPlaybackByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout)
{
    if (szCameraId == nullptr) return Code(P::kStopByCameraId, {R::kBadArgument});
    return Code(P::kStopByCameraId, PlaybackService().StopByCameraId(nPDLLHandle, szCameraId, nTimeout, true));
}

// Nothing is checked here: a null fnPos reaches the service, and the kBadArgument row covers what
// the service itself refuses.
int32_t VORTA_SetPlaybackPosCallback(int32_t nPDLLHandle, VORTA_PlaybackPosCallback fnPos, void* pUser,
                                     uint32_t nPeriodMs)
{
    return Code(P::kSetPosCallback, PlaybackService().SetPositionCallback(nPDLLHandle, fnPos, pUser, nPeriodMs));
}

// A missing stream and a stream without a player give the same code, so the caller cannot tell
// them apart.
int32_t VORTA_GetRemotePlayedTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds)
{
    if (pnSeconds == nullptr) return Code(P::kGetRemotePlayedTime, {R::kBadArgument});
    return Code(P::kGetRemotePlayedTime, PlaybackService().GetRemotePlayedTime(nPDLLHandle, nSeq, pnSeconds));
}

int32_t VORTA_SetRemotePlayedTime(int32_t nPDLLHandle, int32_t nSeq, int32_t nSeconds)
{
    return Code(P::kSetRemotePlayedTime, PlaybackService().SetRemotePlayedTime(nPDLLHandle, nSeq, nSeconds));
}

// Returns 0 for an unknown stream as well, where the service changes nothing, so the result does
// not prove that the callback was set.
int32_t VORTA_SetVORTAStreamCBPFBySeq(int32_t nPDLLHandle, int32_t nSeq, VORTA_StreamDataCallback fnStreamData,
                                      void* pUser)
{
    PlaybackService().SetStreamDataCallback(nPDLLHandle, nSeq, fnStreamData, pUser);
    return 0;
}

// The null callback is stored with the stream; OnLocalDemux skips it and still passes the frames
// to OnPlayerDemux.
int32_t VORTA_StartPlaybackByLocal(int32_t nPDLLHandle, int32_t* pnSeq, const char* szFile, HWND hWnd)
{
    return VORTA_StartPlaybackByLocalWithCallback(nPDLLHandle, pnSeq, szFile, hWnd, nullptr, nullptr);
}

// Only pnSeq is checked here, since StartPlayFile reads the new seq back through it. A null path
// or window is refused there as kNoTarget, after the seq was made, so *pnSeq may be set although
// the start failed with 34.
int32_t VORTA_StartPlaybackByLocalWithCallback(int32_t nPDLLHandle, int32_t* pnSeq, const char* szFile, HWND hWnd,
                                               VORTA_FileDataCallback fnData, void* pUser)
{
    if (pnSeq == nullptr) return Code(P::kStartLocal, {R::kBadArgument});
    return Code(P::kStartLocal, PlaybackService().StartPlayFile(nPDLLHandle, pnSeq, szFile, hWnd, fnData, pUser));
}

// nPercent runs from 0 to 100, and 25 moves the player to 0.25 of the file. The stream is looked
// up first: 101 on an unknown stream gives the no-stream code, on a playing one
// VORTA_EXT_E_PLAYER_PARAM.
int32_t VORTA_SeekLocalPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nPercent)
{
    return Code(P::kSeekLocal, PlaybackService().SeekLocal(nPDLLHandle, nSeq, nPercent));
}

// A length of 0 seconds returns -1, with the 0 already written to *pnSeconds.
int32_t VORTA_GetFileTotalTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds)
{
    if (pnSeconds == nullptr) return Code(P::kGetFileTotalTime, {R::kBadArgument});
    return Code(P::kGetFileTotalTime, PlaybackService().GetFileTotalTime(nPDLLHandle, nSeq, pnSeconds));
}

// Milliseconds are cut to whole seconds: 2500 gives 2, while 999 gives 0 and returns -1. So -1 is
// normal during the first second and does not mean that the stream is gone.
int32_t VORTA_GetFilePlayedTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds)
{
    if (pnSeconds == nullptr) return Code(P::kGetFilePlayedTime, {R::kBadArgument});
    return Code(P::kGetFilePlayedTime, PlaybackService().GetFilePlayedTime(nPDLLHandle, nSeq, pnSeconds));
}

// Accepts 0 to 4294967 seconds, the most whose milliseconds fit 32 bits. An unknown stream and a
// missing player both return -1.
int32_t VORTA_SetFilePlayedTime(int32_t nPDLLHandle, int32_t nSeq, int32_t nSeconds)
{
    return Code(P::kSetFilePlayedTime, PlaybackService().SetFilePlayedTime(nPDLLHandle, nSeq, nSeconds));
}

// Needs no stream: a temporary player opens the file and is deleted before the return. pTimes must
// have room for two values, begin and end, written only on success. The call blocks until the
// times arrive or nTimeout ends, a timeout of 0 or less does not wait for them, and queries run
// one after another under one mutex.
int32_t VORTA_GetPlaybackTimeByLocal(int32_t /*nPDLLHandle*/, const char* szFile, uint64_t /*nReserved1*/,
                                     uint64_t /*nReserved2*/, uint64_t* pTimes, int32_t nTimeout)
{
    if (szFile == nullptr || pTimes == nullptr) return Code(P::kGetPlaybackTimeByLocal, {R::kBadArgument});
    return Code(P::kGetPlaybackTimeByLocal, PlaybackService().GetPlaybackTimeByLocal(szFile, pTimes, nTimeout));
}

// An unknown stream also gives 0 in *pbLocal with a return of 0, so the answer does not show that
// the stream exists.
int32_t VORTA_IsLocalPlay(int32_t nPDLLHandle, int32_t nSeq, uint8_t* pbLocal)
{
    if (pbLocal == nullptr) return Code(P::kIsLocalPlay, {R::kBadArgument});
    *pbLocal = PlaybackService().IsLocal(nPDLLHandle, nSeq) ? 1 : 0;
    return 0;
}

}  // extern "C"
