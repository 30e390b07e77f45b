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
 *   - Pointers a callback receives (data, texts, frame information, device contexts) are valid only
 *     while the call runs, unless its declaration says otherwise: copy what is needed later.
 *   - Records given to a function by pointer (requests, rectangles, colour values) are read while
 *     the call runs and not kept; the caller may reuse or free them as soon as it returns. A function
 *     that finishes its work later (the asynchronous ones) copies its record first, as it says.
 *   - Threads: every function may be called from any application thread. Callbacks run on threads
 *     of the core SDK (media data), of the player (decode, draw, demux), of the timer manager
 *     (disconnect) or of the extension's own asynchronous workers, as each declaration says.
 *   - A callback that the extension calls while it holds the stream registry lock (noted below as
 *     "registry locked") must not call a function of this header that works on a stream; doing so
 *     from the same thread is safe (the locks are recursive) but a stop/delete from inside would tear
 *     down the very stream being served.
 *   - The decode, draw and demux callbacks and the asynchronous result callbacks run with no lock of
 *     the extension held: they may block (stalling only their own stream) and call any function,
 *     also a stop of their own stream. Once a function that replaces such a callback has returned,
 *     no call of the replaced one is still running, unless that function was itself called from
 *     inside a callback of this library: then it returns at once and the replaced callback may still
 *     be finishing on another thread.
 *
 * Lifecycle: the extension object exists as soon as the library is loaded. VORTA_InitExt makes sure
 * its timer manager exists; VORTA_UnitExt releases everything the extension holds locally (see
 * there: the core SDK's live and playback streams stay open). Both may be called repeatedly.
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
#define VORTA_EXT_E_NO_PORT 1016       /* no free player port (400 streams are open), or no memory to register */
#define VORTA_EXT_E_NO_STREAM 1017     /* no such stream, or the stream has no player yet */
#define VORTA_EXT_E_PICTURE 1022       /* picture size query or capture failed */
#define VORTA_EXT_E_FILE_READ 1023     /* a file cannot be opened or read */
#define VORTA_EXT_E_FILE_CREATE 1024   /* a file cannot be created */
#define VORTA_EXT_E_COLOR_RECORD 1026  /* a colour or recording call of the player failed */
#define VORTA_EXT_E_STEP_PLAY 1027     /* a step or play call of the player failed */
#define VORTA_EXT_E_CONVERTER 1032     /* a format converter cannot be created (download by time) */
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

/* One record file of the platform, 40 bytes: the by-file downloads take one, the record query of the
 * core SDK returns arrays of them. Only the fields named here are read. */
typedef struct VORTA_RECORD_FILE_ENTRY {
    int32_t nIndex;      /*  0 the file's index; passed on in the download request */
    int32_t nSourceType; /*  4 not read */
    int32_t nRecordType; /*  8 not read */
    int32_t nReserved0;  /* 12 not read */
    uint64_t nBeginTime; /* 16 begin, seconds since 1970 */
    uint64_t nEndTime;   /* 24 end, seconds since 1970 */
    uint32_t nSizeKB;    /* 32 length in KB: the size progress is measured against */
    uint32_t nReserved1; /* 36 not read */
} VORTA_RECORD_FILE_ENTRY;

/* Record stream request of a download, built by the extension for the core SDK: 96 bytes by file,
 * 104 bytes by time (the last eight zero). */
typedef struct VORTA_DOWNLOAD_REQUEST {
    char szCameraId[64]; /*  0 camera id */
    int32_t nFlag;       /* 64 1 */
    int32_t nMode;       /* 68 2 (download) */
    int32_t nSource;     /* 72 by file: the entry's index; by time: the source type */
    int32_t nReserved0;  /* 76 0 */
    uint64_t nStartTime; /* 80 start, seconds since 1970 (by file: 0) */
    uint64_t nEndTime;   /* 88 end, seconds since 1970 (by file: 0) */
    uint8_t byTail[8];   /* 96 zero; only sent by time */
} VORTA_DOWNLOAD_REQUEST;

/* Record query of a download by time (its size estimate), 96 bytes. */
typedef struct VORTA_RECORD_QUERY_REQUEST {
    char szCameraId[64]; /*  0 camera id */
    int32_t nFlag;       /* 64 1 */
    int32_t nSourceType; /* 68 the download's source type */
    int32_t nRecordType; /* 72 0 (any) */
    int32_t nReserved0;  /* 76 0 */
    uint64_t nStartTime; /* 80 */
    uint64_t nEndTime;   /* 88 */
} VORTA_RECORD_QUERY_REQUEST;

/* Result of that query, 88 bytes: the core SDK fills up to nCapacity entries of pFiles. */
typedef struct VORTA_RECORD_QUERY_RESULT {
    char szCameraId[64];             /*  0 camera id */
    int32_t nFirst;                  /* 64 0 */
    int32_t nCapacity;               /* 68 entries in pFiles (the count the query returned) */
    int32_t nCount;                  /* 72 out: entries filled */
    int32_t nReserved0;              /* 76 */
    VORTA_RECORD_FILE_ENTRY* pFiles; /* 80 */
} VORTA_RECORD_QUERY_RESULT;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VORTA_RECORD_FILE_ENTRY) == 40, "record file entry is 40 bytes");
static_assert(offsetof(VORTA_RECORD_FILE_ENTRY, nBeginTime) == 16, "begin at 16");
static_assert(offsetof(VORTA_RECORD_FILE_ENTRY, nEndTime) == 24, "end at 24");
static_assert(offsetof(VORTA_RECORD_FILE_ENTRY, nSizeKB) == 32, "length at 32");
static_assert(sizeof(VORTA_DOWNLOAD_REQUEST) == 104, "download request is 104 bytes");
static_assert(offsetof(VORTA_DOWNLOAD_REQUEST, nFlag) == 64, "flag at 64");
static_assert(offsetof(VORTA_DOWNLOAD_REQUEST, nMode) == 68, "mode at 68");
static_assert(offsetof(VORTA_DOWNLOAD_REQUEST, nSource) == 72, "source at 72");
static_assert(offsetof(VORTA_DOWNLOAD_REQUEST, nStartTime) == 80, "start at 80");
static_assert(offsetof(VORTA_DOWNLOAD_REQUEST, nEndTime) == 88, "end at 88");
static_assert(sizeof(VORTA_RECORD_QUERY_REQUEST) == 96, "record query is 96 bytes");
static_assert(offsetof(VORTA_RECORD_QUERY_REQUEST, nSourceType) == 68, "source type at 68");
static_assert(offsetof(VORTA_RECORD_QUERY_REQUEST, nRecordType) == 72, "record type at 72");
static_assert(offsetof(VORTA_RECORD_QUERY_REQUEST, nStartTime) == 80, "start at 80");
static_assert(offsetof(VORTA_RECORD_QUERY_REQUEST, nEndTime) == 88, "end at 88");
static_assert(sizeof(VORTA_RECORD_QUERY_RESULT) == 88, "record query result is 88 bytes");
static_assert(offsetof(VORTA_RECORD_QUERY_RESULT, nCapacity) == 68, "capacity at 68");
static_assert(offsetof(VORTA_RECORD_QUERY_RESULT, nCount) == 72, "count at 72");
static_assert(offsetof(VORTA_RECORD_QUERY_RESULT, pFiles) == 80, "array at 80");
static_assert(sizeof(VORTA_REALPLAY_REQUEST) == 84, "real-play request is 84 bytes");
static_assert(offsetof(VORTA_REALPLAY_REQUEST, nStreamType) == 68, "stream type at 68");
static_assert(offsetof(VORTA_REALPLAY_REQUEST, nMediaType) == 72, "media type at 72");
static_assert(offsetof(VORTA_REALPLAY_REQUEST, nTransport) == 76, "transport at 76");
static_assert(sizeof(VORTA_FRAME_INFO) == 20, "frame information is five 32-bit values");
#else
_Static_assert(sizeof(VORTA_REALPLAY_REQUEST) == 84, "real-play request is 84 bytes");
_Static_assert(sizeof(VORTA_FRAME_INFO) == 20, "frame information is five 32-bit values");
_Static_assert(sizeof(VORTA_RECORD_FILE_ENTRY) == 40, "record file entry is 40 bytes");
_Static_assert(sizeof(VORTA_DOWNLOAD_REQUEST) == 104, "download request is 104 bytes");
_Static_assert(sizeof(VORTA_RECORD_QUERY_REQUEST) == 96, "record query is 96 bytes");
_Static_assert(sizeof(VORTA_RECORD_QUERY_RESULT) == 88, "record query result is 88 bytes");
#endif

/* ---- callback types --------------------------------------------------------------------------- */

/* Result of VORTA_StartRealplayAsync, on the request's own thread. nSeq is the stream's seq whenever
 * the core SDK opened the stream: with nResult 0, and with VORTA_EXT_E_NO_PORT (the core stream is
 * then open; close it with VORTA_StopRealplayBySeq). nSeq is 0 for every other nResult. */
typedef void (*VORTA_RealPlayResultCallback)(int32_t nPDLLHandle, uint32_t nAsyncId, int32_t nSeq, int32_t nResult,
                                             void* pUser);
/* Result of VORTA_StopRealplayBySeqAsync, on the request's own thread. */
typedef void (*VORTA_StopRealPlayResultCallback)(int32_t nPDLLHandle, int32_t nSeq, int32_t nResult, void* pUser);
/* Stream data: nDataKind 0 = the stream header (once, when the player opens), 1 = one frame as fed
 * to the player. szVendor names the stream's maker: "zentro", "hikvision", "h3c" (or "TS" for the
 * header of a reassembled H.264 stream). A stream of an RTSP camera (the RTSP packaging, see
 * ZStreamParser.h) is "zentro" (provider type 1): its header is the description record, each frame
 * the packets that completed it as they came, so the frames joined are the stream itself. pData is
 * valid during the call only; szVendor is a constant text, valid for the library's lifetime. Core
 * SDK thread, registry locked. */
