/*
 * H264ParserLib.h - the H.264 parser library: analyses one Annex-B H.264 frame at a time.
 *
 * An instance keeps the parameter sets it has seen, so a frame may rely on the SPS and PPS of an
 * earlier one. One instance must not be used by two threads at once; separate instances are
 * independent.
 */
#ifndef H264PARSERLIB_H
#define H264PARSERLIB_H

#include <stdint.h>

#define H264PL_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define H264PL_OK 0
#define H264PL_ERR_ARGUMENT (-1)   /* null instance, data or info, or zero length */
#define H264PL_ERR_NO_PICTURE (-2) /* the data hold no coded picture (no slice NAL unit) */

#define H264PL_KIND_KEY 0 /* IDR picture, recovery point, or only I slices */
#define H264PL_KIND_P 1
#define H264PL_KIND_B 2

typedef struct H264PL_FRAME_INFO {
    int32_t nFrameKind; /* H264PL_KIND_* */
    uint32_t nLength;   /* bytes from the start of the data that belong to the first frame */
    uint32_t nWidth;    /* picture size after cropping, from the last SPS; 0 before any */
    uint32_t nHeight;
} H264PL_FRAME_INFO;

/* A new instance, or null when memory is short. */
H264PL_API void* H264PL_Create(void);

/*
 * Analyses the frame at data[0..len): start-code prefixed NAL units of one access unit,
 * possibly followed by more. Fills *info and returns H264PL_OK, or a negative H264PL_ERR_*.
 */
H264PL_API int32_t H264PL_Analyse(void* inst, const uint8_t* data, uint32_t len, H264PL_FRAME_INFO* info);

/* Frees an instance; null is harmless. */
H264PL_API void H264PL_Destroy(void* inst);

#ifdef __cplusplus
}
#endif

#endif /* H264PARSERLIB_H */
