/*
 * Vorta_Core.h — the core SDK: logins, camera and device lists, live / record / talk streams,
 * record queries, broadcast and calls, PTZ, switch plans.
 *
 * This library (libvorta_core.so) carries an embedded simulated platform: every call below is served
 * by it, configured through Vorta_Sim.h (a JSON document; a built-in default needs nothing). The
 * same document may describe a "site" of real RTSP/ONVIF cameras (README.md): their streams come
 * from the devices in the RTSP interleaved packaging (a description record with the session's SDP,
 * then every RTP packet), behind the same calls.
 *
 * General rules
 * - Every function returns a 32-bit result: 0 = success, otherwise a code of the table below.
 * - The first argument of every call after login is the login handle `nPDLLHandle` (> 0).
 * - Stream operations return the stream's sequence number `nSeq` (> 0, unique within the handle)
 *   through an out parameter; (handle, seq) names the stream until it is closed.
 * - Timeouts are in milliseconds. The simulated platform answers at once, so they only bound how
 *   long a synchronous close waits for a callback that is running (see "Closing a stream").
 * - Any thread may call any function, also from inside a media data callback (see "Closing").
 * - Text fields in records are NUL-terminated; text longer than its field is cut and terminated.
 * - All records are packed, little-endian, with the byte offsets given in their comments.
 *
 * Media data callbacks
 *   int32_t cb(handle, seq, media type, node id, value, data, length, user)
 * run on the core's delivery threads (a small shared pool), never two at once for one stream. The
 * seq is written before the first block can come, and the first block comes no earlier than the
 * platform's open latency (configuration "openLatencyMs", default 20 ms of real time) after the
 * open, as a network round trip would give it: time for the opener to register the stream. Media types: 1 live (real
 * time), 2 record stream (playback or download), 3 talk (the device's voice), 5 live with sound on (given when the live
 * request's media type is 5). A block of length 0 with media type 2 marks the end of a record stream (end of the time
 * range, of the file, or of the camera's records); it comes exactly once and nothing follows it. `pNodeId` points to
 * the stream's camera id text (valid during the call), `nValue` is 0 for data blocks and 1 for the end block. The
 * return value is ignored. Blocks are cut from the packaged stream at sizes that do not follow frame limits (8-64 KiB
 * by default), except for devices of type 18, which deliver one packet per call.
 *
 * Closing a stream
 * Every Close… call (and Logout, VORTA_Cleanup, a configuration load) returns only when no callback
 * of that stream is running or will run again, so the caller may free what the callback touches.
 * Called from inside a callback of the same stream, it does not wait for that callback itself. The
 * timeout arguments of the close calls are journaled but do not cut the wait short: returning while
 * a callback still runs would let the caller free what it uses. The Synchro… variants behave alike.
 * A close names the kind of stream it closes: closing a record stream with
 * VORTA_CloseRealStreamBySeq gives VORTA_ERR_INVALID_SEQ.
 */
#ifndef VORTA_CORE_H
#define VORTA_CORE_H

#include <stdint.h>

#if defined(__GNUC__)
#define VORTA_CORE_API __attribute__((visibility("default")))
#else
#define VORTA_CORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------------
 * Result codes
 * ---------------------------------------------------------------------------------------------- */
