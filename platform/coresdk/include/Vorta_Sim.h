/*
 * Vorta_Sim.h — control of the platform that libvorta_core.so simulates (see README.md beside).
 *
 * Application developers use these calls to test their own clients without a platform: load a
 * configuration, script results, take cameras offline, stall and corrupt streams, drive the clock,
 * and read back what the client did (the journal of core calls, the audio it sent, PTZ commands).
 * Every function returns 0 or a code of Vorta_Core.h. All of them may be called from any thread.
 */
#ifndef VORTA_SIM_H
#define VORTA_SIM_H

#include "Vorta_Core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- configuration --------------------------------------------------------------------------
 * A JSON document (comments allowed) describing users, devices, cameras with their media profile,
 * record files, PTZ answers and switch plans; README.md documents every member. Loading replaces the
 * whole platform: every open stream is closed first (waiting for running callbacks) and every login
 * ends. VORTA_ERR_CONFIG for a document that is not valid (VSIM_GetLastError tells why; the previous
 * configuration stays). Loading does not need VORTA_Init. */
VORTA_CORE_API int32_t VSIM_LoadConfigText(const char* szJson);
VORTA_CORE_API int32_t VSIM_LoadConfigFile(const char* szPath);
/* The built-in default: VOVU, "IMKH"-headed PS and TS cameras, a device of type 18, devices of types
 * 21 and 25, G.711 audio on some cameras, record files for the last hours. */
VORTA_CORE_API int32_t VSIM_LoadDefaultConfig(void);
/* The built-in default as JSON text (a starting point for one's own). *pnNeeded = bytes with NUL. */
VORTA_CORE_API int32_t VSIM_GetDefaultConfig(char* szBuf, int32_t nSize, int32_t* pnNeeded);
/* Text of the last VSIM_* failure (e.g. why a configuration was refused). */
VORTA_CORE_API int32_t VSIM_GetLastError(char* szBuf, int32_t nSize);

/* ---- scripted results -----------------------------------------------------------------------
 * The next nTimes calls of the named core operation (its name without the VORTA_ prefix, e.g.
 * "GetRealStream", "Login", "QuerySwitchList") fail with nResult and have no other effect; they are
 * journaled with "scripted": true. nResult must not be 0. VSIM_ClearScripts drops every script. */
VORTA_CORE_API int32_t VSIM_ScriptResult(const char* szOperation, int32_t nResult, int32_t nTimes);
VORTA_CORE_API int32_t VSIM_ClearScripts(void);

/* ---- cameras and streams --------------------------------------------------------------------- */
/* Offline: open live and talk streams of the camera fall silent, record streams stop delivering,
 * new requests fail with VORTA_ERR_CHANNEL_OFFLINE. Online again: live streams continue with the
 * current picture, record streams where they stopped. */
VORTA_CORE_API int32_t VSIM_SetCameraOnline(const char* szCameraId, int32_t bOnline);
/* Stall (1) or resume (0) one stream as a network stall would: no block is delivered while stalled.
 * A live stream resumes at the current time (what was due meanwhile is lost), a record stream with
 * the next byte. */
VORTA_CORE_API int32_t VSIM_StallStream(int32_t nPDLLHandle, int32_t nSeq, int32_t bStall);
/* XORs nCount bytes of the stream's byte sequence with nMask, starting at byte nOffset counted
 * from the stream's first byte (bytes already delivered are not changed). */
VORTA_CORE_API int32_t VSIM_CorruptStream(int32_t nPDLLHandle, int32_t nSeq, uint64_t nOffset, uint32_t nCount,
                                          uint8_t nMask);
/* Delivers the given bytes as one block of the stream, before its next own block. */
VORTA_CORE_API int32_t VSIM_InjectBlock(int32_t nPDLLHandle, int32_t nSeq, const uint8_t* pData, int32_t nLen);

/* Counters of one stream (also after its close: the last 10000 closed streams, until the next
 * configuration load). */
