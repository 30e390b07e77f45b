/*
 * Vorta_Ext.h - the exported interface of the media extension library (libvorta_ext.so).
 *
 * The extension sits beside the core SDK (Vorta_Core.h): the application logs in with the core SDK,
 * then uses these functions to open live views in its windows, control their players and watch their
 * media data. Every stream is named by the pair (nPDLLHandle, nSeq): the core SDK login handle and
 * the sequence number the core SDK assigned when the stream was opened.
 *
 * Conventions
 *   - Every function returns a 32-bit result: 0 = success, a non-zero core SDK result passed through
 *     unchanged, or one of the VORTA_EXT_E_* codes below. A few functions document -1.
 *   - Out parameters are pointers; a null required pointer gives VORTA_EXT_E_NULL_ARG (1009).
 *   - Callbacks are a function pointer plus an opaque user value handed back unchanged.
 *   - Threads: every function may be called from any application thread. Callbacks run on threads
 *     of the core SDK (media data), of the player (decode, draw, demux), of the timer manager
 *     (disconnect) or of the extension's own asynchronous workers, as each declaration says.
 *   - A callback that the extension calls while it holds the stream registry lock (noted below as
 *     "registry locked") must not call a function of this header that works on a stream; doing so
 *     from the same thread is safe (the locks are recursive) but a stop/delete from inside would tear
 *     down the very stream being served.
 *
 * Lifecycle: the extension object exists as soon as the library is loaded. VORTA_InitExt makes sure
 * its timer manager exists; VORTA_UnitExt tears every stream down. Both may be called repeatedly.
 */
#ifndef VORTA_EXT_H
#define VORTA_EXT_H

#include <stddef.h>
#include <stdint.h>

#include <vwin/Windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VORTA_EXT_API __attribute__((visibility("default")))

/* ---- result codes ----------------------------------------------------------------------------- */
#define VORTA_EXT_OK 0
#define VORTA_EXT_E_PLAYBACK_MODE 1001 /* operation not valid for this playback mode */
#define VORTA_EXT_E_NULL_ARG 1009      /* a required callback or argument is null */
#define VORTA_EXT_E_NO_PORT 1016       /* no free player port (400 streams are open) */
#define VORTA_EXT_E_NO_STREAM 1017     /* no such stream, or the stream has no player yet */
#define VORTA_EXT_E_PICTURE 1022       /* picture size query or capture failed */
#define VORTA_EXT_E_FILE_CREATE 1024   /* a file cannot be created */
#define VORTA_EXT_E_COLOR_RECORD 1026  /* a colour or recording call of the player failed */
#define VORTA_EXT_E_STEP_PLAY 1027     /* a step or play call of the player failed */
#define VORTA_EXT_E_PLAYER_PARAM 1033  /* audio channel, picture size, bit rate or region call failed */

/* ---- records ---------------------------------------------------------------------------------- */
#pragma pack(push, 1)

/* Live stream request, the core SDK's record passed through by pointer (84 bytes). */
typedef struct VORTA_REALPLAY_REQUEST {
    char szCameraId[64]; /* camera id, NUL-terminated */
    int32_t nReserved0;  /* passed through to the core SDK */
    int32_t nStreamType; /* main / sub stream, as the core SDK numbers them */
    int32_t nMediaType;  /* media of the stream, as the core SDK numbers them */
    int32_t nTransport;  /* transport, as the core SDK numbers them */
    int32_t nReserved1;  /* passed through to the core SDK */
} VORTA_REALPLAY_REQUEST;

/* Frame information handed to a decode callback: the first five values the player reports. */
typedef struct VORTA_FRAME_INFO {
    int32_t nWidth;     /* picture width in pixels */
    int32_t nHeight;    /* picture height in pixels */
    int32_t nStamp;     /* time stamp of the picture, milliseconds */
    int32_t nType;      /* picture format of the buffer, as the player numbers it */
    int32_t nFrameRate; /* frames per second */
} VORTA_FRAME_INFO;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VORTA_REALPLAY_REQUEST) == 84, "real-play request is 84 bytes");
static_assert(offsetof(VORTA_REALPLAY_REQUEST, nStreamType) == 68, "stream type at 68");
static_assert(offsetof(VORTA_REALPLAY_REQUEST, nMediaType) == 72, "media type at 72");
static_assert(offsetof(VORTA_REALPLAY_REQUEST, nTransport) == 76, "transport at 76");
static_assert(sizeof(VORTA_FRAME_INFO) == 20, "frame information is five 32-bit values");
#else
_Static_assert(sizeof(VORTA_REALPLAY_REQUEST) == 84, "real-play request is 84 bytes");
_Static_assert(sizeof(VORTA_FRAME_INFO) == 20, "frame information is five 32-bit values");
#endif