enum {
    VORTA_OK = 0,
    VORTA_ERR_NOT_INIT = 1000001,         /* VORTA_Init has not been called (or VORTA_Cleanup ran) */
    VORTA_ERR_PARAM = 1000002,            /* a required pointer is null or a value is out of range */
    VORTA_ERR_INVALID_HANDLE = 1000003,   /* no such login handle (never issued or logged out) */
    VORTA_ERR_LOGIN = 1000004,            /* wrong user name or password */
    VORTA_ERR_CONNECT = 1000005,          /* no platform answers at that address and port */
    VORTA_ERR_NO_CAMERA = 1000006,        /* unknown camera id */
    VORTA_ERR_NO_DEVICE = 1000007,        /* unknown device id */
    VORTA_ERR_INVALID_SEQ = 1000008,      /* no such stream for this handle (never opened or closed) */
    VORTA_ERR_NO_RECORD = 1000009,        /* no record file with that index / nothing in that range */
    VORTA_ERR_BUFFER_SMALL = 1000010,     /* the caller's array is too small; the count says how many */
    VORTA_ERR_NO_SWITCH = 1000011,        /* unknown switch plan id */
    VORTA_ERR_UNSUPPORTED = 1000012,      /* the camera or device does not offer this (e.g. no talk) */
    VORTA_ERR_TOO_MANY_STREAMS = 1000013, /* the platform's stream limit is reached */
    VORTA_ERR_TIMEOUT = 1000014,          /* the device did not answer within the timeout (PTZ) */
    VORTA_ERR_CONFIG = 1000015,           /* (Vorta_Sim.h) the configuration is not valid */
    VORTA_ERR_NO_QUERY = 1000016,         /* VORTA_GetRecordInfo without a VORTA_QueryRecord before */
    VORTA_ERR_PROTOCOL = 1000017,         /* a site device answered what RTSP does not allow (bad SDP or reply) */
    VORTA_ERR_CHANNEL_OFFLINE = 1000557   /* the camera (channel) is offline */
};

/* ------------------------------------------------------------------------------------------------
 * Callbacks
 * ---------------------------------------------------------------------------------------------- */

/* Media data callback of live, record, talk and call streams, and of downloads. */
typedef int32_t (*VORTA_MEDIA_DATA_CB)(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId,
                                       int32_t nValue, const uint8_t* pData, int32_t nDataLen, void* pUser);

/* Audio send callback that the core hands out for talk, broadcast and calls: the application gives
 * it the encoded operator voice (with or without the 8-byte talk frame header). `nUser` is the
 * 32-bit value handed out with it. Returns 0 when accepted, VORTA_ERR_INVALID_HANDLE when the
 * handle it belongs to has logged out, VORTA_ERR_PARAM for a null pointer or a negative length. */
typedef int32_t (*VORTA_AUDIO_SEND_CB)(const uint8_t* pData, int32_t nDataLen, int32_t nUser);

/* Media types given to the media data callback. */
enum { VORTA_MEDIA_LIVE = 1, VORTA_MEDIA_RECORD = 2, VORTA_MEDIA_TALK = 3, VORTA_MEDIA_LIVE_SOUND = 5 };

/* ------------------------------------------------------------------------------------------------
 * Records (packed; byte offsets in comments)
 * ---------------------------------------------------------------------------------------------- */
#pragma pack(push, 1)

/* Live stream request, 84 bytes. */
typedef struct VORTA_REALSTREAM_REQ {
    char szCameraId[64]; /* 0  camera id */
    int32_t nReserved0;  /* 64 not read (0 or 1) */
    int32_t nStreamType; /* 68 0 or 1 = main stream, 2 = sub stream (main when the camera has none) */
    int32_t nMediaType;  /* 72 5 = deliver with media type 5 (sound on); any other: media type 1 */
    int32_t nTransport;  /* 76 0 or 1 = TCP, 2 = UDP; both deliver alike here */
    int32_t nReserved1;  /* 80 not read */
} VORTA_REALSTREAM_REQ;

/* Record stream request (playback by file / time / stream type, downloads), 96 bytes.
 * Downloads by time may pass 104 bytes (eight trailing zero bytes); only the first 96 are read. */
typedef struct VORTA_RECORDSTREAM_REQ {
    char szCameraId[64]; /* 0  camera id */
    int32_t nFlag;       /* 64 not read; downloads put 1 */
    int32_t nMode;       /* 68 journaled; downloads put 2; 3 = backward (see "Record streams") */
    int32_t nSource;     /* 72 by file: the record file's index; by time: the source type (0 = any) */
    int32_t nReserved;   /* 76 not read */
    uint64_t nStartTime; /* 80 start, seconds since 1970 (UTC); by file: 0 = the file's begin */
    uint64_t nEndTime;   /* 88 end, seconds since 1970 (UTC); by file: 0 = the file's end */
} VORTA_RECORDSTREAM_REQ;