typedef void (*VORTA_StreamDataCallback)(int32_t nPDLLHandle, int32_t nSeq, int32_t nDataKind, const uint8_t* pData,
                                         uint32_t nLen, const char* szVendor, void* pUser);
/* Decoded picture (nSize bytes at pBuf, laid out as pInfo->nType says). Pictures are planar YUV 4:2:0
 * (nType 3: Y, then U, then V, no padding) at the stream's own size, odd sizes too: Y nWidth x nHeight,
 * U and V (nWidth + 1) / 2 x (nHeight + 1) / 2 each; streams coded 4:2:2, 4:4:4 or with 10 bits are
 * converted to it. pBuf and pInfo are valid during the call only. Player thread, no lock held. */
typedef void (*VORTA_DecodeCallback)(int32_t nPDLLHandle, int32_t nSeq, const uint8_t* pBuf, int32_t nSize,
                                     const VORTA_FRAME_INFO* pInfo, void* pUser);
/* Called after each picture is drawn into the window, with the window's device context (valid during
 * the call only). Player thread, no lock held. */
typedef void (*VORTA_DrawCallback)(int32_t nPDLLHandle, int32_t nSeq, HDC hDC, void* pUser);
/* Demultiplexed data of a playback stream (pBuf valid during the call only); nValue1 is the frame
 * type (1 video, 2 audio, 3 data), nValue2 its time stamp in ms, as the player gives them. Player
 * thread, no lock held. */
typedef void (*VORTA_DemuxCallback)(int32_t nSeq, const uint8_t* pBuf, int32_t nSize, int32_t nValue1, int32_t nValue2,
                                    void* pUser);
/* End of a playback stream: the values of the core SDK's zero-length block (pNodeId is the core
 * SDK's pointer, valid during the call only). Called after the stream's last frames (those the stream
 * parser held until then) went to the player and the stream data callback, and the player was told
 * that its input ended, so it shows every picture sent. Core SDK thread, registry locked. */
typedef void (*VORTA_MediaDataCompleteCallback)(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId,
                                                int32_t nParam, void* pUser);
/* First frame of a stream: its player has just been created. nProviderType: 1 the own format (also
 * the streams of RTSP cameras), 2 hikvision, 3 h3c, other values other makers. szCameraId (nCameraIdLen
 * bytes, also NUL-terminated) is valid during the call only. Core SDK thread, registry locked. */
typedef void (*VORTA_MediaDataFirstFrameCallback)(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId,
                                                  uint32_t nCameraIdLen, int32_t nMediaType, int32_t nProviderType,
                                                  void* pUser);
/* No data for the disconnect interval. nPlayMode 1 live, 2 playback, 3 talk, 7 download.
 * szCameraId (nCameraIdLen bytes, also NUL-terminated) is valid during the call only. Timer thread,
 * no lock held; reported once per arming. */
typedef void (*VORTA_MediaDataDisconnectCallback)(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId,
                                                  uint32_t nCameraIdLen, int32_t nPlayMode, void* pUser);

/* ---- lifecycle -------------------------------------------------------------------------------- */

/* Makes sure the timer manager exists (after VORTA_UnitExt it is recreated). Returns 0. */
VORTA_EXT_API int32_t VORTA_InitExt(void);
/* Releases every stream's local side (players, parsers, ports, timers, callbacks) and every
 * registry, clears the end-of-playback callback and deletes the timer manager. Downloads and talks
 * are also closed in the core SDK; a download's file or container then gets the frames its parser
 * still held (without a call of its data callback) before it is finished. Live views and remote
 * playbacks are not closed in the core SDK: their core streams stay
 * open, and the application closes them itself, with the core SDK or with VORTA_StopRealplayBySeq /
 * VORTA_StopPlaybackBySeq (which close the core stream and find nothing local left). The other
 * stored global callbacks, the disconnect interval and the port pool survive (the ports of the
 * torn-down streams go back to it). Harmless when repeated. Returns 0. Must not be called from a
 * callback of this library. */
VORTA_EXT_API int32_t VORTA_UnitExt(void);

/* ---- real-play -------------------------------------------------------------------------------- */

/* Opens a live stream of pReq->szCameraId in the core SDK and registers it; the player is created
 * when the first frame arrives and renders into hWnd (may be null).
 *   pnSeq   out: the stream's sequence number; valid whenever the core SDK opened the stream, even
 *           when VORTA_EXT_E_NO_PORT is returned (close it then with VORTA_StopRealplayBySeq).
 *   pReq    read during the call only.
 * Returns 0, the core SDK's result, VORTA_EXT_E_NULL_ARG (null pnSeq or pReq) or VORTA_EXT_E_NO_PORT
 * (no free player port, or no memory to register the stream; nothing is kept locally).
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
 *   pReq      copied whole before the function returns.
 * Returns 0, VORTA_EXT_E_NULL_ARG for a null pnAsyncId or pReq, or -1 when no thread can be
 * started (in both failure cases nothing is started and no callback follows). */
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
 * callbacks). Returns the core SDK's result of the close. Once it has returned no callback of the
 * stream runs any more. It may be called from the stream's own decode, draw or demux callback: it
 * returns there, no further callback of the stream follows, and the player is deleted (and its port
 * freed) just after that callback returns. Must not be called from a callback of this library that
 * runs with the registry locked. */
VORTA_EXT_API int32_t VORTA_StopRealplayBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* Exactly VORTA_StopRealplayBySeq. */
VORTA_EXT_API int32_t VORTA_CloseRealYUVStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* Runs VORTA_StopRealplayBySeq (timeout 10000 ms) on a thread of its own, reports through the stop
 * result callback and returns 0 at once; -1 when no thread can be started (nothing is stopped). */
VORTA_EXT_API int32_t VORTA_StopRealplayBySeqAsync(int32_t nPDLLHandle, int32_t nSeq);
/* Stores the real-play result callback (null turns reporting off). Returns 0. Once it has returned
 * the previous callback no longer runs (see the conventions above for a call from a callback); do
 * not call it while holding a lock that the previous callback waits for. The same holds for the stop
 * result callback and for the draw, decode and demux setters below. */
VORTA_EXT_API int32_t VORTA_SetRealPlayResultCallback(VORTA_RealPlayResultCallback fnResult, void* pUser);
/* Stores the stop result callback (null turns reporting off). Returns 0. */
VORTA_EXT_API int32_t VORTA_SetStopRealPlayResultCallback(VORTA_StopRealPlayResultCallback fnResult, void* pUser);
/* Moves the stream's picture to hWnd (before the first frame only the window is stored).
 * Returns 0, or -1 when no such stream exists. */
VORTA_EXT_API int32_t VORTA_ChangePlayWndBySeq(int32_t nPDLLHandle, int32_t nSeq, HWND hWnd);

/* ---- player controls -------------------------------------------------------------------------- *
 * Each works on the player of the stream (nPDLLHandle, nSeq) while holding the registry lock, except
 * VORTA_PicCapture and VORTA_GetPictureSize, which find the player under it and do their work
 * outside it (a stop meanwhile waits for them). The player exists from the stream's first frame on. */

/* bOpen non-zero opens the stream's sound, zero closes it. 0; -1 no stream, no player or failure. */
VORTA_EXT_API int32_t VORTA_OpenAudio(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen);
/* As VORTA_OpenAudio in shared sound mode (several streams heard at once). */
VORTA_EXT_API int32_t VORTA_OpenAudioShare(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen);
/* pnVolume out: 0 .. 0xFFFF. 0; -1 no stream or no player; VORTA_EXT_E_NULL_ARG null pnVolume. */
VORTA_EXT_API int32_t VORTA_GetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnVolume);
/* Sets the volume (low 16 bits of nVolume). 0; -1 no stream, no player or failure. */
VORTA_EXT_API int32_t VORTA_SetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t nVolume);
/* Enables or disables one audio channel. 0; VORTA_EXT_E_NO_STREAM no stream or player;
 * VORTA_EXT_E_PLAYER_PARAM player failure. */
VORTA_EXT_API int32_t VORTA_SetAudioChannel(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t bEnable);
/* pbEnabled out: 1 when the channel is enabled. 0; VORTA_EXT_E_NO_STREAM; VORTA_EXT_E_PLAYER_PARAM;
 * VORTA_EXT_E_NULL_ARG null pbEnabled. */
VORTA_EXT_API int32_t VORTA_GetAudioChannelState(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel,
                                                 uint8_t* pbEnabled);
/* pnChannels out: number of audio channels. 0; VORTA_EXT_E_NO_STREAM; VORTA_EXT_E_PLAYER_PARAM;
 * VORTA_EXT_E_NULL_ARG null pnChannels. */
VORTA_EXT_API int32_t VORTA_GetAudioChannels(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnChannels);
/* Captures the picture on screen into szPath. nFormat 0: a BMP (width*height*4+54 bytes at most);
 * non-zero: a compressed picture of at most width*height*3/2 bytes, format as the player numbers it.
 * 0; VORTA_EXT_E_NO_STREAM no stream or player; VORTA_EXT_E_PICTURE size or capture failed (also
 * a picture too large for memory); VORTA_EXT_E_FILE_CREATE file cannot be created or written;
 * VORTA_EXT_E_NULL_ARG null path. */
VORTA_EXT_API int32_t VORTA_PicCapture(int32_t nPDLLHandle, int32_t nSeq, int32_t nFormat, const char* szPath);
/* pnTime out: the picture on screen as seconds since 1970 (its date and time read as local time).
 * 0; VORTA_EXT_E_NO_STREAM; -1 the player cannot tell; VORTA_EXT_E_NULL_ARG null pnTime. */
