// The live family's exports: real play and the player controls. Each turns the live service's
// result into its documented code through the table below.
#include "core/ExtResult.h"
#include "core/PDLLVortaExt.h"
#include "live/LiveService.h"
#include "stream/PlayerCallbacks.h"
#include "Vorta_Ext.h"

namespace {

// First half of the key into kLiveCodes; the second half is the service's result. The same result
// can leave as different codes: kRefused becomes -1 for kOpenAudio but VORTA_EXT_E_PICTURE for
// kPicCapture. A new export needs its own value here unless its codes match an existing one in
// every row.
enum class LiveExport {
    kStartRealplay,  // every synchronous start
    kStartRealplayAsync,
    // Has no row in the table, since closing yields the core SDK's code and that is not
    // translated.
    kStopRealplay,  // the core SDK's result of the close, as it came
    kStopRealplayAsync,
    kChangePlayWnd,
    kOpenAudio,  // and its sharing form
    kGetVolume,
    kSetVolume,
    kSetAudioChannel,
    kGetAudioChannelState,
    kGetAudioChannels,
    kPicCapture,
    kGetFrameTime,
    // Has no kRefused row: the mapped failures are a null pointer and a missing stream or player.
    kGetPlayPos,
    kGetColor,
    kAdjustColor,
    kPlayOneByOne,
    kPlayOneByOneBack,
    kPlay,
    // Two results share one code here: kNoMemory (the player could not be leased) and kRefused
    // both become VORTA_EXT_E_PLAYER_PARAM.
    kGetPictureSize,
    kGetRealFrameBitRate,
    kSetDisplayRegion,
};

using E = LiveExport;
using R = ExtResult;

// What each export returns for a result of the service (kOk is 0, forwarded codes go out as they
// came). A stream without a player is -1 for the older controls and 1017 for the others.
constexpr ExtResultRow<LiveExport> kLiveCodes[] = {
    {E::kStartRealplay, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kStartRealplay, R::kNoFreePort, VORTA_EXT_E_NO_PORT},
    {E::kStartRealplayAsync, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kStartRealplayAsync, R::kNoMemory, -1},
    {E::kStartRealplayAsync, R::kNoThread, -1},
    {E::kStopRealplayAsync, R::kNoMemory, -1},
    {E::kStopRealplayAsync, R::kNoThread, -1},
    {E::kChangePlayWnd, R::kNoStream, -1},
    {E::kOpenAudio, R::kNoStream, -1},
    {E::kOpenAudio, R::kRefused, -1},
    {E::kGetVolume, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kGetVolume, R::kNoStream, -1},
    {E::kSetVolume, R::kNoStream, -1},
    {E::kSetVolume, R::kRefused, -1},
    {E::kSetAudioChannel, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {E::kSetAudioChannel, R::kRefused, VORTA_EXT_E_PLAYER_PARAM},
    {E::kGetAudioChannelState, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kGetAudioChannelState, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {E::kGetAudioChannelState, R::kRefused, VORTA_EXT_E_PLAYER_PARAM},
    {E::kGetAudioChannels, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kGetAudioChannels, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {E::kGetAudioChannels, R::kRefused, VORTA_EXT_E_PLAYER_PARAM},
    {E::kPicCapture, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kPicCapture, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {E::kPicCapture, R::kRefused, VORTA_EXT_E_PICTURE},
    {E::kPicCapture, R::kFileNotCreated, VORTA_EXT_E_FILE_CREATE},
    {E::kGetFrameTime, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kGetFrameTime, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {E::kGetFrameTime, R::kRefused, -1},
    {E::kGetPlayPos, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kGetPlayPos, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {E::kGetColor, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kGetColor, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {E::kGetColor, R::kRefused, VORTA_EXT_E_COLOR_RECORD},
    {E::kAdjustColor, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kAdjustColor, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {E::kAdjustColor, R::kRefused, VORTA_EXT_E_COLOR_RECORD},
    {E::kPlayOneByOne, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {E::kPlayOneByOne, R::kRefused, VORTA_EXT_E_STEP_PLAY},
    {E::kPlayOneByOneBack, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {E::kPlayOneByOneBack, R::kRefused, VORTA_EXT_E_STEP_PLAY},
    {E::kPlay, R::kNoStream, VORTA_EXT_E_NO_STREAM},
    {E::kPlay, R::kRefused, VORTA_EXT_E_STEP_PLAY},
    {E::kGetPictureSize, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kGetPictureSize, R::kNoStream, -1},
    {E::kGetPictureSize, R::kNoMemory, VORTA_EXT_E_PLAYER_PARAM},
    {E::kGetPictureSize, R::kRefused, VORTA_EXT_E_PLAYER_PARAM},
    {E::kGetRealFrameBitRate, R::kBadArgument, VORTA_EXT_E_NULL_ARG},
    {E::kGetRealFrameBitRate, R::kNoStream, -1},
    {E::kGetRealFrameBitRate, R::kRefused, VORTA_EXT_E_PLAYER_PARAM},
    {E::kSetDisplayRegion, R::kNoStream, -1},
    {E::kSetDisplayRegion, R::kRefused, VORTA_EXT_E_PLAYER_PARAM},
};

// Overload for the start and stop calls, whose ExtStatus may carry a code of the core SDK instead
// of one of the extension's own results. Such a code passes through unchanged, so a caller of
// these exports must expect core codes as well as those in the table.
int32_t Code(LiveExport exp, ExtStatus status)
{
    return CodeOf(kLiveCodes, exp, status);
}

// Overload for the window change and the player controls, which return a plain ExtResult. For a
// missing stream, kGetVolume gives -1 while kGetFrameTime gives VORTA_EXT_E_NO_STREAM, so the
// right enum value matters even where the service result is the same.
int32_t Code(LiveExport exp, ExtResult result)
{
    return CodeOf(kLiveCodes, exp, result);
}

// Common path of the five synchronous starts, which differ just in the StartOptions they pass;
// sharing kStartRealplay keeps their codes identical. VORTA_EXT_E_NO_PORT does not mean that
// nothing was opened: the core stream is still open under *pnSeq, and the caller has to stop it by
// that number.
int32_t Start(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq, HWND hWnd, int32_t nTimeout,
              const CLiveService::StartOptions& opt)
{
    return Code(E::kStartRealplay, LiveService().StartRealplay(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout, opt));
}

}  // namespace

extern "C" {

int32_t VORTA_StartRealplay(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq, HWND hWnd,
                            int32_t nTimeout)
{
    // The one start that sets bLog. Options not named keep their defaults: a kReal open, no decode
    // flag and no callbacks.
    return Start(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout, {.bLog = true});
}

int32_t VORTA_StartRealplayPreview(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq,
                                   int32_t nPreview, HWND hWnd, int32_t nTimeout)
{
    // nPreview travels together with CoreOpen::kPreview; the other starts leave both at their
    // defaults. Designated initializers must follow the declaration order of StartOptions, so
    // moving a field there means changing these lists too.
    return Start(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout,
                 {.open = CLiveService::CoreOpen::kPreview, .nPreview = nPreview});
}

int32_t VORTA_StartRealplayWithCallback(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq,
                                        HWND hWnd, VORTA_StreamDataCallback fnStreamData, void* pUser, int32_t nTimeout)
{
    // The callback goes in with the options instead of being registered after the return, so the
    // service attaches it as part of the start. The decode flag is fixed at 1 here.
    return Start(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout,
                 {.bDecCallback = 1, .fnStreamData = fnStreamData, .pStreamUser = pUser});
}

int32_t VORTA_StartRealplayEx(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq, HWND hWnd,
                              uint8_t bDecCallback, int32_t nTimeout)
{
    // Hands the caller's flag on as it came and attaches no callback, unlike the two starts that
    // fix the flag at 1 and bring their own.
    return Start(nPDLLHandle, pnSeq, pReq, hWnd, nTimeout, {.bDecCallback = bDecCallback});
}

int32_t VORTA_GetRealYUVStream(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq,
                               VORTA_DecodeCallback fnDecode, void* pUser, int32_t nTimeout)
{
    // No window is passed: the caller receives the decoded pictures through fnDecode. Otherwise it
    // is an ordinary real-play stream with a normal sequence number.
    return Start(nPDLLHandle, pnSeq, pReq, nullptr, nTimeout,
                 {.bDecCallback = 1, .fnDecode = fnDecode, .pDecodeUser = pUser});
}

int32_t VORTA_StartRealplayAsync(int32_t nPDLLHandle, uint32_t* pnAsyncId, const VORTA_REALPLAY_REQUEST* pReq,
                                 HWND hWnd)
{
    // The code returned tells only whether the request got under way; the outcome of the start
    // goes to the callback set with VORTA_SetRealPlayResultCallback, so set that first. A null
    // argument has its own code, while lack of memory and lack of a thread both give -1.
    return Code(E::kStartRealplayAsync, LiveService().StartRealplayAsync(nPDLLHandle, pnAsyncId, pReq, hWnd));
}

int32_t VORTA_StopRealplayBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    // If StopRealplay ever returns a failure of the extension's own, kStopRealplay needs a table
    // row for it.
    return Code(E::kStopRealplay, LiveService().StopRealplay(nPDLLHandle, nSeq, nTimeout));
}

int32_t VORTA_CloseRealYUVStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout)
{
    // A stream from VORTA_GetRealYUVStream is registered like any other, so the normal stop closes
    // it and either name works for either kind.
    return VORTA_StopRealplayBySeq(nPDLLHandle, nSeq, nTimeout);
}

int32_t VORTA_StopRealplayBySeqAsync(int32_t nPDLLHandle, int32_t nSeq)
{
    // Both mapped failures, no memory and no thread, are -1; the core SDK's result of the close is
    // not available from this return value.
    return Code(E::kStopRealplayAsync, LiveService().StopRealplayAsync(nPDLLHandle, nSeq));
}

int32_t VORTA_SetRealPlayResultCallback(VORTA_RealPlayResultCallback fnResult, void* pUser)
{
    // One slot serves the whole extension: there is no handle parameter, so results for all logins
    // go to the same function and user pointer.
    LiveService().SetRealPlayResultCallback(fnResult, pUser);
    return 0;
}

int32_t VORTA_SetStopRealPlayResultCallback(VORTA_StopRealPlayResultCallback fnResult, void* pUser)
{
    // A separate slot from the start results, so setting one leaves the other as it is.
    LiveService().SetStopRealPlayResultCallback(fnResult, pUser);
    return 0;
}

int32_t VORTA_ChangePlayWndBySeq(int32_t nPDLLHandle, int32_t nSeq, HWND hWnd)
{
    return Code(E::kChangePlayWnd, LiveService().ChangePlayWindow(nPDLLHandle, nSeq, hWnd));
}

int32_t VORTA_OpenAudio(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen)
{
    // Any nonzero bOpen counts as open. The last argument is the sharing flag, the sole difference
    // from VORTA_OpenAudioShare.
    return Code(E::kOpenAudio, LiveService().OpenAudio(nPDLLHandle, nSeq, bOpen != 0, false));
}
int32_t VORTA_OpenAudioShare(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen)
{
    return Code(E::kOpenAudio, LiveService().OpenAudio(nPDLLHandle, nSeq, bOpen != 0, true));
}
int32_t VORTA_GetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnVolume)
{
    return Code(E::kGetVolume, LiveService().GetVolume(nPDLLHandle, nSeq, pnVolume));
}
int32_t VORTA_SetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t nVolume)
{
    return Code(E::kSetVolume, LiveService().SetVolume(nPDLLHandle, nSeq, nVolume));
}
int32_t VORTA_SetAudioChannel(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t bEnable)
{
    // bEnable is forwarded as the raw byte, not reduced to true or false as bOpen is for the audio
    // switch.
    return Code(E::kSetAudioChannel, LiveService().SetAudioChannel(nPDLLHandle, nSeq, nChannel, bEnable));
}
int32_t VORTA_GetAudioChannelState(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t* pbEnabled)
{
    return Code(E::kGetAudioChannelState, LiveService().GetAudioChannelState(nPDLLHandle, nSeq, nChannel, pbEnabled));
}
int32_t VORTA_GetAudioChannels(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnChannels)
{
    return Code(E::kGetAudioChannels, LiveService().GetAudioChannels(nPDLLHandle, nSeq, pnChannels));
}
int32_t VORTA_PicCapture(int32_t nPDLLHandle, int32_t nSeq, int32_t nFormat, const char* szPath)
{
    // Four failures stay distinguishable: null argument, no stream or player, no picture made, and
    // file not written.
    return Code(E::kPicCapture, LiveService().PicCapture(nPDLLHandle, nSeq, nFormat, szPath));
}
int32_t VORTA_GetFrameTime(int32_t nPDLLHandle, int32_t nSeq, int64_t* pnTime)
{
    // Here -1 means that the stream has a player but it refused; a missing stream gives
    // VORTA_EXT_E_NO_STREAM. For the volume calls -1 covers the missing stream.
    return Code(E::kGetFrameTime, LiveService().GetFrameTime(nPDLLHandle, nSeq, pnTime));
}
int32_t VORTA_GetPlayPos(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnPos)
{
    return Code(E::kGetPlayPos, LiveService().GetPlayPos(nPDLLHandle, nSeq, pnPos));
}
int32_t VORTA_GetColor(int32_t nPDLLHandle, int32_t nSeq, int32_t* pColor)
{
    return Code(E::kGetColor, LiveService().GetColor(nPDLLHandle, nSeq, pColor));
}
int32_t VORTA_AdjustColor(int32_t nPDLLHandle, int32_t nSeq, const int32_t* pColor)
{
    return Code(E::kAdjustColor, LiveService().AdjustColor(nPDLLHandle, nSeq, pColor));
}
int32_t VORTA_PlayOneByOne(int32_t nPDLLHandle, int32_t nSeq)
{
    return Code(E::kPlayOneByOne, LiveService().PlayOneByOne(nPDLLHandle, nSeq));
}
int32_t VORTA_PlayOneByOneBack(int32_t nPDLLHandle, int32_t nSeq)
{
    return Code(E::kPlayOneByOneBack, LiveService().PlayOneByOneBack(nPDLLHandle, nSeq));
}
int32_t VORTA_Play(int32_t nPDLLHandle, int32_t nSeq)
{
    // A refusal is reported with the same VORTA_EXT_E_STEP_PLAY as for the two single-step calls.
    return Code(E::kPlay, LiveService().Play(nPDLLHandle, nSeq));
}
int32_t VORTA_GetPictureSize(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnWidth, int32_t* pnHeight)
{
    return Code(E::kGetPictureSize, LiveService().GetPictureSize(nPDLLHandle, nSeq, pnWidth, pnHeight));
}
int32_t VORTA_GetRealFrameBitRate(int32_t nPDLLHandle, int32_t nSeq, double* pdBitRate)
{
    return Code(E::kGetRealFrameBitRate, LiveService().GetRealFrameBitRate(nPDLLHandle, nSeq, pdBitRate));
}
int32_t VORTA_SetDisplayRegion(int32_t nPDLLHandle, int32_t nSeq, int32_t nRegion, int32_t nLeft, int32_t nTop,
                               int32_t nRight, int32_t nBottom, HWND hWnd, uint8_t bEnable)
{
    return Code(E::kSetDisplayRegion, LiveService().SetDisplayRegion(nPDLLHandle, nSeq, nRegion, nLeft, nTop, nRight,
                                                                     nBottom, hWnd, bEnable));
}

int32_t VORTA_RegisterDrawFun(int32_t nPDLLHandle, int32_t nSeq, VORTA_DrawCallback fnDraw, void* pUser)
{
    // Bypasses the live service and its code table: the callback is stored in a registry of the
    // extension object, keyed by handle and sequence number, and the helper's result is returned
    // directly. The mutex and the map must be passed as a matching pair, since that mutex is what
    // guards the map elsewhere.
    return SetStreamCallback(VortaDllExt.m_mtxDrawCB, VortaDllExt.m_mapDrawCB, SeqKey{nPDLLHandle, nSeq}, fnDraw,
                             pUser);
}

int32_t VORTA_SetDecCallback(int32_t nPDLLHandle, int32_t nSeq, VORTA_DecodeCallback fnDecode, void* pUser)
{
    // Same scheme with the decode registry and its own mutex, so a stream can have a draw and a
    // decode callback side by side.
    return SetStreamCallback(VortaDllExt.m_mtxDecodeCB, VortaDllExt.m_mapDecodeCB, SeqKey{nPDLLHandle, nSeq}, fnDecode,
                             pUser);
}

int32_t VORTA_SetVORTADemuxDecCallback(int32_t /*nPDLLHandle*/, VORTA_DemuxCallback fnDemux, void* pUser)
{
    // The handle is ignored: one demux callback serves every login, and a call for a second handle
    // acts on the same slot as the first.
    VortaDllExt.m_cbDemux.Set(fnDemux, pUser);
    return 0;
}

}  // extern "C"