/* One record file, 40 bytes (VORTA_GetRecordInfo fills arrays of them). */
typedef struct VORTA_RECORD_FILE {
    int32_t nIndex;      /* 0  record file index (unique per camera; pass it in nSource) */
    int32_t nSourceType; /* 4  1 = platform storage, 2 = device storage */
    int32_t nRecordType; /* 8  1 = scheduled, 2 = alarm, 3 = manual */
    int32_t nReserved;   /* 12 0 */
    uint64_t nBeginTime; /* 16 begin, seconds since 1970 */
    uint64_t nEndTime;   /* 24 end, seconds since 1970 */
    uint32_t nSizeKB;    /* 32 size in KB: a download of the whole file delivers nSizeKB * 1024 bytes */
    uint32_t nReserved2; /* 36 0 */
} VORTA_RECORD_FILE;

/* Record query, 96 bytes. */
typedef struct VORTA_RECORD_QUERY {
    char szCameraId[64]; /* 0  camera id */
    int32_t nFlag;       /* 64 not read (1) */
    int32_t nSourceType; /* 68 0 = any source, else only files of that source type */
    int32_t nRecordType; /* 72 0 = any record type, else only files of that type */
    int32_t nReserved;   /* 76 not read */
    uint64_t nStartTime; /* 80 files that overlap [start, end) are found */
    uint64_t nEndTime;   /* 88 */
} VORTA_RECORD_QUERY;

/* Record query result, 88 bytes: VORTA_GetRecordInfo copies the files found by the handle's last
 * VORTA_QueryRecord for that camera id, from index nFirst, at most nCapacity of them. */
typedef struct VORTA_RECORD_RESULT {
    char szCameraId[64];       /* 0  camera id of the query */
    int32_t nFirst;            /* 64 index of the first file to copy (0 = from the start) */
    int32_t nCapacity;         /* 68 entries in pFiles */
    int32_t nCount;            /* 72 out: entries written */
    int32_t nReserved;         /* 76 */
    VORTA_RECORD_FILE* pFiles; /* 80 array of nCapacity entries */
} VORTA_RECORD_RESULT;

/* Talk request, 80 bytes. */
typedef struct VORTA_TALK_REQ {
    char szCameraId[64]; /* 0  camera id (channel) to talk with */
    int32_t nAudioType;  /* 64 operator voice: 1 PCM, 2 G.711 A-law, 3 AMR-NB, 4 G.711 u-law, other raw */
    int32_t nTalkMode;   /* 68 journaled only */
    int32_t nAudioBit;   /* 72 bits per sample */
    int32_t nSampleRate; /* 76 Hz */
} VORTA_TALK_REQ;

/* PTZ direction command, 76 bytes. */
typedef struct VORTA_PTZ_PARAM {
    char szCameraId[64]; /* 0  camera id */
    int32_t nCommand;    /* 64 VORTA_PTZ_* below */
    int32_t nSpeed;      /* 68 1..10 */
    int32_t nAction;     /* 72 0 = start moving, 1 = stop */
} VORTA_PTZ_PARAM;

/* A camera, 224 bytes. */
typedef struct VORTA_CAMERA_INFO {
    char szCameraId[64]; /* 0   */
    char szDeviceId[64]; /* 64  device the camera belongs to */
    char szName[64];     /* 128 */
    int32_t nOnline;     /* 192 1 online, 0 offline */
    int32_t nChannel;    /* 196 channel number on its device (1..) */
    int32_t nVideoCodec; /* 200 4 = H.264, 12 = H.265 */
    int32_t nWidth;      /* 204 */
    int32_t nHeight;     /* 208 */
    int32_t nFrameRate;  /* 212 */
    int32_t nAudioCodec; /* 216 0 none, 14 G.711 A-law, 22 G.711 u-law */
    int32_t nPtz;        /* 220 1 when the camera takes PTZ commands */
} VORTA_CAMERA_INFO;