VORTA_EXT_API int32_t VORTA_GetFrameTime(int32_t nPDLLHandle, int32_t nSeq, int64_t* pnTime);
/* pnPos out: position in percent 0..100, truncated. 0; VORTA_EXT_E_NO_STREAM; VORTA_EXT_E_NULL_ARG
 * null pnPos. */
VORTA_EXT_API int32_t VORTA_GetPlayPos(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnPos);
/* pColor out: four values brightness, contrast, saturation, hue. 0; VORTA_EXT_E_NO_STREAM;
 * VORTA_EXT_E_COLOR_RECORD; VORTA_EXT_E_NULL_ARG null pColor. */
VORTA_EXT_API int32_t VORTA_GetColor(int32_t nPDLLHandle, int32_t nSeq, int32_t* pColor);
/* pColor: the same four values to set (read during the call). 0; VORTA_EXT_E_NO_STREAM;
 * VORTA_EXT_E_COLOR_RECORD; VORTA_EXT_E_NULL_ARG null pColor. */
VORTA_EXT_API int32_t VORTA_AdjustColor(int32_t nPDLLHandle, int32_t nSeq, const int32_t* pColor);
/* One frame forward. 0; VORTA_EXT_E_NO_STREAM; VORTA_EXT_E_STEP_PLAY. */
VORTA_EXT_API int32_t VORTA_PlayOneByOne(int32_t nPDLLHandle, int32_t nSeq);
/* One frame backward. A remote stream whose data already arrive backwards steps forward through
 * them instead when the player refuses. 0; VORTA_EXT_E_NO_STREAM; VORTA_EXT_E_STEP_PLAY. */
VORTA_EXT_API int32_t VORTA_PlayOneByOneBack(int32_t nPDLLHandle, int32_t nSeq);
/* Resumes rendering into the stream's window. 0; VORTA_EXT_E_NO_STREAM no stream, no player or no
 * window; VORTA_EXT_E_STEP_PLAY. */
VORTA_EXT_API int32_t VORTA_Play(int32_t nPDLLHandle, int32_t nSeq);
/* Registers a draw function for the stream (the stream need not exist yet; null removes it; the
 * stop of the stream removes it too). It runs on the player thread after each picture is drawn.
 * Returns 0, or -1 when there is no memory to store it. */
VORTA_EXT_API int32_t VORTA_RegisterDrawFun(int32_t nPDLLHandle, int32_t nSeq, VORTA_DrawCallback fnDraw, void* pUser);
/* Registers a decode callback for the stream (the stream need not exist yet; null removes it; the
 * stop of the stream removes it too). Pictures reach it only when the stream was started with its
 * decode callback enabled. Returns 0, or -1 when there is no memory to store it. */
VORTA_EXT_API int32_t VORTA_SetDecCallback(int32_t nPDLLHandle, int32_t nSeq, VORTA_DecodeCallback fnDecode,
                                           void* pUser);
/* pnWidth, pnHeight out: picture size. 0; -1 no stream or player; VORTA_EXT_E_PLAYER_PARAM;
 * VORTA_EXT_E_NULL_ARG null out pointer. */
VORTA_EXT_API int32_t VORTA_GetPictureSize(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnWidth, int32_t* pnHeight);
/* pdBitRate out: the bit rate the player measures. 0; -1; VORTA_EXT_E_PLAYER_PARAM;
 * VORTA_EXT_E_NULL_ARG null pdBitRate. */
VORTA_EXT_API int32_t VORTA_GetRealFrameBitRate(int32_t nPDLLHandle, int32_t nSeq, double* pdBitRate);
/* Shows the rectangle (left, top, right, bottom) of the picture in hWnd as display region nRegion
 * (bEnable non-zero) or removes that region. 0; -1; VORTA_EXT_E_PLAYER_PARAM. */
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
/* Stores the first-frame callback. 0; VORTA_EXT_E_NULL_ARG for a null callback (nothing changes). */
VORTA_EXT_API int32_t VORTA_SetMediaDataFirstFrameCallback(VORTA_MediaDataFirstFrameCallback fn, void* pUser);
/* Stores the disconnect callback. 0; VORTA_EXT_E_NULL_ARG for a null callback (nothing changes). */
VORTA_EXT_API int32_t VORTA_SetMediaDataDisconnectCallback(VORTA_MediaDataDisconnectCallback fn, void* pUser);
/* Sets the disconnect interval in milliseconds (default 30000) for timers armed from now on;
 * 0 is ignored. Returns 0. */
VORTA_EXT_API int32_t VORTA_SetMediaDataDisconnectTimer(uint32_t nMilliseconds);

/* ---- remote playback -------------------------------------------------------------------------- *
 * Recorded video that the platform streams back through the core SDK: by record file, by time range
 * or by time and stream type. The stream arrives on the same media data path as live video; its
 * player is created on the first frame in file mode (pacing, speed, direction and pause apply).
 * Every remote playback has a 100 ms flow timer: when the player's source buffer has 51,200,000
 * bytes free or less the core stream is paused, and it is resumed once more than 81,920,000 bytes
 * are free. Pause, resume, speed and stop also serve local file playbacks (see below), for which
 * they skip the core SDK. */

#pragma pack(push, 1)
/* Playback request, the core SDK's record stream request passed through unchanged (96 bytes). */
typedef struct VORTA_PLAYBACK_REQUEST {
    char szCameraId[64]; /*  0 camera id, NUL-terminated (read up to 64 bytes) */
    int32_t nFlag;       /* 64 set by the application (downloads put 1) */
    int32_t nMode;       /* 68 mode, passed to the core SDK and logged */
    int32_t nSource;     /* 72 by file: the record file's index; by time: the source type (0 = any) */
    int32_t nReserved;   /* 76 passed through */
    uint64_t nStartTime; /* 80 start, seconds since 1970 */
    uint64_t nEndTime;   /* 88 end, seconds since 1970 */
} VORTA_PLAYBACK_REQUEST;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VORTA_PLAYBACK_REQUEST) == 96, "playback request is 96 bytes");
static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nFlag) == 64, "flag at 64");
static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nMode) == 68, "mode at 68");
static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nSource) == 72, "source at 72");
static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nStartTime) == 80, "start time at 80");
static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nEndTime) == 88, "end time at 88");
#else
_Static_assert(sizeof(VORTA_PLAYBACK_REQUEST) == 96, "playback request is 96 bytes");
_Static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nStartTime) == 80, "start time at 80");
_Static_assert(offsetof(VORTA_PLAYBACK_REQUEST, nEndTime) == 88, "end time at 88");
#endif

/* Position report of a playback: nPosition in seconds (remote: since the request's start time, or
 * the picture's time when that start is 0; local: played seconds of the file), bEnd 1 at the end of
 * the record (remote: within 2 s of the request's end time; local: at the file's length).
 * Timer thread. It runs with the position callback lock held, not the registry lock: from inside
 * it a playback may be paused, resumed, repositioned or stopped (also the one reported), and the
 * callback may be replaced or cleared with VORTA_SetPlaybackPosCallback; VORTA_UnitExt must not be
 * called from it. */
typedef void (*VORTA_PlaybackPosCallback)(int32_t nPDLLHandle, int32_t nSeq, uint32_t nPosition, int32_t bEnd,
                                          void* pUser);

/* Opens a playback of the record file pReq->nSource of pReq->szCameraId (nStartTime / nEndTime may
 * narrow it; 0 = the file's begin / end) and registers it; its player renders into hWnd (may be null).
 *   pnSeq out: the playback's sequence number; valid whenever the core SDK opened the stream, also
 *         when VORTA_EXT_E_NO_PORT is returned (the core stream is then left open: stop it with
 * VORTA_StopPlaybackBySeq). Returns 0, the core SDK's result, VORTA_EXT_E_NULL_ARG (null pnSeq or pReq) or
 * VORTA_EXT_E_NO_PORT (no free player port). Callbacks: first-frame, draw, demux, end of playback, position,
 * disconnect, as registered. */
VORTA_EXT_API int32_t VORTA_StartPlaybackByFile(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq,
                                                HWND hWnd, int32_t nTimeout);
/* As VORTA_StartPlaybackByFile with the player's decode callback enabled and fnStreamData attached
 * (the header once, then every fed frame; core SDK thread, registry locked; may be null). */
VORTA_EXT_API int32_t VORTA_StartPlaybackByFileWithCallback(int32_t nPDLLHandle, int32_t* pnSeq,
                                                            const VORTA_PLAYBACK_REQUEST* pReq, HWND hWnd,
                                                            VORTA_StreamDataCallback fnStreamData, void* pUser,
                                                            int32_t nTimeout);
/* Opens a playback of every record of pReq->szCameraId in [nStartTime, nEndTime) (pReq->nSource: source
 * type, 0 = any). Results and callbacks as VORTA_StartPlaybackByFile. */
VORTA_EXT_API int32_t VORTA_StartPlaybackByTime(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq,
                                                HWND hWnd, int32_t nTimeout);
/* As VORTA_StartPlaybackByTime with the decode callback enabled and fnStreamData attached. */
VORTA_EXT_API int32_t VORTA_StartPlaybackByTimeWithCallback(int32_t nPDLLHandle, int32_t* pnSeq,
                                                            const VORTA_PLAYBACK_REQUEST* pReq, HWND hWnd,
                                                            VORTA_StreamDataCallback fnStreamData, void* pUser,
                                                            int32_t nTimeout);
/* As VORTA_StartPlaybackByTime for one stream type of the camera (0 or 1 main, 2 sub, as the core SDK
 * numbers them). nStreamType, nReserved, nTimeout and bReserved go to the core SDK unchanged. */
VORTA_EXT_API int32_t VORTA_StartPlaybackByStreamType(int32_t nPDLLHandle, int32_t* pnSeq,
                                                      const VORTA_PLAYBACK_REQUEST* pReq, uint32_t nStreamType,
                                                      HWND hWnd, int32_t nReserved, int32_t nTimeout,
                                                      uint8_t bReserved);
