/*
 * vorta_example.h - what every example program shares: starting the embedded platform and the
 * extension, logging in, waiting for what other threads report, and counting failed checks.
 *
 * The examples run against the platform emulator inside libvorta_core (Vorta_Sim.h), so they need
 * no platform. They log in with VORTA_EXAMPLE_USER / VORTA_EXAMPLE_PASSWORD, by default the demo
 * account of the emulator's built-in configuration. The library's own log shows failures only,
 * unless VORTA_LOG_LEVEL asks for more.
 */
#ifndef VORTA_EXAMPLE_H
#define VORTA_EXAMPLE_H

#include <stdint.h>

#include <Vorta_Core.h>

/* Starts the platform and the extension and logs in. Returns the login handle, or 0 after printing
 * why it failed. argv[1], when given, is the folder the example writes its files into. */
int32_t ex_start(const char* szName, int argc, char** argv);
/* Tears the extension down, logs out and stops the platform. Returns the exit code of the example:
 * 0 when every check held, 1 otherwise. */
int ex_finish(int32_t nHandle);

/* Prints one result line ("ok" or "FAILED") and counts failures. Returns bOk. */
int ex_check(int bOk, const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

/* The file szFile in the example's output folder (a buffer of the example, overwritten by the next call
 * with the same buffer). */
const char* ex_path(char* szBuf, int nSize, const char* szFile);

/* Milliseconds of a monotonic clock. */
int64_t ex_now_ms(void);
void ex_sleep_ms(int nMs);
/* Polls fnDone(pArg) every 10 ms until it returns non-zero or nTimeoutMs passed. Returns its last value. */
int ex_wait_until(int (*fnDone)(void*), void* pArg, int nTimeoutMs);

/* Redraws a progress bar on one terminal line ("label [#####     ]  50%"); a newline follows 100. */
void ex_progress_bar(const char* szLabel, int nPercent);

/* Reads the frame number that the emulator's cameras draw into every picture (Vorta_SimPattern.h)
 * from a window surface or a bottom-up 24-bit BMP: the luma is taken from the pixels' colour.
 * -1 when no pattern is there. */
int32_t ex_read_frame_number_rgb32(const uint32_t* pPixels, int32_t nWidth, int32_t nHeight);
int32_t ex_read_frame_number_bmp(const char* szPath, int32_t* pnWidth, int32_t* pnHeight);

/* Size of a file in bytes, -1 when it cannot be read. */
int64_t ex_file_size(const char* szPath);
/* Reads a whole file into a buffer the caller frees; null when it cannot be read. */
uint8_t* ex_read_file(const char* szPath, int64_t* pnSize);

/* Reads a file of camera frames (as a download or a recording of the stream writes it) with the
 * stream parser: the pictures in it, the key pictures among them and the recorded seconds from the
 * first to the last. 0 when the file cannot be read. */
int ex_count_pictures(const char* szPath, int* pnPictures, int* pnKeys, double* pdSeconds);

/* The record files of a camera recorded within the last nHoursAgo hours, as the core SDK's record
 * query finds them: copies up to nCapacity entries and returns how many it copied (0 when none,
 * -1 when the query failed; either counts as a failed check). */
int32_t ex_record_files(int32_t nHandle, const char* szCameraId, int32_t nHoursAgo, VORTA_RECORD_FILE* pFiles,
                        int32_t nCapacity);

#endif /* VORTA_EXAMPLE_H */
