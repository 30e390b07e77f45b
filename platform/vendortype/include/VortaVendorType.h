/*
 * VortaVendorType.h - the vendor type library: tells from a file's content who made its format.
 *
 * The first bytes of the file (at most the stream parser's recognition limit, 2 MiB) are given to
 * the stream parser; the first frame it hands out names the format and its maker. Nothing is
 * guessed from the file name. Two values come back:
 *   vendor type: the provider type a player of the file is to be created with (1 the platform's
 *                own VOVU frames, 2 "IMKH"-headed program streams), or VVT_NONE when the format has
 *                no maker of its own;
 *   format:      the container or elementary format (VVT_FORMAT_*), or VVT_NONE when nothing was
 *                recognised.
 * A plain program stream has vendor type VVT_NONE and format VVT_FORMAT_PS (770): players take it
 * as the own format. Both values are VVT_NONE for a file whose format is not recognised.
 * Thread-safe; every call works on its own parser.
 */
#ifndef VORTA_VENDOR_TYPE_H
#define VORTA_VENDOR_TYPE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VVT_API __attribute__((visibility("default")))

#define VVT_NONE 0xFFFFFFFFu
#define VVT_VENDOR_OWN 1u  /* the platform's own VOVU frames */
#define VVT_VENDOR_IMKH 2u /* program stream with the 40-byte "IMKH" header */

#define VVT_FORMAT_VOVU 257u  /* VOVU frames */
#define VVT_FORMAT_TS 769u    /* MPEG-2 transport stream */
#define VVT_FORMAT_PS 770u    /* MPEG-2 program stream (also "IMKH"-headed) */
#define VVT_FORMAT_H264 1025u /* raw H.264 elementary stream (Annex B) */
#define VVT_FORMAT_H265 1026u /* raw H.265 elementary stream (Annex B) */
#define VVT_FORMAT_RTSP 1281u /* RTSP interleaved packaging (description record, then RTP packets) */

#define VVT_OK 0
#define VVT_E_NULL_ARG 1 /* a null argument */
#define VVT_E_READ 2     /* the file cannot be opened or read */
#define VVT_E_PARSER 3   /* no stream parser could be created */

/* Detects the vendor type and format of szPath. Returns VVT_OK when the file could be read (the
 * values may then be VVT_NONE), or an error code above (both values are then VVT_NONE). */
VVT_API int32_t VVT_GetFileVendorType(const char* szPath, uint32_t* pnVendorType, uint32_t* pnFormat);

#ifdef __cplusplus
}
#endif

#endif /* VORTA_VENDOR_TYPE_H */