/* As VORTA_StartPlaybackByStreamType with the decode callback enabled and fnStreamData attached. */
VORTA_EXT_API int32_t VORTA_StartPlaybackByStreamTypeWithCallback(
    int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_PLAYBACK_REQUEST* pReq, uint32_t nStreamType, HWND hWnd,
    VORTA_StreamDataCallback fnStreamData, void* pUser, int32_t nReserved, int32_t nTimeout, uint8_t bReserved);
/* Pauses a playback: remote, the core stream first (its non-zero result is returned and nothing else
 * changes), then the player; while paused the stream is not supervised (no disconnect report).
 * Local: the player only. Returns 0, the core SDK's result, or VORTA_EXT_E_NO_STREAM (no such stream, or no player
 * yet: for a remote stream the core stream is paused all the same). */
VORTA_EXT_API int32_t VORTA_PausePlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* Resumes a paused playback (core stream first, as above), supervised again from now on with the
 * disconnect interval. Returns 0, the core SDK's result or VORTA_EXT_E_NO_STREAM. */
VORTA_EXT_API int32_t VORTA_ResumePlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* Remote: the core stream continues from the key picture at or before nSeekTime up to nEndTime
 * (seconds since 1970; 0 = the stream's end); the core SDK's result is returned. Local: 0 and nothing
 * happens (use VORTA_SeekLocalPlaybackBySeq). */
VORTA_EXT_API int32_t VORTA_SeekPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, uint64_t nSeekTime, uint64_t nEndTime,
                                              int32_t nTimeout);
/* Speed step of a playback, forward: 8 normal, 16 / 32 / 64 two / four / eight times, 4 / 2 / 1 a half /
 * a quarter / an eighth (each step doubles or halves). Remote: the core stream's speed first (its
 * non-zero result is returned). Then the player is set forward, un-paused and stepped from its current
 * speed to nSpeed. Returns 0, the core SDK's result, VORTA_EXT_E_NO_STREAM (no such stream or no player yet) or
 * VORTA_EXT_E_PLAYER_PARAM for a speed that is not a power of two from 1 up (0, 3, 5, negative: the player is not
 * touched; a remote core stream has already been asked, and the core refuses those too). */
VORTA_EXT_API int32_t VORTA_SetPlaybackSpeed(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, int32_t nTimeout);
/* Backward play at speed step nSpeed (as above). Remote: the core stream is switched to its fastest
 * transfer (speed 64) at once, so the player has data to play backwards, and to nSpeed 10 s later
 * (timer thread). Then the player is set backward, un-paused and stepped to nSpeed. Backward play
 * goes on from the picture on screen: the earlier pictures of its group come next, then the groups
 * the stream brings, each in reverse. The platform sends a playback backward only when it was opened
 * with request mode 3; a forward one keeps bringing later groups. Results as VORTA_SetPlaybackSpeed. */
VORTA_EXT_API int32_t VORTA_SetBackwardPlaybackSpeed(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed,
                                                     int32_t nTimeout);
/* Stops a playback. Remote: closes the core stream (its result is returned), then always removes the
 * local stream (player, parser, port, timers, callbacks). Local: removes it; 0, or VORTA_EXT_E_NO_STREAM when there was
 * no such playback. Must not be called from a callback that runs with the registry locked. */
VORTA_EXT_API int32_t VORTA_StopPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* As VORTA_StopPlaybackBySeq; the core SDK's close waits up to nTimeout for the stream's end. */
VORTA_EXT_API int32_t VORTA_SynchroStopPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* Stops every remote playback of the camera szCameraId (exact, case-sensitive), whichever login
 * handle opened it: the core SDK closes the handle's streams of that camera (its result is returned),
 * streams of other handles are closed one by one under their own handle, and each is removed locally.
 * VORTA_EXT_E_NULL_ARG for a null szCameraId. Must not be called from a callback that runs with the registry locked. */
VORTA_EXT_API int32_t VORTA_StopPlaybackByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout);
/* As VORTA_StopPlaybackByCameraId with the core SDK's synchronous closes. */
VORTA_EXT_API int32_t VORTA_SynchroStopPlaybackByCameraId(int32_t nPDLLHandle, const char* szCameraId,
                                                          int32_t nTimeout);
/* Registers the position callback of every playback of nPDLLHandle, reported every nPeriodMs ms
 * (timer thread) whenever a position changed; registering again replaces callback, user value and
 * period; a null fnPos removes it. Returns 0, or VORTA_EXT_E_NULL_ARG for a zero period with a callback. */
VORTA_EXT_API int32_t VORTA_SetPlaybackPosCallback(int32_t nPDLLHandle, VORTA_PlaybackPosCallback fnPos, void* pUser,
                                                   uint32_t nPeriodMs);
/* pnSeconds out: played seconds of a playback (by time or stream type: the picture's time minus the
 * request's start time; by file: the player's played time). Nothing is written for a stream that is
 * not a playback. 0; VORTA_EXT_E_NO_STREAM no such stream or no player; -1 the player cannot tell the picture's time;
 * VORTA_EXT_E_NULL_ARG null pnSeconds. */
VORTA_EXT_API int32_t VORTA_GetRemotePlayedTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds);
/* Positions a playback by time or stream type nSeconds after its start time (a core seek up to its end
 * time; the core SDK's result is returned). 0 and nothing done for a stream that is not a playback;
 * VORTA_EXT_E_PLAYBACK_MODE for a playback by file; VORTA_EXT_E_NO_STREAM no such stream. */
VORTA_EXT_API int32_t VORTA_SetRemotePlayedTime(int32_t nPDLLHandle, int32_t nSeq, int32_t nSeconds);
/* Attaches fnStreamData (null detaches) to a stream (header and fed frames, core SDK thread,
 * registry locked). An unknown stream changes nothing. Returns 0. */
VORTA_EXT_API int32_t VORTA_SetVORTAStreamCBPFBySeq(int32_t nPDLLHandle, int32_t nSeq,
                                                    VORTA_StreamDataCallback fnStreamData, void* pUser);

/* ---- local file playback ---------------------------------------------------------------------- *
 * A recording file on the local disk, read by the player itself. The core SDK only gives the
 * playback its sequence number, so it is addressed, paused, resumed, sped up and stopped like a
 * remote playback (VORTA_PausePlaybackBySeq, VORTA_ResumePlaybackBySeq, VORTA_SetPlaybackSpeed,
 * VORTA_SetBackwardPlaybackSpeed, VORTA_StopPlaybackBySeq). */

/* One demultiplexed frame of a local file (its elementary data): nFrameType 1 video, 2 audio, 3 data;
 * nStamp its time stamp in ms. Player thread; the data live during the call only. */
typedef void (*VORTA_FileDataCallback)(int32_t nPDLLHandle, int32_t nSeq, const uint8_t* pData, int32_t nSize,
                                       int32_t nFrameType, int32_t nStamp, void* pUser);

/* Opens szFile on a player of its own and plays it into hWnd. The file's format is recognised from
 * its content (own frames, program streams also vendor-headed, transport streams, raw H.264 / H.265).
 *   pnSeq out: the playback's sequence number (from VORTA_MakeSequence).
 * Returns 0, the core SDK's result of VORTA_MakeSequence, VORTA_EXT_E_NULL_ARG (null pnSeq), 34 (null hWnd or szFile),
 * 32 (the file's type cannot be determined: no player is created), VORTA_EXT_E_NO_PORT (no free player port) or
 * VORTA_EXT_E_PLAYER_PARAM (the player cannot open or play the file). A failed start holds no port. Callbacks: draw,
 * demux and the file-end report of the position callback, as registered. */
VORTA_EXT_API int32_t VORTA_StartPlaybackByLocal(int32_t nPDLLHandle, int32_t* pnSeq, const char* szFile, HWND hWnd);
/* As VORTA_StartPlaybackByLocal; fnData (may be null) receives every demultiplexed frame played. */
VORTA_EXT_API int32_t VORTA_StartPlaybackByLocalWithCallback(int32_t nPDLLHandle, int32_t* pnSeq, const char* szFile,
                                                             HWND hWnd, VORTA_FileDataCallback fnData, void* pUser);
/* Jumps to nPercent (0..100) of the file's time (the key picture at or before it). 0; VORTA_EXT_E_NO_STREAM no such
 * stream or no player; VORTA_EXT_E_PLAYER_PARAM for a percentage outside 0..100 or a jump the player refuses. */
VORTA_EXT_API int32_t VORTA_SeekLocalPlaybackBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nPercent);
/* pnSeconds out: the file's length in seconds. 0; -1 when it is below 1 s (out is written); VORTA_EXT_E_NO_STREAM no
 * such stream or no player; VORTA_EXT_E_NULL_ARG null pnSeconds. */
VORTA_EXT_API int32_t VORTA_GetFileTotalTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds);
/* pnSeconds out: played seconds of the file. 0; -1 when below 1 s (out is written: 0 during the first
 * second); 1025 a stream without player; VORTA_EXT_E_NO_STREAM no such stream (out unchanged); VORTA_EXT_E_NULL_ARG
 * null pnSeconds. */
VORTA_EXT_API int32_t VORTA_GetFilePlayedTime(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnSeconds);
/* Jumps to nSeconds from the file's begin. 0; VORTA_EXT_E_PLAYER_PARAM the player refuses (beyond the end, negative);
 * -1 no such stream or no player. */
