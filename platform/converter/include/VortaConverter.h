/*
 * VortaConverter.h - the format converter library: turns the frame stream of one camera into a
 * container file. A converter is named by a 64-bit handle (0 = none).
 *
 * The library is initialised once per process (VCONV_Init) and cleaned up once (VCONV_Cleanup),
 * which closes every converter still open. All functions are thread-safe. Converters are created
 * by the recording and download functions of this library.
 */
#ifndef VORTA_CONVERTER_H
#define VORTA_CONVERTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VCONV_API __attribute__((visibility("default")))

/* Initialises the library. Returns 1; again while initialised changes nothing. */
VCONV_API int VCONV_Init(void);
/* Closes every open converter and cleans the library up. Harmless when not initialised. */
VCONV_API void VCONV_Cleanup(void);
/* 1 between VCONV_Init and VCONV_Cleanup, else 0. */
VCONV_API int VCONV_IsInitialized(void);
/* Gives one received block of the stream to the converter. 1 accepted, 0 unknown handle. */
VCONV_API int VCONV_InputData(int64_t hConverter, const uint8_t* pData, uint32_t nLen);
/* Finishes the converter's file; input is refused afterwards. 1, or 0 for an unknown handle. */
VCONV_API int VCONV_Stop(int64_t hConverter);
/* Releases the converter (stopping it first if needed). 1, or 0 for an unknown handle (0 included). */
VCONV_API int VCONV_Destroy(int64_t hConverter);

#ifdef __cplusplus
}
#endif

#endif /* VORTA_CONVERTER_H */
