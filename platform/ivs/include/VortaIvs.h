/*
 * VortaIvs.h - the IVS drawing library: per player port, the state the intelligent-video-analysis
 * overlay is drawn from (rules and alarm objects, one set per figure kind).
 *
 * The library is initialised once per process (VIVS_Init) and shut down once (VIVS_Shutdown).
 * A player port is prepared with VIVS_InitPort, then each figure kind is set up with
 * VIVS_SetupKind; VIVS_ReleasePort drops everything of the port. All functions are thread-safe.
 *
 * What is drawn (VIVS_Draw, into the window the port's player renders into):
 *   kind 1  analysis rules that came with the stream (VIVS_InputRules): region outlines and names;
 *   kind 2  tracked objects that came with the stream (VIVS_InputObjects): boxes, with a trail of
 *           their past centres when parameter block VIVS_PARAM_TRAIL asks for one;
 *   kind 3  alarm rules the application gave (VIVS_InputAlarmRule): region outlines and names.
 * A kind is drawn once it is set up and while it is shown (VIVS_ShowKind; shown at set-up).
 * Figure coordinates run 0 .. VIVS_COORD_RANGE-1 across the picture on both axes and are scaled
 * to the window's client rectangle. Texts (rule names) are in the system code page (GBK).
 * Records are packed little-endian 32-bit fields; the byte offsets are in their comments.
 */
#ifndef VORTA_IVS_H
#define VORTA_IVS_H

#include <stdint.h>

#include <vwin/Windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VIVS_API __attribute__((visibility("default")))

/* Figure kinds of the overlay. */
#define VIVS_KIND_RULE 1   /* analysis rules (lines, regions) */
#define VIVS_KIND_OBJECT 2 /* tracked objects */
#define VIVS_KIND_ALARM 3  /* alarm figures */

/* Figure coordinates: 0 .. 8191 from the left / top edge of the picture to its right / bottom edge. */
#define VIVS_COORD_RANGE 8192
#define VIVS_MAX_POINTS 86
#define VIVS_MAX_ALARM_REGIONS 526

/* Options (VIVS_SetOption). */
#define VIVS_OPT_CLOCK                                                                                                 \
    1                   /* analysis clock: the newest analysis data's frame time (ms) x 3; the time of                 \
                         * objects given with time 0 */
#define VIVS_OPT_HOLD 2 /* frames of 40 ms an object stays drawn after its last report (default 75 = 3 s) */
/* Parameter blocks (VIVS_SetParamBlock). */
#define VIVS_PARAM_TRAIL 1 /* int32: past centre positions drawn as each object's trail, 0 (none) .. 64 */

#pragma pack(push, 1)
typedef struct VIVS_POINT {
    int32_t x; /* 0 */
    int32_t y; /* 4 */
} VIVS_POINT;

/* A region, 692 bytes: a closed polygon of nPointCount points (2 points: a line; more than
 * VIVS_MAX_POINTS are not drawn beyond the first VIVS_MAX_POINTS). */
typedef struct VIVS_REGION {
    uint32_t nPointCount;               /* 0 */
    VIVS_POINT points[VIVS_MAX_POINTS]; /* 4 */
} VIVS_REGION;

/* An alarm rule the application configured, 364296 bytes (VIVS_InputAlarmRule). Rules are kept per
 * port by (alarm type, rule name): giving the same pair again replaces the rule. */
typedef struct VIVS_ALARM_RULE {
    uint32_t nCount;                             /* 0   rules in this structure: 1 */
    uint8_t reserved0[132];                      /* 4   zero */
    char szRuleName[128];                        /* 136 NUL-terminated, system code page */
    uint8_t reserved1[28];                       /* 264 zero */
    uint32_t nValue;                             /* 292 type-specific value (e.g. a sensitivity) */
    uint32_t nAlarmType;                         /* 296 */
    uint32_t nRegionCount;                       /* 300 regions that follow (at most 526) */
    VIVS_REGION regions[VIVS_MAX_ALARM_REGIONS]; /* 304 */
} VIVS_ALARM_RULE;

/* IVS data of type 5 (VIVS_InputObjects): a uint32 count, then count objects of 24 bytes. */
typedef struct VIVS_OBJECT {
    uint32_t nId;    /* 0  the same id in later data moves the same object */
    int32_t nLeft;   /* 4  box, figure coordinates */
    int32_t nTop;    /* 8  */
    int32_t nRight;  /* 12 */
    int32_t nBottom; /* 16 */
    uint32_t nKind;  /* 20 what was detected (kept, not drawn) */
} VIVS_OBJECT;