/* ---- callback types --------------------------------------------------------------------------- */

/* Result of VORTA_StartRealplayAsync, on the request's own thread. nSeq is 0 when nResult != 0. */
typedef void (*VORTA_RealPlayResultCallback)(int32_t nPDLLHandle, uint32_t nAsyncId, int32_t nSeq, int32_t nResult,
                                             void* pUser);
/* Result of VORTA_StopRealplayBySeqAsync, on the request's own thread. */
typedef void (*VORTA_StopRealPlayResultCallback)(int32_t nPDLLHandle, int32_t nSeq, int32_t nResult, void* pUser);
/* Stream data: nDataKind 0 = the stream header (once, when the player opens), 1 = one frame as fed
 * to the player. szVendor names the stream's maker: "zentro", "hikvision", "h3c" (or "TS" for the
 * header of a reassembled H.264 stream). Core SDK thread, registry locked. */
typedef void (*VORTA_StreamDataCallback)(int32_t nPDLLHandle, int32_t nSeq, int32_t nDataKind, const uint8_t* pData,
                                         uint32_t nLen, const char* szVendor, void* pUser);
/* Decoded picture (nSize bytes at pBuf, laid out as pInfo->nType says). Player thread. */
typedef void (*VORTA_DecodeCallback)(int32_t nPDLLHandle, int32_t nSeq, const uint8_t* pBuf, int32_t nSize,
                                     const VORTA_FRAME_INFO* pInfo, void* pUser);
/* Called after each picture is drawn into the window, with the window's device context. Player thread. */
typedef void (*VORTA_DrawCallback)(int32_t nPDLLHandle, int32_t nSeq, HDC hDC, void* pUser);
/* Demultiplexed data of a playback stream; nValue1 and nValue2 come from the player. Player thread. */
typedef void (*VORTA_DemuxCallback)(int32_t nSeq, const uint8_t* pBuf, int32_t nSize, int32_t nValue1, int32_t nValue2,
                                    void* pUser);
/* End of a playback stream: the values of the core SDK's zero-length block. Core SDK thread,
 * registry locked. */
typedef void (*VORTA_MediaDataCompleteCallback)(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId,
                                                int32_t nParam, void* pUser);
/* First frame of a stream: its player has just been created. Core SDK thread, registry locked. */
typedef void (*VORTA_MediaDataFirstFrameCallback)(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId,
                                                  uint32_t nCameraIdLen, int32_t nMediaType, int32_t nProviderType,
                                                  void* pUser);
/* No data for the disconnect interval. nPlayMode 1 live, 2 playback, 3 talk, 7 download.
 * Timer thread; reported once per arming. */
typedef void (*VORTA_MediaDataDisconnectCallback)(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId,
                                                  uint32_t nCameraIdLen, int32_t nPlayMode, void* pUser);

/* ---- lifecycle -------------------------------------------------------------------------------- */

/* Makes sure the timer manager exists (after VORTA_UnitExt it is recreated). Returns 0. */
VORTA_EXT_API int32_t VORTA_InitExt(void);
/* Tears down every stream and registry, clears the end-of-playback callback and deletes the timer
 * manager. The other stored global callbacks, the disconnect interval and the port pool survive
 * (the ports of the torn-down streams go back to it). Harmless when repeated. Returns 0.
 * Must not be called from a callback of this library. */
VORTA_EXT_API int32_t VORTA_UnitExt(void);

/* ---- real-play -------------------------------------------------------------------------------- */

/* Opens a live stream of pReq->szCameraId in the core SDK and registers it; the player is created
 * when the first frame arrives and renders into hWnd (may be null).
 *   pnSeq   out: the stream's sequence number; valid whenever the core SDK opened the stream, even
 *           when 1016 is returned (close it then with VORTA_StopRealplayBySeq).
 * Returns 0, the core SDK's result, 1009 (null pnSeq or pReq) or 1016 (no free player port).
 * Callbacks: first-frame, stream data, draw, decode, disconnect, as registered. */
VORTA_EXT_API int32_t VORTA_StartRealplay(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq,
                                          HWND hWnd, int32_t nTimeout);