/* A device, 200 bytes. */
typedef struct VORTA_DEVICE_INFO {
    char szDeviceId[64]; /* 0   */
    char szName[64];     /* 64  */
    char szAddress[64];  /* 128 */
    int32_t nDeviceType; /* 192 e.g. 18 (H.264 fragment packets), 21 and 25 (talk frames without header) */
    int32_t nChannels;   /* 196 cameras of the device */
} VORTA_DEVICE_INFO;

/* A switch plan: cameras shown one after another on a monitor output, 512 + 152 bytes. */
typedef struct VORTA_SWITCH_INFO {
    int32_t nSwitchId;     /* 0   */
    int32_t nInterval;     /* 4   seconds per camera */
    char szName[64];       /* 8   */
    char szMonitorId[64];  /* 72  output the cameras are switched to */
    char szCameraIds[512]; /* 136 camera ids separated by ',' */
    int32_t nCameraCount;  /* 648 */
    int32_t nReserved[3];  /* 652 */
} VORTA_SWITCH_INFO;

/* Switch plan list for QuerySwitchList, 16 bytes. */
typedef struct VORTA_SWITCH_LIST {
    int32_t nCapacity;         /* 0 entries in pPlans */
    int32_t nCount;            /* 4 out: plans stored (may exceed nCapacity: then VORTA_ERR_BUFFER_SMALL) */
    VORTA_SWITCH_INFO* pPlans; /* 8 */
} VORTA_SWITCH_LIST;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VORTA_REALSTREAM_REQ) == 84, "live request is 84 bytes");
static_assert(sizeof(VORTA_RECORDSTREAM_REQ) == 96, "record request is 96 bytes");
static_assert(__builtin_offsetof(VORTA_RECORDSTREAM_REQ, nSource) == 72, "source at 72");
static_assert(__builtin_offsetof(VORTA_RECORDSTREAM_REQ, nStartTime) == 80, "start at 80");
static_assert(__builtin_offsetof(VORTA_RECORDSTREAM_REQ, nEndTime) == 88, "end at 88");
static_assert(sizeof(VORTA_RECORD_FILE) == 40, "record file entry is 40 bytes");
static_assert(__builtin_offsetof(VORTA_RECORD_FILE, nBeginTime) == 16, "begin at 16");
static_assert(__builtin_offsetof(VORTA_RECORD_FILE, nSizeKB) == 32, "size at 32");
static_assert(sizeof(VORTA_RECORD_QUERY) == 96, "record query is 96 bytes");
static_assert(__builtin_offsetof(VORTA_RECORD_QUERY, nSourceType) == 68, "source type at 68");
static_assert(sizeof(VORTA_RECORD_RESULT) == 88, "record result is 88 bytes");
static_assert(__builtin_offsetof(VORTA_RECORD_RESULT, nCapacity) == 68, "capacity at 68");
static_assert(__builtin_offsetof(VORTA_RECORD_RESULT, nCount) == 72, "count at 72");
static_assert(__builtin_offsetof(VORTA_RECORD_RESULT, pFiles) == 80, "array at 80");
static_assert(sizeof(VORTA_TALK_REQ) == 80, "talk request is 80 bytes");
static_assert(__builtin_offsetof(VORTA_TALK_REQ, nAudioBit) == 72, "bits at 72");
static_assert(sizeof(VORTA_PTZ_PARAM) == 76, "PTZ command is 76 bytes");
static_assert(sizeof(VORTA_CAMERA_INFO) == 224, "camera record is 224 bytes");
static_assert(sizeof(VORTA_DEVICE_INFO) == 200, "device record is 200 bytes");
static_assert(sizeof(VORTA_SWITCH_INFO) == 664, "switch plan record is 664 bytes");
static_assert(sizeof(VORTA_SWITCH_LIST) == 16, "switch plan list is 16 bytes");
#endif

