/*
 * VortaConverter.h - the format converter library: turns the byte stream of one camera (as a
 * download would write it into a file: VOVU frames, program or transport stream) into a container
 * file. The stream is cut into frames by the stream parser and the video frames are remuxed as they
 * are, never re-encoded. Sound the container holds as it came is remuxed too; any other sound the
 * converter knows (G.711 A-law and u-law, AAC, MPEG audio, AC-3) is decoded and encoded again as AAC
 * (AAC-LC, 48 kHz, 64 kbit/s a channel, the source's channels; the time stamps of a file with AAC
 * start 21 ms late, the encoder's priming, except in MP4, where that sound is 21 ms behind). A
 * converter is named by a 64-bit handle (0 = none).
 *
 * Output formats (nFormat of VCONV_Create), with the sound each carries:
 *   6  VCONV_FORMAT_FLV  FLV: H.264 video; G.711 as it came, other sound as AAC.
 *   7  VCONV_FORMAT_MP4  fragmented MP4: the header (moov) is written first and every key frame
 *                        starts a fragment (moof + mdat) that is flushed to the file when the next
 *                        one begins, so a process killed while writing loses at most the fragment
 *                        in progress. H.264 and H.265; sound as AAC (MP4 has no G.711 mapping).
 *   8  VCONV_FORMAT_TS   MPEG-2 transport stream: H.264 and H.265; sound as AAC.
 *   9  VCONV_FORMAT_MKV  Matroska: H.264 and H.265; G.711 as it came, other sound as AAC.
 * Sound that still cannot be carried (a codec the converter does not know or cannot decode, sound
 * that begins only after the file's header was written) is left out and reported: VCONV_InputData
 * returns VCONV_INPUT_SOUND_LOST for an input that had such frames (the input was taken all the
 * same) and VCONV_GetSoundLost counts them.
 * Any other code is refused by VCONV_Create (10, the AVI output of downloads, is written by the
 * player library, not here).
 *
 * Input: VOVU frames, program streams (also vendor-headed "IMKH" ones) and transport streams.
 *
 * The file is created by VCONV_Create. Frames before the stream's first key frame are skipped; the
 * container header follows once the first key frame and the frame after it have arrived and the
 * stream's sound is known (its first frame, or one second of pictures without any: sound that
 * begins later is reported as lost). Video time stamps follow the stream's frame rate, sound time stamps
 * its sample count. A video codec the container cannot carry (H.265 in FLV, or a codec other than
 * H.264 and H.265) is reported at that first key frame: VCONV_InputData returns VCONV_INPUT_CODEC,
 * VCONV_GetError gives VCONV_E_CODEC and the converter takes no more input (the file stays empty).
 *
 * The library is initialised once per process (VCONV_Init) and cleaned up once (VCONV_Cleanup),
 * which finishes every converter still open; VCONV_Create also works without VCONV_Init (it
 * initialises the library). All functions are thread-safe; one converter may be fed by one thread
 * while another stops or destroys it.
 */
#ifndef VORTA_CONVERTER_H
#define VORTA_CONVERTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VCONV_API __attribute__((visibility("default")))

#define VCONV_FORMAT_FLV 6
#define VCONV_FORMAT_MP4 7
#define VCONV_FORMAT_TS 8
#define VCONV_FORMAT_MKV 9

/* Results of VCONV_Create and VCONV_GetError. */
#define VCONV_OK 0
#define VCONV_E_PARAM 1  /* null handle pointer or file name, or a name length of 0 */
#define VCONV_E_FORMAT 2 /* unknown output format code */
#define VCONV_E_FILE 3   /* the file cannot be created */
#define VCONV_E_CODEC 4  /* the stream's video codec does not fit the container */
#define VCONV_E_WRITE 5  /* the container writer failed (disk full, ...) */

/* Results of VCONV_InputData. */
#define VCONV_INPUT_OK 1
#define VCONV_INPUT_REFUSED 0    /* unknown handle, stopped converter, null data with a length */
#define VCONV_INPUT_CODEC -4     /* VCONV_E_CODEC happened (now or before) */
#define VCONV_INPUT_WRITE -5     /* VCONV_E_WRITE happened (now or before) */
#define VCONV_INPUT_SOUND_LOST 2 /* taken, but sound frames in it cannot be carried and were left out */

/* Initialises the library. Returns 1; again while initialised changes nothing. */
VCONV_API int VCONV_Init(void);
/* Finishes and releases every open converter; the library can be used again afterwards. */
VCONV_API void VCONV_Cleanup(void);
/* 1 between VCONV_Init (or the first VCONV_Create) and VCONV_Cleanup, else 0. */
VCONV_API int VCONV_IsInitialized(void);
/* Creates a converter writing szFile (the first nNameLen bytes, at most up to a NUL) in nFormat.
 * 0 and *phConverter, or a VCONV_E_* code (*phConverter = 0). */
VCONV_API int VCONV_Create(uint32_t nFormat, const char* szFile, uint32_t nNameLen, int64_t* phConverter);
/* Gives bytes of the stream (any cut, frames may span calls). A VCONV_INPUT_* result. */
VCONV_API int VCONV_InputData(int64_t hConverter, const uint8_t* pData, uint32_t nLen);
/* Finishes the file (frames the parser still holds, the container trailer); input is refused
 * afterwards. 1, or 0 for an unknown handle. */
VCONV_API int VCONV_Stop(int64_t hConverter);
/* Releases the converter (stopping it first if needed). 1, or 0 for an unknown handle (0 included). */
VCONV_API int VCONV_Destroy(int64_t hConverter);
/* The converter's first error (VCONV_OK when none); VCONV_E_PARAM for an unknown handle. */
VCONV_API int VCONV_GetError(int64_t hConverter);
/* Video frames and sound frames written so far (either pointer may be null). 1, or 0 unknown handle. */
VCONV_API int VCONV_GetCounts(int64_t hConverter, uint64_t* pnVideo, uint64_t* pnAudio);
/* Sound frames left out so far because the container could not carry them (pnFrames may be null).
 * 1, or 0 for an unknown handle. */
VCONV_API int VCONV_GetSoundLost(int64_t hConverter, uint64_t* pnFrames);
/* 1 when nFormat carries video of the stream parser's encode type nEncodeType (ZSP_ENC_H264 in
 * every format, ZSP_ENC_H265 in all but FLV), else 0 (also for an unknown format): a stream whose
 * codec is known can be checked before VCONV_Create makes a file the first key frame would refuse. */
VCONV_API int VCONV_CarriesVideo(uint32_t nFormat, uint32_t nEncodeType);

#ifdef __cplusplus
}
#endif

#endif /* VORTA_CONVERTER_H */