VORTA_EXT_API int32_t VORTA_SetFilePlayedTime(int32_t nPDLLHandle, int32_t nSeq, int32_t nSeconds);
/* Reads the begin and end time of szFile (seconds since 1970) without playing it: the file is opened
 * on a player of its own, which reports its time range (the dates of its first and last frame that
 * state one; filler frames without a date do not count); the call waits at most nTimeout ms for it.
 * A file none of whose frames states a date (program and transport streams, elementary streams of
 * other makers' muxers) has no calendar range: it gives its own time instead, [0] = 0 and [1] = the
 * second of its last picture counted from its first (1 for 2 s of pictures at 25/s), result 0.
 * nReserved1 and nReserved2 are not used. pTimes out: [0] begin, [1] end.
 * Returns 0; VORTA_EXT_E_NULL_ARG null szFile or pTimes; 32 the file's type cannot be determined; VORTA_EXT_E_NO_PORT
 * no free player port; VORTA_EXT_E_PLAYER_PARAM the player cannot open the file; -1 no time range within nTimeout.
 * Calls are served one at a time. Must not be called from a callback of this library. */
VORTA_EXT_API int32_t VORTA_GetPlaybackTimeByLocal(int32_t nPDLLHandle, const char* szFile, uint64_t nReserved1,
                                                   uint64_t nReserved2, uint64_t* pTimes, int32_t nTimeout);
/* pbLocal out: 1 for a local file playback, else 0 (also for no such stream). Returns 0, or VORTA_EXT_E_NULL_ARG for
 * a null pbLocal. */
VORTA_EXT_API int32_t VORTA_IsLocalPlay(int32_t nPDLLHandle, int32_t nSeq, uint8_t* pbLocal);

/* Output formats of the Ex downloads and of VORTA_StartRecordEx. The video is remuxed, never re-encoded;
 * a video codec the container cannot carry (H.265 in FLV) is refused at the first key frame. The sound
 * is remuxed where the container holds it as it came (G.711 in FLV and MKV) and otherwise decoded and
 * encoded again as AAC (48 kHz, 64 kbit/s a channel; G.711 in MP4 and TS, and AAC, MPEG audio and AC-3
 * sources in every container). Sound of a codec the converter does not know is left out and counts
 * as lost data (a download's net error callback, VORTA_EXT_E_RECORD_LOST for a recording). */
#define VORTA_FORMAT_FLV 6  /* FLV: H.264; G.711 as it came, other sound as AAC */
#define VORTA_FORMAT_MP4 7  /* fragmented MP4 (a crash loses at most the fragment in progress): H.264, H.265; AAC */
#define VORTA_FORMAT_TS 8   /* MPEG-2 transport stream: H.264, H.265; AAC */
#define VORTA_FORMAT_MKV 9  /* Matroska: H.264, H.265; G.711 as it came, other sound as AAC */
#define VORTA_FORMAT_AVI 10 /* AVI from a recording player (downloads only) */

/* ---- record download -------------------------------------------------------------------------- *
 * A download copies a record stream of the platform into a local file: by record file or by time
 * range, as the platform delivers it (the file holds exactly the stream's bytes) or through a format
 * converter (nFormat of the Ex starts: one of the VORTA_FORMAT_* codes below; VORTA_FORMAT_AVI is
 * written by a recording player from the decoded stream). Progress is the percentage of the size the platform
 * announced, at most 99 while the data arrive (also when more bytes come than announced); 100 is
 * reported once, when the download has finished, just before the finished callback. A download ends
 *   - 3 s after the platform's end block (data still in flight is written): progress 100, then the
 *     finished callback, then the download stops itself; a raw file holds all its bytes and a
 *     converter's container file is complete (its end written) when finished is called; an AVI
 *     file is completed by the stop that follows;
 *   - when no data came for the disconnect interval (VORTA_SetMediaDataDisconnectTimer): the net
 *     error callback, then the disconnect callback with play mode 7, then it stops itself; for a
 *     camera id containing "@" (a cascaded platform) 3 s of silence after a block count as the end
 *     instead. Which of the two an expiry is depends on the download's phase (receiving, end block
 *     seen, paused), never on the interval set: any disconnect interval, also 3000 ms or one changed
 *     meanwhile, tells them apart.
 * Lost data: a block is lost when its data cannot all reach the output: no (partition) file can be
 * opened for it, the file or the converter refuses a write (a full disk; a codec the container
 * cannot carry, such as H.265 into FLV), or bytes of the stream reach no written frame (bytes the
 * stream parser had to skip as damaged or unframed, records without a frame type, and at the end
 * block whatever input no frame holds). Each lost block is logged as a failure (level 6, once per
 * block, with its byte count and the sum so far) and counted, and a download that lost data reports
 * the net error callback before its progress 100 and finished callbacks, so the finished report
 * never hides it. So a raw download that finished without a net error holds every byte the platform
 * sent, in order, except the vendor headers that hikvision and h3c streams carry, which the file
 * leaves out on purpose (see the data callback). The log lines reach the application through the
 * base library's log callback (nxo_log_set_callback) as well. An AVI download counts the same for
 * what reaches its recording player (frames the parser marks damaged and frames the player does not
 * take are lost too); its file is decoded and recorded again, never byte for byte. Downloads of
 * type-18 devices (reassembled H.264 fragments) are not counted.
 * Callbacks of a download run on the core SDK's delivery thread (progress, data) or the timer thread
 * (end, disconnect; and the data of the last frames of a cascaded camera's download, which has no
 * end block and ends by its silence); they may call these functions, also a stop of their own download.
 * The by-file-name functions find, among the downloads of the handle, the one whose file name is
 * equal ignoring letter case (the last in sequence-number order when several are); VORTA_EXT_E_NULL_ARG when none.
 * File names: the files of downloads and local recordings are named by at most 259 bytes (the
 * terminator makes 260). A longer name is refused with VORTA_EXT_E_FILE_NAME_LONG and nothing is
 * started or written: it is never cut, which would create the file under another name. */

#define VORTA_EXT_E_FILE_NAME_LONG 1009004 /* a file name of 260 bytes or more */

/* Download progress in percent: 0..99 while the data arrive, 100 once, just before finished. */
typedef void (*VORTA_DownloadProgressCallback)(int32_t nPDLLHandle, int32_t nSeq, int32_t nPercent, void* pUser);
/* The download ended (after its progress 100). Timer thread. */
typedef void (*VORTA_DownloadFinishedCallback)(int32_t nPDLLHandle, int32_t nSeq, void* pUser);
/* The download's data stopped for the disconnect interval, or data was lost (see above). */
typedef void (*VORTA_DownloadNetErrorCallback)(int32_t nPDLLHandle, int32_t nSeq, void* pUser);
/* The download's bytes as they are written: nKind 0 = the stream header (the first block, once), 1 =
 * one frame; szVendor as for VORTA_StreamDataCallback. Core SDK thread. */
typedef void (*VORTA_DownloadDataCallback)(int32_t nPDLLHandle, int32_t nSeq, int32_t nKind, const uint8_t* pData,
                                           uint32_t nLen, const char* szVendor, void* pUser);

/* Downloads one record file (pFile, as VORTA_QueryRecord of the core SDK gave it) of szCameraId into
 * szFileName. pnSeq out: the download's sequence number. The file is created with the first data.
 * Returns 0, the core SDK's result (nothing is started), VORTA_EXT_E_NULL_ARG for a null pointer or
 * VORTA_EXT_E_FILE_NAME_LONG for a szFileName of 260 bytes or more (nothing is started). */
VORTA_EXT_API int32_t VORTA_DownloadRecordByFile(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId,
                                                 const VORTA_RECORD_FILE_ENTRY* pFile, const char* szFileName);
/* As VORTA_DownloadRecordByFile with an output format: 10 = AVI, any other = a converter code.
 * Returns also VORTA_EXT_E_COLOR_RECORD when the converter cannot be created (an unknown code, a file that cannot be
 * created); nothing is started then. */
VORTA_EXT_API int32_t VORTA_DownloadRecordByFileEx(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId,
                                                   const VORTA_RECORD_FILE_ENTRY* pFile, const char* szFileName,
                                                   uint32_t nFormat);
/* Downloads everything recorded of the camera in [nStart, nEnd) (seconds since 1970) of nSourceType
 * (0 = any). The size is estimated from the record query: each file counts with the part of its
 * length that falls into the range. A file whose size the platform does not know (0 KB, e.g. a site
 * record without "sizeKB") counts nothing: when no size is known for the range, the download runs
 * all the same and its progress stays 0 until the 100 of its end. Returns 0 without starting
 * anything (pnSeq not written) when nothing is recorded there, the query's error when it failed,
 * else as the by-file start (VORTA_EXT_E_FILE_NAME_LONG is returned before the query). */
VORTA_EXT_API int32_t VORTA_DownloadRecordByTime(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId,
                                                 int32_t nSourceType, uint64_t nStart, uint64_t nEnd,
                                                 const char* szFileName, int32_t nTimeout);
/* As VORTA_DownloadRecordByTime with an output format (see the by-file Ex start); VORTA_EXT_E_CONVERTER when the
 * converter cannot be created. The core call waits 10000 ms; nReserved is not used. */
VORTA_EXT_API int32_t VORTA_DownloadRecordByTimeEx(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId,
                                                   int32_t nSourceType, uint64_t nStart, uint64_t nEnd,
                                                   const char* szFileName, uint32_t nFormat, int32_t nReserved);
/* Stops a download: closes the core stream (its result is returned), then closes the file (or
 * finishes the converter or AVI file) and forgets the download, also when the close failed. */
VORTA_EXT_API int32_t VORTA_StopDownloadRecord(int32_t nPDLLHandle, int32_t nSeq);
/* As VORTA_StopDownloadRecord; with partitions on, pnFileNum out: the number of the last partition
 * file (0 before the first). pnFileNum may be null. */
VORTA_EXT_API int32_t VORTA_StopDownloadRecordAndGetFileNum(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnFileNum);
/* VORTA_StopDownloadRecord of the download writing szFileName (see above). VORTA_EXT_E_NULL_ARG when none. */
VORTA_EXT_API int32_t VORTA_StopDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName);
/* The three stops with the core SDK's synchronous close, which waits up to nTimeout ms. */
VORTA_EXT_API int32_t VORTA_SynchroStopDownloadRecord(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
VORTA_EXT_API int32_t VORTA_SynchroStopDownloadRecordAndGetFileNum(int32_t nPDLLHandle, int32_t nSeq,
                                                                   uint32_t* pnFileNum, int32_t nTimeout);
VORTA_EXT_API int32_t VORTA_SynchroStopDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName,
                                                                int32_t nTimeout);