/* PTZ commands (VORTA_PTZ_PARAM.nCommand). */
enum {
    VORTA_PTZ_UP = 1,
    VORTA_PTZ_DOWN = 2,
    VORTA_PTZ_LEFT = 3,
    VORTA_PTZ_RIGHT = 4,
    VORTA_PTZ_UP_LEFT = 5,
    VORTA_PTZ_UP_RIGHT = 6,
    VORTA_PTZ_DOWN_LEFT = 7,
    VORTA_PTZ_DOWN_RIGHT = 8,
    VORTA_PTZ_ZOOM_IN = 9,
    VORTA_PTZ_ZOOM_OUT = 10,
    VORTA_PTZ_FOCUS_NEAR = 11,
    VORTA_PTZ_FOCUS_FAR = 12,
    VORTA_PTZ_IRIS_OPEN = 13,
    VORTA_PTZ_IRIS_CLOSE = 14
};

/* ------------------------------------------------------------------------------------------------
 * Lifecycle and login
 * ---------------------------------------------------------------------------------------------- */

/* Starts the core: loads the configuration (Vorta_Sim.h: $VORTA_SIM_CONFIG names a JSON file,
 * otherwise the built-in default) unless one was loaded before. Repeated calls are counted. 0, or
 * VORTA_ERR_CONFIG when the file cannot be read or is not valid (VSIM_GetLastError says why). */
VORTA_CORE_API int32_t VORTA_Init(void);
/* Undoes one VORTA_Init; the last one logs every handle out and closes every stream (waiting for
 * running callbacks). 0, or VORTA_ERR_NOT_INIT when not initialised. */
VORTA_CORE_API int32_t VORTA_Cleanup(void);

/* Logs in. Returns 0 and a handle > 0 in *pnHandle; VORTA_ERR_CONNECT when the address and port are
 * not the platform's; VORTA_ERR_LOGIN for an unknown user or a wrong password (nothing is written to
 * *pnHandle). The password is never logged nor journaled. */
VORTA_CORE_API int32_t VORTA_Login(const char* szAddress, int32_t nPort, const char* szUser, const char* szPassword,
                                   int32_t* pnHandle);
/* Closes every stream of the handle (waiting for running callbacks) and ends the login. */
VORTA_CORE_API int32_t VORTA_Logout(int32_t nPDLLHandle);

/* Cameras of the platform: copies up to nCapacity records; *pnCount = the number of cameras.
 * VORTA_ERR_BUFFER_SMALL when there are more than nCapacity (pArray may be null to ask the count). */
VORTA_CORE_API int32_t VORTA_GetCameraList(int32_t nPDLLHandle, VORTA_CAMERA_INFO* pArray, int32_t nCapacity,
                                           int32_t* pnCount);
/* Devices of the platform, as VORTA_GetCameraList. */
VORTA_CORE_API int32_t VORTA_GetDeviceList(int32_t nPDLLHandle, VORTA_DEVICE_INFO* pArray, int32_t nCapacity,
                                           int32_t* pnCount);

/* Device type of the device a camera belongs to. VORTA_ERR_NO_CAMERA for an unknown camera. */
VORTA_CORE_API int32_t VORTA_GetDeviceInfoById(int32_t nPDLLHandle, const char* szCameraId, int32_t* pnDeviceType);
/* Device id of a camera (channel) into a buffer of at least 64 bytes. */
VORTA_CORE_API int32_t VORTA_GetDevIdByChnId(int32_t nPDLLHandle, const char* szCameraId, char* szDeviceId);
/* Type of a device. VORTA_ERR_NO_DEVICE for an unknown device. */
VORTA_CORE_API int32_t VORTA_GetDeviceTypeByDevId(int32_t nPDLLHandle, const char* szDeviceId, int32_t* pnDeviceType);