/* As VORTA_StartRealplay through the core SDK's preview operation; nPreview is passed through. */
VORTA_EXT_API int32_t VORTA_StartRealplayPreview(int32_t nPDLLHandle, int32_t* pnSeq,
                                                 const VORTA_REALPLAY_REQUEST* pReq, int32_t nPreview, HWND hWnd,
                                                 int32_t nTimeout);
/* Starts VORTA_StartRealplay (timeout 10000 ms) on a thread of its own and returns 0 at once.
 *   pnAsyncId out: the request id, 1 .. 0x7FFFFFFE, then 1 again; the real-play result callback
 *             gets it with the seq and the result (also for failures).
 * Returns 0, 1009 for a null pnAsyncId or pReq, or -1 when no thread can be started (in both
 * failure cases nothing is started and no callback follows). */
VORTA_EXT_API int32_t VORTA_StartRealplayAsync(int32_t nPDLLHandle, uint32_t* pnAsyncId,
                                               const VORTA_REALPLAY_REQUEST* pReq, HWND hWnd);
/* As VORTA_StartRealplay with the player's decode callback enabled and fnStreamData attached:
 * the stream's header and every fed frame reach fnStreamData (core SDK thread, registry locked). */
VORTA_EXT_API int32_t VORTA_StartRealplayWithCallback(int32_t nPDLLHandle, int32_t* pnSeq,
                                                      const VORTA_REALPLAY_REQUEST* pReq, HWND hWnd,
                                                      VORTA_StreamDataCallback fnStreamData, void* pUser,
                                                      int32_t nTimeout);
/* As VORTA_StartRealplay; bDecCallback non-zero enables the decode callback (VORTA_SetDecCallback). */
VORTA_EXT_API int32_t VORTA_StartRealplayEx(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq,
                                            HWND hWnd, uint8_t bDecCallback, int32_t nTimeout);
/* Opens a live stream without window whose decoded pictures go to fnDecode (player thread). */
VORTA_EXT_API int32_t VORTA_GetRealYUVStream(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq,
                                             VORTA_DecodeCallback fnDecode, void* pUser, int32_t nTimeout);
/* Closes the core stream, then always removes the local stream (player, parser, port, timer,
 * callbacks). Returns the core SDK's result of the close. Must not be called from a callback of
 * this library that runs with the registry locked. */
VORTA_EXT_API int32_t VORTA_StopRealplayBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* Exactly VORTA_StopRealplayBySeq. */
VORTA_EXT_API int32_t VORTA_CloseRealYUVStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* Runs VORTA_StopRealplayBySeq (timeout 10000 ms) on a thread of its own, reports through the stop
 * result callback and returns 0 at once; -1 when no thread can be started (nothing is stopped). */
VORTA_EXT_API int32_t VORTA_StopRealplayBySeqAsync(int32_t nPDLLHandle, int32_t nSeq);
/* Stores the real-play result callback (null turns reporting off). Returns 0. The callback runs
 * with the lock of this setter held, so once the setter returns the previous callback no longer
 * runs; do not call the setter while holding a lock that the callback takes. The same holds for
 * the stop result callback and for every callback setter below. */
VORTA_EXT_API int32_t VORTA_SetRealPlayResultCallback(VORTA_RealPlayResultCallback fnResult, void* pUser);
/* Stores the stop result callback (null turns reporting off). Returns 0. */
VORTA_EXT_API int32_t VORTA_SetStopRealPlayResultCallback(VORTA_StopRealPlayResultCallback fnResult, void* pUser);
/* Moves the stream's picture to hWnd (before the first frame only the window is stored).
 * Returns 0, or -1 when no such stream exists. */
VORTA_EXT_API int32_t VORTA_ChangePlayWndBySeq(int32_t nPDLLHandle, int32_t nSeq, HWND hWnd);

/* ---- player controls -------------------------------------------------------------------------- *
 * Each works on the player of the stream (nPDLLHandle, nSeq) while holding the registry lock. The
 * player exists from the stream's first frame on. */