/* Pauses / resumes the core stream; a paused download is not supervised, a resumed one is again
 * with the disconnect interval. The core SDK's result; VORTA_EXT_E_NULL_ARG by file name when none matches. */
VORTA_EXT_API int32_t VORTA_PauseDownloadRecord(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
VORTA_EXT_API int32_t VORTA_PauseDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName,
                                                          int32_t nTimeout);
VORTA_EXT_API int32_t VORTA_ResumeDownloadRecord(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
VORTA_EXT_API int32_t VORTA_ResumeDownloadRecordByFileName(int32_t nPDLLHandle, const char* szFileName,
                                                           int32_t nTimeout);
/* pnPercent out: the download's progress; left unchanged when there is no such download. 0 always
 * (VORTA_EXT_E_NULL_ARG for a null pnPercent). */
VORTA_EXT_API int32_t VORTA_GetDownloadPos(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnPercent);
/* Global download callbacks (null turns them off): stored for downloads started later and written
 * into every download of the handle now running. Return 0. */
VORTA_EXT_API int32_t VORTA_SetDownloadFinishedCallback(int32_t nPDLLHandle, VORTA_DownloadFinishedCallback fn,
                                                        void* pUser);
VORTA_EXT_API int32_t VORTA_SetDownloadNetErrorCallback(int32_t nPDLLHandle, VORTA_DownloadNetErrorCallback fn,
                                                        void* pUser);
VORTA_EXT_API int32_t VORTA_SetDownloadProgressCallback(int32_t nPDLLHandle, VORTA_DownloadProgressCallback fn,
                                                        void* pUser);
/* The same callbacks (and the data callback) for one download only; nothing when it does not exist.
 * Return 0. */
VORTA_EXT_API int32_t VORTA_SetVORTADownloadProgressBySeq(int32_t nPDLLHandle, int32_t nSeq,
                                                          VORTA_DownloadProgressCallback fn, void* pUser);
VORTA_EXT_API int32_t VORTA_SetVORTADownloadFinishedBySeq(int32_t nPDLLHandle, int32_t nSeq,
                                                          VORTA_DownloadFinishedCallback fn, void* pUser);
VORTA_EXT_API int32_t VORTA_SetVORTADownloadDataCallbackBySeq(int32_t nPDLLHandle, int32_t nSeq,
                                                              VORTA_DownloadDataCallback fn, void* pUser);
/* Splits the download's output into files "<szBaseName>_(<n>)<szExtension>", n from 1: a new file
 * is opened with the first block that arrives after the current one reached nLimitBytes, so a file
 * exceeds the limit by at most one block. The name of the first file ("<szBaseName>_(1)<szExtension>")
 * must be at most 259 bytes and the extension at most 63: else VORTA_EXT_E_FILE_NAME_LONG and
 * nothing changes. A later file whose number makes its name 260 bytes or more is not opened: its
 * data are lost data (see above). Call it before the first data. Returns 0 otherwise (also for an
 * unknown download or a null text, which change nothing). */
VORTA_EXT_API int32_t VORTA_SetDownloadPartition(int32_t nPDLLHandle, int32_t nSeq, const char* szBaseName,
                                                 const char* szExtension, uint32_t nLimitBytes);
/* Copies the download's file name into szBuf (nSize bytes, always NUL-terminated, cut to fit).
 * 0; VORTA_EXT_E_NULL_ARG when the download does not exist or szBuf is null or nSize < 1. */
VORTA_EXT_API int32_t VORTA_GetFileNameFormDownloadInfoBySeq(int32_t nPDLLHandle, int32_t nSeq, char* szBuf,
                                                             int32_t nSize);
/* Writes into szDest the video frames of the downloaded file szSource whose time lies between
 * nStart and nEnd seconds (inclusive) after its first video frame, each as the file stores it.
 * 0; VORTA_EXT_E_NULL_ARG when nStart >= nEnd or a name is null; VORTA_EXT_E_FILE_NAME_LONG when a name is 260 bytes
 * or more (nothing is opened); VORTA_EXT_E_FILE_READ the source cannot be opened or read; VORTA_EXT_E_FILE_CREATE the
 * destination cannot be created or written. */
VORTA_EXT_API int32_t VORTA_FileCut(const char* szSource, const char* szDest, int32_t nStart, int32_t nEnd);

/* ---- local recording -------------------------------------------------------------------------- */

/* The stream's player records what it plays into szFileName: nType 0 the stream bytes as fed, 1 an
 * AVI file (from the next key frame). 0; VORTA_EXT_E_NULL_ARG null name; VORTA_EXT_E_FILE_NAME_LONG a name of 260
 * bytes or more; VORTA_EXT_E_NO_STREAM no stream or no player yet (before the first frame); VORTA_EXT_E_COLOR_RECORD
 * the player refused (a recording runs, the file cannot be created). */
VORTA_EXT_API int32_t VORTA_StartRecord(int32_t nPDLLHandle, int32_t nSeq, const char* szFileName, int32_t nType);
/* Finishes the player's recording. 0; VORTA_EXT_E_NO_STREAM no stream or player; VORTA_EXT_E_STEP_PLAY no recording
 * ran. */
VORTA_EXT_API int32_t VORTA_StopRecord(int32_t nPDLLHandle, int32_t nSeq);
/* Records the stream's received data through a format converter (nFormat: VORTA_FORMAT_FLV, _MP4,
 * _TS or _MKV) into szFileName until VORTA_StopRecordEx or the stream's stop. A recording already running
 * on the stream is finished first. 0 (also when no such stream exists: nothing happens); VORTA_EXT_E_NULL_ARG null
 * name; VORTA_EXT_E_FILE_NAME_LONG a name of 260 bytes or more (also without such a stream); VORTA_EXT_E_COLOR_RECORD
 * the converter cannot be created, or the stream's video codec is already known (a video frame of it has
 * arrived) and nFormat cannot carry it, such as H.265 in FLV: no file is made and a recording already
 * running goes on.
 * Lost data: before the stream's codec is known the start succeeds, and the converter refuses an H.265
 * stream into FLV at its first key frame. From the first block the converter refuses (that codec, a
 * failed write such as a full disk) or does not get (a block the stream parser refused), the
 * recording's file misses data: that is logged once as a failure (level 6) and every such block
 * is counted; VORTA_StopRecordEx then returns VORTA_EXT_E_RECORD_LOST and logs the totals at level 6.
 * A recording finished by a new start or by the stream's stop logs its totals the same way. The log
 * lines reach the application through the base library's log callback (nxo_log_set_callback).
 * Pre-record: the recording begins with the key picture of the group of pictures the stream is in at
 * the start (the media path keeps every stream's bytes since its latest key picture, at most 4 MiB),
 * so a recording of N seconds holds at least N seconds plus the part of the group before the start.
 * A group longer than 4 MiB is not kept: such a recording, and one started before the stream's first
 * key picture, begins at the next key picture; pictures before it are left out on purpose and are not
 * lost data. */
VORTA_EXT_API int32_t VORTA_StartRecordEx(int32_t nPDLLHandle, int32_t nSeq, const char* szFileName, uint32_t nFormat);
/* VORTA_StartRecordEx with VORTA_FORMAT_FLV. */
VORTA_EXT_API int32_t VORTA_StartRecordToFLV(int32_t nPDLLHandle, int32_t nSeq, const char* szFileName);

#define VORTA_EXT_E_RECORD_LOST 1009005 /* a converter recording was finished, but its file misses data */

/* Finishes the converter recording of the stream (nothing when none runs). The recording is over
 * whatever the result: 0, also when no recording runs or no such stream exists; VORTA_EXT_E_RECORD_LOST
 * when its file misses data (see VORTA_StartRecordEx: a codec the container cannot carry, sound left
 * out, a failed write, also at the end of the file, such as a full disk when a recording of a single
 * key picture is written). Calling it again returns 0. */
VORTA_EXT_API int32_t VORTA_StopRecordEx(int32_t nPDLLHandle, int32_t nSeq);
/* Exactly VORTA_StopRecordEx (the same function). */
VORTA_EXT_API int32_t VORTA_StopRecordToFLV(int32_t nPDLLHandle, int32_t nSeq);
/* Opens a live stream of szCameraId only to write it into szFileName (no window, no player): the
 * file holds the stream as received, frame by frame. pnSeq out: the stream's sequence number.
 * Lost data (as the download section defines it; a frame cut short by the stop is not a loss) has
 * no callback here: each lost block is logged as a failure (level 6) with its byte count, and the
 * stop logs the file's total at level 6 when anything was lost; the application receives these
 * lines through the base library's log callback (nxo_log_set_callback).
 * 0, the core SDK's result (nothing is left behind), VORTA_EXT_E_NULL_ARG for a null pointer, or
 * VORTA_EXT_E_FILE_NAME_LONG for a szFileName of 260 bytes or more (no stream is opened). */
VORTA_EXT_API int32_t VORTA_StartRecordByCameraId(int32_t nPDLLHandle, const char* szCameraId, const char* szFileName,
                                                  int32_t* pnSeq);
/* Closes that stream (waiting for its running data callback) and the file. nReserved is not used.
 * Returns 0. */
VORTA_EXT_API int32_t VORTA_StopRecordCameraIdBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nReserved);