/* A fresh sequence number for a stream the application opens itself (local playback); it never
 * collides with a seq of the core's streams on this handle. */
VORTA_CORE_API int32_t VORTA_MakeSequence(int32_t nPDLLHandle, int32_t* pnSeq);

/* ------------------------------------------------------------------------------------------------
 * Live streams
 * Data: media type 1 (or 5), at real-time pace, stamped with the current time. An offline camera
 * gives VORTA_ERR_CHANNEL_OFFLINE; a camera that goes offline falls silent until it is back.
 * ---------------------------------------------------------------------------------------------- */
VORTA_CORE_API int32_t VORTA_GetRealStream(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALSTREAM_REQ* pReq,
                                           VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout);
/* As VORTA_GetRealStream; nPreview 1 asks for the sub stream (the preview quality), 0 for the
 * request's own stream type. */
VORTA_CORE_API int32_t VORTA_GetRealStreamPreview(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALSTREAM_REQ* pReq,
                                                  int32_t nPreview, VORTA_MEDIA_DATA_CB fnData, void* pUser,
                                                  int32_t nTimeout);
VORTA_CORE_API int32_t VORTA_CloseRealStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);

/* ------------------------------------------------------------------------------------------------
 * Record streams (playback and download)
 * Data: media type 2, frames stamped with their recorded time, as fast as the receiver takes them
 * (pause/resume are the flow control), then the zero-length end block. A record stream starts at
 * speed 64 (fastest transfer: paced only by the receiver's pause and resume). VORTA_SetRecordStreamSpeed
 * sets a step: 8 = normal (recorded pace), 16/32 = 2x/4x, 4/2/1 = 1/2, 1/4, 1/8, 64 = fastest again.
 * A request with nMode 3 is played backward: the range goes out one group of pictures at a time from
 * its end to its start, each group (key picture first) in stream order, so a player that presents
 * each group in reverse shows the pictures in decreasing order. Speeds pace the pictures sent; a
 * seek goes on backward from the sought second.
 * ---------------------------------------------------------------------------------------------- */
/* By record file: pReq->nSource is the file index (VORTA_RECORD_FILE.nIndex); nStartTime/nEndTime
 * narrow the range inside the file (0 = whole file). VORTA_ERR_NO_RECORD for an unknown index. */
VORTA_CORE_API int32_t VORTA_GetRecordStreamByFile(int32_t nPDLLHandle, int32_t* pnSeq,
                                                   const VORTA_RECORDSTREAM_REQ* pReq, VORTA_MEDIA_DATA_CB fnData,
                                                   void* pUser, int32_t nTimeout);
/* By time: every record file of the camera (of source type nSource, 0 = any) in [start, end), in
 * order. VORTA_ERR_NO_RECORD when nothing is recorded in the range; VORTA_ERR_PARAM when end <= start. */
VORTA_CORE_API int32_t VORTA_GetRecordStreamByTime(int32_t nPDLLHandle, int32_t* pnSeq,
                                                   const VORTA_RECORDSTREAM_REQ* pReq, VORTA_MEDIA_DATA_CB fnData,
                                                   void* pUser, int32_t nTimeout);
/* By time and stream type (0 or 1 main, 2 sub). nReserved and bReserved are journaled only;
 * nTimeout as for the other opens. */
VORTA_CORE_API int32_t VORTA_GetRecordStreamByStreamType(int32_t nPDLLHandle, int32_t* pnSeq,
                                                         const VORTA_RECORDSTREAM_REQ* pReq, uint32_t nStreamType,
                                                         VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nReserved,
                                                         int32_t nTimeout, uint8_t bReserved);
/* Pause: no block starts after it returns (a running callback may finish). Resume continues with
 * the byte after the last one delivered. Pausing a paused stream or resuming a running one is 0. */