/* bOpen non-zero opens the stream's sound, zero closes it. 0; -1 no stream, no player or failure. */
VORTA_EXT_API int32_t VORTA_OpenAudio(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen);
/* As VORTA_OpenAudio in shared sound mode (several streams heard at once). */
VORTA_EXT_API int32_t VORTA_OpenAudioShare(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen);
/* pnVolume out: 0 .. 0xFFFF. 0; -1 no stream or no player; 1009 null pnVolume. */
VORTA_EXT_API int32_t VORTA_GetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnVolume);
/* Sets the volume (low 16 bits of nVolume). 0; -1 no stream, no player or failure. */
VORTA_EXT_API int32_t VORTA_SetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t nVolume);
/* Enables or disables one audio channel. 0; 1017 no stream or player; 1033 player failure. */
VORTA_EXT_API int32_t VORTA_SetAudioChannel(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t bEnable);
/* pbEnabled out: 1 when the channel is enabled. 0; 1017; 1033; 1009 null pbEnabled. */
VORTA_EXT_API int32_t VORTA_GetAudioChannelState(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel,
                                                 uint8_t* pbEnabled);
/* pnChannels out: number of audio channels. 0; 1017; 1033; 1009 null pnChannels. */
VORTA_EXT_API int32_t VORTA_GetAudioChannels(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnChannels);
/* Captures the picture on screen into szPath. nFormat 0: a BMP (width*height*4+54 bytes at most);
 * non-zero: a compressed picture of at most width*height*3/2 bytes, format as the player numbers it.
 * 0; 1017 no stream or player; 1022 size or capture failed; 1024 file cannot be created; 1009 null path. */
VORTA_EXT_API int32_t VORTA_PicCapture(int32_t nPDLLHandle, int32_t nSeq, int32_t nFormat, const char* szPath);
/* pnTime out: the picture on screen as seconds since 1970 (its date and time read as local time).
 * 0; 1017; -1 the player cannot tell; 1009 null pnTime. */
VORTA_EXT_API int32_t VORTA_GetFrameTime(int32_t nPDLLHandle, int32_t nSeq, int64_t* pnTime);
/* pnPos out: position in percent 0..100, truncated. 0; 1017; 1009 null pnPos. */
VORTA_EXT_API int32_t VORTA_GetPlayPos(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnPos);
/* pColor out: four values brightness, contrast, saturation, hue. 0; 1017; 1026; 1009 null pColor. */
VORTA_EXT_API int32_t VORTA_GetColor(int32_t nPDLLHandle, int32_t nSeq, int32_t* pColor);
/* pColor: the same four values to set. 0; 1017; 1026; 1009 null pColor. */
VORTA_EXT_API int32_t VORTA_AdjustColor(int32_t nPDLLHandle, int32_t nSeq, const int32_t* pColor);
/* One frame forward. 0; 1017; 1027. */
VORTA_EXT_API int32_t VORTA_PlayOneByOne(int32_t nPDLLHandle, int32_t nSeq);
/* One frame backward. A remote stream whose data already arrive backwards steps forward through
 * them instead when the player refuses. 0; 1017; 1027. */
VORTA_EXT_API int32_t VORTA_PlayOneByOneBack(int32_t nPDLLHandle, int32_t nSeq);
/* Resumes rendering into the stream's window. 0; 1017 no stream, no player or no window; 1027. */
VORTA_EXT_API int32_t VORTA_Play(int32_t nPDLLHandle, int32_t nSeq);
/* Registers a draw function for the stream (the stream need not exist yet; null removes it).
 * It runs on the player thread after each picture is drawn. Returns 0. */
VORTA_EXT_API int32_t VORTA_RegisterDrawFun(int32_t nPDLLHandle, int32_t nSeq, VORTA_DrawCallback fnDraw, void* pUser);
/* Registers a decode callback for the stream (the stream need not exist yet; null removes it).
 * Pictures reach it only when the stream was started with its decode callback enabled. Returns 0. */
VORTA_EXT_API int32_t VORTA_SetDecCallback(int32_t nPDLLHandle, int32_t nSeq, VORTA_DecodeCallback fnDecode,
                                           void* pUser);
/* pnWidth, pnHeight out: picture size. 0; -1 no stream or player; 1033; 1009 null out pointer. */
VORTA_EXT_API int32_t VORTA_GetPictureSize(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnWidth, int32_t* pnHeight);
/* pdBitRate out: the bit rate the player measures. 0; -1; 1033; 1009 null pdBitRate. */
VORTA_EXT_API int32_t VORTA_GetRealFrameBitRate(int32_t nPDLLHandle, int32_t nSeq, double* pdBitRate);
/* Shows the rectangle (left, top, right, bottom) of the picture in hWnd as display region nRegion
 * (bEnable non-zero) or removes that region. 0; -1; 1033. */