/* IVS data of type 6 (VIVS_InputRules): a uint32 count, then count rules of 724 bytes. */
typedef struct VIVS_RULE {
    char szName[32];    /* 0  NUL-terminated, system code page */
    VIVS_REGION region; /* 32 */
} VIVS_RULE;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(VIVS_REGION) == 692, "a region is 692 bytes");
static_assert(sizeof(VIVS_ALARM_RULE) == 364296, "the alarm rule structure is 364296 bytes");
static_assert(__builtin_offsetof(VIVS_ALARM_RULE, szRuleName) == 136, "rule name at 136");
static_assert(__builtin_offsetof(VIVS_ALARM_RULE, nValue) == 292, "value at 292");
static_assert(__builtin_offsetof(VIVS_ALARM_RULE, nRegionCount) == 300, "region count at 300");
static_assert(__builtin_offsetof(VIVS_ALARM_RULE, regions) == 304, "regions at 304");
static_assert(sizeof(VIVS_OBJECT) == 24, "an object is 24 bytes");
static_assert(sizeof(VIVS_RULE) == 724, "a rule is 724 bytes");
#endif

/* Initialises the library. Returns 1; calling it again while initialised changes nothing. */
VIVS_API int VIVS_Init(void);
/* Drops every port's state and shuts the library down. Harmless when not initialised. */
VIVS_API void VIVS_Shutdown(void);
/* Creates the (empty) drawing state of nPort, replacing any earlier one.
 * Returns 1, or 0 when the library is not initialised. */
VIVS_API int VIVS_InitPort(uint32_t nPort);
/* Sets up figure kind nKind (1..3) of nPort: nColor is the figure colour (0xFFFFFFFF = the kind's
 * default), nParam1 and nParam2 are the kind's options (0 = defaults).
 * Returns 1, or 0 for an unprepared port or an unknown kind. */
VIVS_API int VIVS_SetupKind(uint32_t nPort, int nKind, uint32_t nColor, int nParam1, int nParam2);
/* Releases the drawing state of nPort. Returns 1, or 0 when the port had none. */
VIVS_API int VIVS_ReleasePort(uint32_t nPort);
/* Bit i-1 is set for each figure kind i set up on nPort; -1 for a port without state. */
VIVS_API int VIVS_GetPortKinds(uint32_t nPort);

/* Each of the following returns 1, or 0 for a port without state or a bad argument. */

/* Sets option nOption (VIVS_OPT_*) of nPort to nValue (VIVS_OPT_HOLD: at least 1). */
VIVS_API int VIVS_SetOption(uint32_t nPort, int nOption, int64_t nValue);
/* Shows (bShow non-zero) or hides figure kind nKind of nPort. */
VIVS_API int VIVS_ShowKind(uint32_t nPort, int nKind, int bShow);
/* Copies parameter block nBlockId (VIVS_PARAM_*) of nSize bytes; VIVS_PARAM_TRAIL takes 4 bytes. */
VIVS_API int VIVS_SetParamBlock(uint32_t nPort, int nBlockId, const void* pBlock, uint32_t nSize);
/* Objects of type-5 IVS data seen at frame time nTime (ms; 0: the analysis clock / 3). Each object
 * replaces the earlier report of its id; objects beyond the data's length are ignored. */
VIVS_API int VIVS_InputObjects(uint32_t nPort, const void* pData, uint32_t nLen, uint32_t nTime);
/* Rules of type-6 IVS data: kept aside until VIVS_Refresh makes them the rules drawn (nReserved 0). */
VIVS_API int VIVS_InputRules(uint32_t nPort, int nReserved, const void* pData, uint32_t nLen, uint32_t nTime);
VIVS_API int VIVS_Refresh(uint32_t nPort);
/* One alarm rule of nSize == sizeof(VIVS_ALARM_RULE) bytes (nReserved 0); a rule without regions
 * is kept and draws its name only. */
VIVS_API int VIVS_InputAlarmRule(uint32_t nPort, int nReserved, const VIVS_ALARM_RULE* pRule, uint32_t nSize);
/* Draws the shown kinds of nPort into hDc, scaled to hWnd's client rectangle, for the picture of
 * frame time nTime (ms): objects reported at most the hold time before nTime and not after it. */
VIVS_API int VIVS_Draw(uint32_t nPort, HDC hDc, HWND hWnd, uint32_t nTime);
/* Counts of what the port holds (for tests and diagnostics): rules drawn, rules waiting for a
 * refresh, objects, alarm rules. Any pointer may be null. */
VIVS_API int VIVS_GetPortCounts(uint32_t nPort, int* pnRules, int* pnPendingRules, int* pnObjects, int* pnAlarmRules);

#ifdef __cplusplus
}
#endif

#endif /* VORTA_IVS_H */