VORTA_CORE_API int32_t VORTA_PauseRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
VORTA_CORE_API int32_t VORTA_ResumeRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* Continues from the key frame at or before nSeekTime (seconds since 1970) up to nEndTime (0 = the
 * stream's end). VORTA_ERR_PARAM when the seek time is outside the stream's range. */
VORTA_CORE_API int32_t VORTA_SeekRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, uint64_t nSeekTime,
                                                   uint64_t nEndTime, int32_t nTimeout);
/* nSpeed: 1, 2, 4, 8, 16, 32 or 64 (see above); anything else VORTA_ERR_PARAM. */
VORTA_CORE_API int32_t VORTA_SetRecordStreamSpeed(int32_t nPDLLHandle, int32_t nSeq, int32_t nSpeed, int32_t nTimeout);
VORTA_CORE_API int32_t VORTA_CloseRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
VORTA_CORE_API int32_t VORTA_SynchroCloseRecordStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* Closes every record stream of the handle for that camera; 0 also when there was none. */
VORTA_CORE_API int32_t VORTA_CloseRecordStreamByCameraId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout);
VORTA_CORE_API int32_t VORTA_SynchroCloseRecordStreamByCameraId(int32_t nPDLLHandle, const char* szCameraId,
                                                                int32_t nTimeout);

/* Record files of a camera that overlap [start, end): *pnCount = their number (0 is a success).
 * The files are kept for VORTA_GetRecordInfo (per handle and camera id, until the next query). */
VORTA_CORE_API int32_t VORTA_QueryRecord(int32_t nPDLLHandle, const VORTA_RECORD_QUERY* pQuery, int32_t* pnCount,
                                         int32_t nTimeout);
/* Copies the files of the last query (see VORTA_RECORD_RESULT). VORTA_ERR_NO_QUERY without one. */
VORTA_CORE_API int32_t VORTA_GetRecordInfo(int32_t nPDLLHandle, VORTA_RECORD_RESULT* pResult);

/* ------------------------------------------------------------------------------------------------
 * Talk, broadcast, calls
 * The device's voice arrives with media type 3 on the callback (G.711 in the camera's packaging).
 * What the application sends through the audio send callback is kept per user value and can be
 * read through VSIM_GetAudioSent (Vorta_Sim.h).
 * ---------------------------------------------------------------------------------------------- */
/* VORTA_ERR_UNSUPPORTED when the camera has no talk endpoint. */
VORTA_CORE_API int32_t VORTA_GetTalkStream(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_TALK_REQ* pReq,
                                           VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout);
VORTA_CORE_API int32_t VORTA_CloseTalkStreamBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
/* Closes every talk stream of the handle for that camera; 0 also when there was none. */
VORTA_CORE_API int32_t VORTA_CloseTalkStreamByCameralId(int32_t nPDLLHandle, const char* szCameraId, int32_t nTimeout);
/* The audio send callback of the handle and its 32-bit user value (in a 64-bit out value). */
VORTA_CORE_API int32_t VORTA_GetSdkAudioCallbackInfo(int32_t nPDLLHandle, VORTA_AUDIO_SEND_CB* pfnSend,
                                                     int64_t* pnUser);
/* The same pair for calls (VORTA_StartCall, VORTA_InviteCall). */
VORTA_CORE_API int32_t VORTA_GetAudioSendFunCallBack(int32_t nPDLLHandle, VORTA_AUDIO_SEND_CB* pfnSend,
                                                     int64_t* pnUser);

/* Broadcast to the devices named in a JSON text:
 *   {"params": {"TalkDevList": [{"CameraId": "...", "AudioType": 2, "AudioBit": 16,
 *                                "SampleRate": 8000}, ...]}}
 * Every listed camera must exist, be online and have a talk endpoint. fnData may be null (a
 * broadcast sends no voice back; when given, it receives nothing). */
VORTA_CORE_API int32_t VORTA_StartBroadcast(int32_t nPDLLHandle, int32_t* pnSeq, const char* szJson,
                                            VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout);