/* ---- talk, broadcast and calls ---------------------------------------------------------------- */
/* Talk: two-way voice with a device channel. The device's voice arrives on the talk stream and is
 * played by the stream's player (created on its first frame, port 99); the operator's voice is
 * captured by that player, framed, encoded by the audio type and handed to the core SDK's audio send
 * callback on the extension's one talk data thread, in capture order. What the operator says goes
 * out as talk frames: the 8-byte header 00 00 01 F0, the encoding code (7 PCM 8-bit, 12 PCM 16-bit,
 * 14 G.711 A-law, 10 G.711 u-law, 20 AMR-NB), 2, the payload length (16-bit little-endian), then the
 * payload. AMR-NB sends one frame (10.2 kbit/s, storage format with its mode byte) per 160 captured
 * samples, each with its own header; raw types go without header. Devices of types 21 and 25 get
 * the same without the header. A captured block whose frame would pass 65536 bytes is sent in
 * several frames. The audio parameters, the strip-header choice and the send callback are shared by
 * every talk, broadcast and call: the last start sets them for all.
 * Threads: any application thread. The send callback runs on the extension's talk data thread only,
 * the capture on the player's capture thread; the stops wait for both and must not be called from a
 * callback of this library. */

#pragma pack(push, 1)
/* Talk request, the core SDK's record passed through by pointer (80 bytes; the core may read more). */
typedef struct VORTA_TALK_REQUEST {
    char szCameraId[64]; /* 0  camera id (channel), NUL-terminated */
    int32_t nAudioType;  /* 64 1 PCM, 2 G.711 A-law, 3 AMR-NB, 4 G.711 u-law, 22 AAC (mono raw AAC-LC frames
                            at nSampleRate, 16-bit capture; for a site camera's AAC back channel, whose
                            rate must be nSampleRate), any other: raw */
    int32_t nTalkMode;   /* 68 passed through to the core SDK */
    int32_t nAudioBit;   /* 72 bits per captured sample (8 or 16) */
    int32_t nSampleRate; /* 76 capture rate in Hz */
} VORTA_TALK_REQUEST;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VORTA_TALK_REQUEST) == 80, "talk request is 80 bytes");
static_assert(offsetof(VORTA_TALK_REQUEST, nAudioType) == 64, "audio type at 64");
static_assert(offsetof(VORTA_TALK_REQUEST, nTalkMode) == 68, "talk mode at 68");
static_assert(offsetof(VORTA_TALK_REQUEST, nAudioBit) == 72, "bits at 72");
static_assert(offsetof(VORTA_TALK_REQUEST, nSampleRate) == 76, "sample rate at 76");
#else
_Static_assert(sizeof(VORTA_TALK_REQUEST) == 80, "talk request is 80 bytes");
#endif

/* Opens a talk with pInfo->szCameraId in the core SDK and registers it (port 99, disconnect
 * supervision with play mode 3). Capture opens on the stream's first frame with the request's audio
 * type, bits and rate (frame length 1024 bytes for PCM, 1280 for A-law, AMR-NB and raw type 101,
 * 320 for u-law and raw types 5 and 102, 1024 for other raw types).
 *   pnSeq out: the talk's sequence number; valid whenever the core SDK opened the talk, also when
 *         the send callback query then fails (close it with VORTA_StopTalkBySeq).
 * Returns 0, the core SDK's result of the open or of the send callback query, or VORTA_EXT_E_NULL_ARG (null pnSeq
 * or pInfo). Callbacks: first-frame, disconnect, as registered. */
VORTA_EXT_API int32_t VORTA_StartTalk(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_TALK_REQUEST* pInfo,
                                      int32_t nTimeout);
/* Closes the core talk, then removes the local talk (capture, player, port, timer). pReserved and
 * nReserved are not used. Returns 0, or VORTA_EXT_E_NO_STREAM when the talk had no player yet (the core's result of
 * the close is not reported). Must not be called from a callback of this library. */
VORTA_EXT_API int32_t VORTA_StopTalk(int32_t nPDLLHandle, int32_t nSeq, void* pReserved, int32_t nReserved,
                                     int32_t nTimeout);
/* As VORTA_StopTalk; returns the core SDK's result of the close. */
VORTA_EXT_API int32_t VORTA_StopTalkBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* Closes the core talks of the camera, then every local talk registered for that camera id (exact
 * comparison, whatever handle opened it; a talk of another handle is closed in the core by its seq).
 * Returns the core SDK's result of the camera's close; VORTA_EXT_E_NULL_ARG for a null id. */
VORTA_EXT_API int32_t VORTA_StopTalkByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout);
/* Opens (bOpen non-zero) or closes operator voice capture on the stream's player with the current
 * talk audio parameters. 0; -1 when there is no such stream, no player yet (a talk before its first
 * frame) or the player refuses. */
VORTA_EXT_API int32_t VORTA_OpenAudioRecord(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen);
/* Gives (nPDLLHandle, nSeq) a record with a player of its own on a pool port, replacing (and
 * releasing) any record there, sets the talk audio parameters from the arguments, then acts as
 * VORTA_OpenAudioRecord. 0; -1 as VORTA_OpenAudioRecord; VORTA_EXT_E_NO_PORT when no player port is free (nothing
 * changes). The port goes back to the pool when the record is closed by a stop of this section. */
VORTA_EXT_API int32_t VORTA_OpenAudioRecordExt(int32_t nPDLLHandle, int32_t nSeq, uint8_t bOpen, int32_t nAudioType,
                                               int32_t nAudioBit, int32_t nSampleRate);

/* Broadcast: the operator's voice to several devices. szJson goes to the core SDK unchanged; its
 * first "params" -> "TalkDevList" element decides the encoding ("AudioType", "AudioBit",
 * "SampleRate"; missing or an empty list: 0, which captures nothing). Capture starts at once on a
 * player of the broadcast's own (a pool port, given back when the broadcast stops).
 *   pnSeq out: the broadcast's sequence number, valid whenever the core SDK started it.
 * Returns 0, the core SDK's result of the start or of the send callback query, VORTA_EXT_E_NULL_ARG for a null
 * pnSeq or szJson, or VORTA_EXT_E_NULL_ARG when szJson is not JSON (the broadcast stays open: stop it). A broadcast
 * that finds no free player port sends no voice: VORTA_EXT_E_NO_PORT unless the send callback query failed (the
 * broadcast stays open: stop it). */
VORTA_EXT_API int32_t VORTA_StartBroadcastExt(int32_t nPDLLHandle, int32_t* pnSeq, const char* szJson,
                                              int32_t nTimeout);
/* Closes the core broadcast (pParam passed through), then the local record. Returns the core's result. */
VORTA_EXT_API int32_t VORTA_StopBroadcast(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout);
/* Calls a camera (video talk) through the core SDK: szCameraId, nCallType and pnSeq pass through
 * (pnSeq out: the call's sequence number). Fetches the call send callback. No record is made: the
 * call's voice is not played. Returns 0 or the core SDK's result; VORTA_EXT_E_NULL_ARG for a null szCameraId or pnSeq.
 */
VORTA_EXT_API int32_t VORTA_StartCallExt(int32_t nPDLLHandle, const char* szCameraId, int32_t nCallType, int32_t* pnSeq,
                                         int32_t nTimeout);
/* Stops a call in the core SDK (pParam passed through), then closes its local record, if any.
 * Returns the core SDK's result. */
VORTA_EXT_API int32_t VORTA_StopCallExt(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout);
/* Answers a call from szCameraId: opens the call in the core SDK, fetches the call send callback and
 * gives the call a record with a player of its own on a pool port (as VORTA_OpenAudioRecordExt, with
 * pAudio = {audio type, bits, sample rate}); capture opens on the call's first frame or with
 * VORTA_OpenAudioRecord. pReserved is not used.
 * Returns 0, the core SDK's result (open or send callback query), VORTA_EXT_E_NULL_ARG for a null pAudio, pnSeq or
 * szCameraId (nothing is called), or VORTA_EXT_E_NO_PORT when no player port is free (the call stays open). */
VORTA_EXT_API int32_t VORTA_InviteCallExt(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId,
                                          const int32_t* pAudio, void* pReserved, int32_t nTimeout);
/* Hangs up a call in the core SDK (pParam, nReason passed through). On success the local record is
 * closed and 0 returned (also when there was none); a core failure is returned and keeps the record. */
VORTA_EXT_API int32_t VORTA_ByeCallExt(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nReason,
                                       int32_t nTimeout);

/* ---- window overlays -------------------------------------------------------------------------- */

#define VORTA_EXT_E_OSD_TEXT_LONG 1009003 /* an OSD text of 256 bytes or more */

/* The OSD text of a stream is drawn over every picture of the stream, after the application's draw
 * function (player thread). Texts and font face names are in the system code page (GBK). The OSD
 * record of a stream outlives the stream (and VORTA_UnitExt): a stream that gets the same
 * (nPDLLHandle, nSeq) again shows it, until VORTA_CleanUpOsdInfo hides it. */

/* Shows szText over the stream's pictures at the top-left corner in red, in the default font and
 * face "宋体" (GBK). An empty text shows nothing. 0; VORTA_EXT_E_NULL_ARG null szText; VORTA_EXT_E_NO_STREAM no such
 * stream. */
VORTA_EXT_API int32_t VORTA_SetOsdTxt(int32_t nPDLLHandle, int32_t nSeq, const char* szText);
/* Shows szText (at most 255 bytes) over the stream's pictures: its top-left corner at nXPercent of
 * nPictureWidth and nYPercent of nPictureHeight, in face szFontName with a height of nFontPercent of
 * nPictureHeight (also above 100 %: the font is never cut to the picture), in colour nColor
 * (0x00BBGGRR). A text that would run past the bottom or right edge (its width taken as half the font
 * height per byte) is moved up or left to end at the edge, but never beyond the top or left edge, so a
 * font taller than the picture starts at the top edge. nReserved is kept and not used.
 * 0 (also for an empty text, which changes nothing); VORTA_EXT_E_NULL_ARG null szText or szFontName, or a size or
 * percent not positive; 1009003 text of 256 bytes or more; VORTA_EXT_E_NO_STREAM no such stream. */