VORTA_EXT_API int32_t VORTA_SetDisplayRegion(int32_t nPDLLHandle, int32_t nSeq, int32_t nRegion, int32_t nLeft,
                                             int32_t nTop, int32_t nRight, int32_t nBottom, HWND hWnd, uint8_t bEnable);
/* Stores the process-wide demux callback (nPDLLHandle is not used); playback players opened later
 * deliver their demultiplexed data to it. Returns 0. */
VORTA_EXT_API int32_t VORTA_SetVORTADemuxDecCallback(int32_t nPDLLHandle, VORTA_DemuxCallback fnDemux, void* pUser);

/* ---- media data supervision ------------------------------------------------------------------- */

/* Stores the end-of-playback callback (nPDLLHandle is not used; null clears it, and so does
 * VORTA_UnitExt). Returns 0. */
VORTA_EXT_API int32_t VORTA_SetMediaDataCompleteCallback(int32_t nPDLLHandle, VORTA_MediaDataCompleteCallback fn,
                                                         void* pUser);
/* Stores the first-frame callback. 0; 1009 for a null callback (nothing changes). */
VORTA_EXT_API int32_t VORTA_SetMediaDataFirstFrameCallback(VORTA_MediaDataFirstFrameCallback fn, void* pUser);
/* Stores the disconnect callback. 0; 1009 for a null callback (nothing changes). */
VORTA_EXT_API int32_t VORTA_SetMediaDataDisconnectCallback(VORTA_MediaDataDisconnectCallback fn, void* pUser);
/* Sets the disconnect interval in milliseconds (default 30000) for timers armed from now on;
 * 0 is ignored. Returns 0. */
VORTA_EXT_API int32_t VORTA_SetMediaDataDisconnectTimer(uint32_t nMilliseconds);

/* ---- remote playback -------------------------------------------------------------------------- */

/* ---- local file playback ---------------------------------------------------------------------- */

/* ---- record download -------------------------------------------------------------------------- */

/* ---- local recording -------------------------------------------------------------------------- */

/* ---- talk, broadcast and calls ---------------------------------------------------------------- */

/* ---- window overlays -------------------------------------------------------------------------- */

#define VORTA_EXT_E_OSD_TEXT_LONG 1009003 /* an OSD text of 256 bytes or more */

/* The OSD text of a stream is drawn over every picture of the stream, after the application's draw
 * function (player thread). Texts and font face names are in the system code page (GBK). The OSD
 * record of a stream outlives the stream (and VORTA_UnitExt): a stream that gets the same
 * (nPDLLHandle, nSeq) again shows it, until VORTA_CleanUpOsdInfo hides it. */

/* Shows szText over the stream's pictures at the top-left corner in red, in the default font and
 * face "宋体" (GBK). An empty text shows nothing. 0; 1009 null szText; 1017 no such stream. */
VORTA_EXT_API int32_t VORTA_SetOsdTxt(int32_t nPDLLHandle, int32_t nSeq, const char* szText);
/* Shows szText (at most 255 bytes) over the stream's pictures: its top-left corner at nXPercent of
 * nPictureWidth and nYPercent of nPictureHeight, in face szFontName with a height of nFontPercent of
 * nPictureHeight, in colour nColor (0x00BBGGRR). A text that would run past the bottom or right edge
 * (its width taken as half the font height per byte) is moved up or left to end at the edge, but
 * never beyond the top or left edge. nReserved is kept and not used.
 * 0 (also for an empty text, which changes nothing); 1009 null szText or szFontName, or a size or
 * percent not positive; 1009003 text of 256 bytes or more; 1017 no such stream. */
VORTA_EXT_API int32_t VORTA_SetOsdTxtEx(int32_t nPDLLHandle, int32_t nSeq, const char* szText, int32_t nPictureHeight,
                                        int32_t nPictureWidth, const char* szFontName, int32_t nFontPercent,
                                        int32_t nReserved, int32_t nXPercent, int32_t nYPercent, COLORREF nColor);
/* Hides the stream's OSD text (its record stays; VORTA_SetOsdTxt shows a text again).
 * 0; 1017 when the stream never had an OSD text. */
VORTA_EXT_API int32_t VORTA_CleanUpOsdInfo(int32_t nPDLLHandle, int32_t nSeq);

/* ---- tasks and switch plans ------------------------------------------------------------------- */

/* ---- asynchronous PTZ and snapshots ----------------------------------------------------------- */

#ifdef __cplusplus
}
#endif

#endif /* VORTA_EXT_H */