typedef struct VSIM_STREAM_STATS {
    uint64_t nBytes;    /* bytes delivered to the callback */
    uint64_t nBlocks;   /* callbacks with data */
    uint64_t nFrames;   /* frames (video and audio) packaged so far */
    int32_t nEndBlocks; /* zero-length end blocks delivered (0 or 1) */
    int32_t nState;     /* 1 open, 2 paused, 3 stalled, 4 finished (end block sent), 5 closed */
    /* Live and talk streams: when the stream's picture 0 was due at the camera, in ms since 1970 on
     * the platform's clock (the system clock, or the manual one); picture k is due nStartMs +
     * k * 1000 / fps later. 0 for record streams and before the stream started. */
    int64_t nStartMs;
} VSIM_STREAM_STATS;
VORTA_CORE_API int32_t VSIM_GetStreamStats(int32_t nPDLLHandle, int32_t nSeq, VSIM_STREAM_STATS* pStats);
/* Waits until the stream has delivered everything it can at the current clock time (a live stream:
 * every frame due; a record stream: its end, or the moment it is paused or stalled), at most
 * nTimeoutMs of real time. 0, VORTA_ERR_TIMEOUT or VORTA_ERR_INVALID_SEQ. */
VORTA_CORE_API int32_t VSIM_WaitStreamIdle(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeoutMs);

/* Capture (1) or not (0) the bytes of streams opened from now on: each keeps a copy of every byte it
 * delivers (for as long as its counters are kept), so that a test can compare what a client wrote
 * with exactly what the platform sent. Off by default. */
VORTA_CORE_API int32_t VSIM_CaptureStreamData(int32_t bOn);
/* Copies up to nSize captured bytes of the stream into pBuf; *pnTotal (if given) = all captured bytes
 * (0 for a stream opened while not capturing). VORTA_ERR_BUFFER_SMALL when they did not all fit
 * (pBuf may be null to ask the size), VORTA_ERR_INVALID_SEQ for an unknown stream. */
VORTA_CORE_API int32_t VSIM_GetStreamData(int32_t nPDLLHandle, int32_t nSeq, uint8_t* pBuf, uint64_t nSize,
                                          uint64_t* pnTotal);

/* ---- delivery ------------------------------------------------------------------------------- */
/* Block sizes drawn (deterministically) from [nMin, nMax] bytes; default 8192..65536. */
VORTA_CORE_API int32_t VSIM_SetBlockSize(int32_t nMin, int32_t nMax);

/* ---- clock ------------------------------------------------------------------------------------
 * Live streams are paced by the core's clock and stamped with its time (ms since 1970). By default
 * it is the system clock; a manual clock stands still until advanced, so a test decides exactly
 * which frames are due. */
VORTA_CORE_API int32_t VSIM_UseManualClock(int64_t nStartMs);
VORTA_CORE_API int32_t VSIM_AdvanceClock(int64_t nMs);
VORTA_CORE_API int32_t VSIM_UseSystemClock(void);
VORTA_CORE_API int64_t VSIM_Now(void);

/* ---- what the client did --------------------------------------------------------------------
 * Journal: a JSON array, one object per core call in call order:
 *   {"op": "GetRealStream", "handle": 1, "seq": 7, "result": 0, "args": {...}, "scripted": false}
 * "args" holds the key arguments (camera id, stream type, times, speed, ...); a password never.
 * The buffer functions write at most nSize bytes with NUL; *pnNeeded (if given) is the full size;
 * VORTA_ERR_BUFFER_SMALL when it did not fit. The journal keeps the last 100000 calls. */
VORTA_CORE_API int32_t VSIM_GetJournal(char* szBuf, int32_t nSize, int32_t* pnNeeded);
VORTA_CORE_API int32_t VSIM_ClearJournal(void);
/* Bytes given to the audio send callback with the user value nUser (the one handed out by
 * VORTA_GetSdkAudioCallbackInfo / VORTA_GetAudioSendFunCallBack). Copies up to nSize bytes (the
 * first ones, in arrival order); *pnTotal = all bytes, *pnBlocks = calls (each may be null). At
 * most 16 MiB are kept per user value; the counters go on. */
VORTA_CORE_API int32_t VSIM_GetAudioSent(int32_t nUser, uint8_t* pBuf, int32_t nSize, int32_t* pnTotal,
                                         int32_t* pnBlocks);
/* PTZ commands received, JSON array in order: {"handle", "camera", "command", "speed", "action",
 * "result"}. */
VORTA_CORE_API int32_t VSIM_GetPtzCommands(char* szBuf, int32_t nSize, int32_t* pnNeeded);
/* Clears the audio captures and the PTZ command list. */
VORTA_CORE_API int32_t VSIM_ClearCaptures(void);

#ifdef __cplusplus
}
#endif

#endif /* VORTA_SIM_H */
