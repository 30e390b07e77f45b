/*
 * VortaIvs.h - the IVS drawing library: per player port, the state the intelligent-video-analysis
 * overlay is drawn from (rules and alarm objects, one set per figure kind).
 *
 * The library is initialised once per process (VIVS_Init) and shut down once (VIVS_Shutdown).
 * A player port is prepared with VIVS_InitPort, then each figure kind is set up with
 * VIVS_SetupKind; VIVS_ReleasePort drops everything of the port. All functions are thread-safe.
 */
#ifndef VORTA_IVS_H
#define VORTA_IVS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VIVS_API __attribute__((visibility("default")))

/* Figure kinds of the overlay. */
#define VIVS_KIND_RULE 1   /* analysis rules (lines, regions) */
#define VIVS_KIND_OBJECT 2 /* tracked objects */
#define VIVS_KIND_ALARM 3  /* alarm figures */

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

#ifdef __cplusplus
}
#endif

#endif /* VORTA_IVS_H */