/* pParam is reserved (may be null). Note the argument order: parameter before seq. */
VORTA_CORE_API int32_t VORTA_CloseBroadcastStream(int32_t nPDLLHandle, void* pParam, int32_t nSeq, int32_t nTimeout);
/* Calls a camera (video talk): its voice arrives with media type 3, its picture is not sent.
 * nCallType 0 = audio, 1 = audio and video (journaled). The call's seq goes to *pnSeq. */
VORTA_CORE_API int32_t VORTA_StartCall(int32_t nPDLLHandle, const char* szCameraId, int32_t nCallType, int32_t* pnSeq,
                                       VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout);
/* pParam is reserved (may be null). */
VORTA_CORE_API int32_t VORTA_StopCall(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nTimeout);
/* Answers a call from a camera (the camera calls the operator): opens the call stream. */
VORTA_CORE_API int32_t VORTA_InviteCall(int32_t nPDLLHandle, int32_t* pnSeq, const char* szCameraId,
                                        VORTA_MEDIA_DATA_CB fnData, void* pUser, int32_t nTimeout);
/* Hangs up a call (opened by VORTA_StartCall or VORTA_InviteCall); pParam reserved, nReason
 * journaled. VORTA_ERR_INVALID_SEQ when there is no such call. */
VORTA_CORE_API int32_t VORTA_ByeCall(int32_t nPDLLHandle, int32_t nSeq, void* pParam, int32_t nReason,
                                     int32_t nTimeout);

/* ------------------------------------------------------------------------------------------------
 * PTZ
 * ---------------------------------------------------------------------------------------------- */
/* Sends a PTZ command and waits for the camera's answer (the configured delay, bounded by
 * nTimeout: VORTA_ERR_TIMEOUT when the delay is longer). VORTA_ERR_UNSUPPORTED for a camera without
 * PTZ, VORTA_ERR_PARAM for an unknown command. Every command is kept (VSIM_GetPtzCommands). */
VORTA_CORE_API int32_t VORTA_PtzDirection(int32_t nPDLLHandle, const VORTA_PTZ_PARAM* pParam, int32_t nTimeout);

/* ------------------------------------------------------------------------------------------------
 * Switch plans (stored by the platform, kept for the life of the process)
 * ---------------------------------------------------------------------------------------------- */
VORTA_CORE_API int32_t QuerySwitchList(int32_t nPDLLHandle, VORTA_SWITCH_LIST* pList, int32_t nTimeout);
VORTA_CORE_API int32_t QuerySwitchInfo(int32_t nPDLLHandle, int32_t nSwitchId, VORTA_SWITCH_INFO* pInfo);
/* Changes name, cameras and monitor of a plan (the interval stays). Null texts stay unchanged. */
VORTA_CORE_API int32_t ModifySwitch(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName, const char* szCameraIds,
                                    const char* szMonitorId, int32_t nTimeout);
VORTA_CORE_API int32_t ModifySwitchEx(int32_t nPDLLHandle, int32_t nSwitchId, const char* szName, int32_t nInterval,
                                      const char* szCameraIds, const char* szMonitorId, int32_t nTimeout);
/* Adds a plan (interval 10 s) and writes its id. Every camera id (',' separated) must exist. */
VORTA_CORE_API int32_t AddSwitch(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName, const char* szCameraIds,
                                 const char* szMonitorId, int32_t nTimeout);
VORTA_CORE_API int32_t AddSwitchEx(int32_t nPDLLHandle, int32_t* pnSwitchId, const char* szName, int32_t nInterval,
                                   const char* szCameraIds, const char* szMonitorId, int32_t nTimeout);
VORTA_CORE_API int32_t DelSwitch(int32_t nPDLLHandle, int32_t nSwitchId, int32_t nTimeout);

#ifdef __cplusplus
}
#endif

#endif /* VORTA_CORE_H */