VORTA_EXT_API int32_t VORTA_SetOsdTxtEx(int32_t nPDLLHandle, int32_t nSeq, const char* szText, int32_t nPictureHeight,
                                        int32_t nPictureWidth, const char* szFontName, int32_t nFontPercent,
                                        int32_t nReserved, int32_t nXPercent, int32_t nYPercent, COLORREF nColor);
/* Hides the stream's OSD text (its record stays; VORTA_SetOsdTxt shows a text again).
 * 0; VORTA_EXT_E_NO_STREAM when the stream never had an OSD text. */
VORTA_EXT_API int32_t VORTA_CleanUpOsdInfo(int32_t nPDLLHandle, int32_t nSeq);

/* The IVS overlay of a stream is drawn after its OSD text, for every picture whose frame time the
 * player knows, except for hikvision streams: analysis rules and tracked objects that arrive in the
 * stream, and the alarm rules given with VORTA_SetIVSAlarmInfo (figures as VortaIvs.h of the IVS
 * drawing library describes them). Available once the stream's first frame has arrived. */

/* nOverlayType 1: shows (bShow non-zero) or hides the alarm rules; 2: the analysis rules of the
 * stream; 3: draws a trail of 25 past positions behind each tracked object (bShow) or none; other
 * types change nothing. 0; -1 no such stream or no port. */
VORTA_EXT_API int32_t VORTA_SetIvsShowFlag(int32_t nPDLLHandle, int32_t nSeq, int32_t nOverlayType, uint8_t bShow);
/* Gives the stream's overlay an alarm rule of type nAlarmType from the application's alarm data
 * (nDataLen bytes at pAlarmData; at most 134312 are used): its name (text at offset 4, UTF-8 or the
 * system code page, at most 127 bytes) and its regions at the offsets its type keeps them (types
 * 302-309, 311, 314, 326, 572, 574, 575, 577-579, 587, 589); a field beyond nDataLen counts as
 * absent. A rule of the same type and name replaces the earlier one; other types add nothing that
 * is drawn. Returns the IVS drawing library's result: 1 taken, 0 refused; -1 no such stream, no
 * port, null pAlarmData or a negative nDataLen. */
VORTA_EXT_API int32_t VORTA_SetIVSAlarmInfo(int32_t nPDLLHandle, int32_t nSeq, uint32_t nAlarmType,
                                            const void* pAlarmData, int32_t nDataLen);

/* ---- tasks and switch plans ------------------------------------------------------------------- */

#define VORTA_EXT_E_TASK_THREAD (-1) /* VORTA_StartTask: a window's start thread could not be started */

/* A task shows cameras in windows: each window shows its cameras one after another, each for its
 * dwell time, and then starts over. The records are plain C: arrays with counts. */
typedef struct VORTA_TASK_CAMERA {
    int32_t nReserved;     /* not read */
    char szCameraId[64];   /* camera id, NUL-terminated within the 64 bytes */
    int32_t nStreamType;   /* stream type of the live request (main / sub, as the core SDK numbers them) */
    int32_t nDwellSeconds; /* seconds the camera stays; 1 .. 2147483 in a window of several cameras */
} VORTA_TASK_CAMERA;

typedef struct VORTA_TASK_WINDOW {
    const VORTA_TASK_CAMERA* pCameras; /* nCameraCount cameras, in showing order */
    int32_t nCameraCount;              /* 0: the window stays as it is; 1: that camera, never switched */
    int32_t nReserved;                 /* carried along, not read */
} VORTA_TASK_WINDOW;

typedef struct VORTA_TASK_REQUEST {
    int32_t nTaskId;                   /* logged */
    int32_t nReserved[3];              /* not read */
    const VORTA_TASK_WINDOW* pWindows; /* nWindowCount windows; window i is shown in phWnd[i] */
    int32_t nWindowCount;
} VORTA_TASK_REQUEST;

/* Stops the running task (VORTA_StopTask) and starts this one: for every window with a non-null
 * handle phWnd[i] a thread of its own opens the window's first camera (VORTA_StartRealplay, 10000 ms),
 * and a window of several cameras gets a timer that moves it to its next camera after each dwell
 * time. Returns at once, before any camera is open; everything is copied before it returns.
 * phWnd: nWindowCount window handles. While a camera cannot be shown its window shows a status
 * text ("视频请求中。。。" while the next camera is requested, "通道离线" for an offline camera,
 * "无效的Seq,等待视频" for VORTA_EXT_E_NO_STREAM, otherwise "操作失败，errorCode = <code>"), and the tour goes on.
 * Returns 0; VORTA_EXT_E_NULL_ARG for a null pTask or phWnd, a negative count, a null array with a count above 0,
 * a camera id without terminator, or a dwell time out of range in a window of several cameras
 * (nothing is stopped or started then); -1 when a window's thread could not be started: that
 * window gets no tour, the others run.
 * Runs the real-play callbacks (first frame, stream data, draw, disconnect) of the tour's streams. */
VORTA_EXT_API int32_t VORTA_StartTask(int32_t nPDLLHandle, const VORTA_TASK_REQUEST* pTask, const HWND* phWnd);
/* Ends the running task of every handle (nPDLLHandle is not used): timers destroyed, the live
 * stream of each window stopped with nTimeout; start threads still pending do nothing. Returns 0. */
VORTA_EXT_API int32_t VORTA_StopTask(int32_t nPDLLHandle, int32_t nTimeout);
/* Releases everything the extension holds for the core SDK handle: live, playback and talk records
 * (players, parsers, ports, timers), their callbacks and camera entries, playback position and flow
 * records, speed restores, OSD texts and tour windows of the handle. Talk streams are closed in
 * the core SDK; live and playback streams are not (the core SDK closes them with the logout).
 * Returns 0. Must not be called from a callback of this library. */
VORTA_EXT_API int32_t VORTA_CloseTasksByDLLHandle(int32_t nPDLLHandle);

/* Switch plans (cameras switched one after another to a monitor output) are kept by the platform.
 * Each function passes its arguments unchanged to the core SDK function of the same name without
 * the prefix (Vorta_Core.h documents them) and returns its result. pList is the core SDK's
 * VORTA_SWITCH_LIST, pInfo its VORTA_SWITCH_INFO. */
VORTA_EXT_API int32_t VORTA_QuerySwitchList(int32_t nPDLLHandle, void* pList, int32_t nTimeout);
VORTA_EXT_API int32_t VORTA_QuerySwitchInfo(int32_t nPDLLHandle, int32_t nSwitchId, void* pInfo);
VORTA_EXT_API int32_t VORTA_ModifySwitch(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName,
                                         const char* szCameraIds, const char* szMonitorId, int32_t nTimeout);
VORTA_EXT_API int32_t VORTA_ModifySwitchEx(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName,
                                           int32_t nInterval, const char* szCameraIds, const char* szMonitorId,
                                           int32_t nTimeout);
VORTA_EXT_API int32_t VORTA_AddSwitch(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName,
                                      const char* szCameraIds, const char* szMonitorId, int32_t nTimeout);
VORTA_EXT_API int32_t VORTA_AddSwitchEx(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName, int32_t nInterval,
                                        const char* szCameraIds, const char* szMonitorId, int32_t nTimeout);
VORTA_EXT_API int32_t VORTA_DelSwitch(int32_t nPDLLHandle, int32_t nSwitchId, int32_t nTimeout);

/* ---- asynchronous PTZ and snapshots ----------------------------------------------------------- */

/* Result of VORTA_AsyncPtzDirection: the core SDK's result of the command nRequestId. Runs on the
 * command's own thread, in the order the commands complete; one callback at a time (the setter's
 * lock is held while it runs). */
typedef void (*VORTA_PtzDirectionResultCallback)(int32_t nPDLLHandle, int32_t nRequestId, int32_t nResult, void* pUser);

/* Sends a PTZ direction command on a thread of its own and returns at once. pPtzParam points to the
 * core SDK's 76-byte PTZ command record (VORTA_PTZ_PARAM of Vorta_Core.h), copied before the call
 * returns; the core SDK is given 10000 ms for the answer.
 *   pnRequestId out: the command's id, 1 .. 2147483646, then 1 again; written before the command
 *               starts, so it is known before its result arrives.
 * Returns 0; VORTA_EXT_E_NULL_ARG for a null pnRequestId or pPtzParam (no id is used up); -1 when no thread can be
 * started (the id is used up, the command is not sent and no result follows).
 * Callbacks: the PTZ result callback, when one is set; without one the result is discarded. */
VORTA_EXT_API int32_t VORTA_AsyncPtzDirection(int32_t nPDLLHandle, int32_t* pnRequestId, const void* pPtzParam);
/* Stores the PTZ result callback (null turns reporting off). Returns 0. Once it returns, the
 * previous callback is no longer called; do not call it while holding a lock the callback takes. */
VORTA_EXT_API int32_t VORTA_SetPtzDirectionResultCallback(VORTA_PtzDirectionResultCallback fnResult, void* pUser);
/* Takes one picture of the camera without a window: opens its live stream (main stream), tries to
 * capture the picture into szFilePath as VORTA_PicCapture does with nPicType (0 BMP, else the
 * player's compressed format) every 10 ms until it succeeds, at most 5001 times (about 50 s), and
 * closes the stream again in every case. Blocks the caller meanwhile.
 * Returns 0; the core SDK's result of the start (nothing captured); the last capture result
 * (VORTA_EXT_E_NO_STREAM while no picture has arrived, VORTA_EXT_E_PICTURE, VORTA_EXT_E_FILE_CREATE);
 * VORTA_EXT_E_NULL_ARG for a null szCameraId or szFilePath, or a camera id of 64 characters or more (nothing is
 * opened). */
VORTA_EXT_API int32_t VORTA_SnapPictureByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nPicType,
                                                  const char* szFilePath);

#ifdef __cplusplus
}
#endif

#endif /* VORTA_EXT_H */
