/* vorta_example.c - the shared part of the example programs (see vorta_example.h). */
#define _POSIX_C_SOURCE 200809L
#include "vorta_example.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <Vorta_Ext.h>
#include <Vorta_Sim.h>
#include <Vorta_SimPattern.h>
#include <ZStreamParser.h>
#include <nxo/nxo_log.h>

/* Brackets an example's run: ex_start keeps the program name and output folder, starts the
   platform, logs in and then brings up the extension, and ex_finish undoes this and turns the
   failure count into the exit code. In between, ex_check adds to that count, a plain int without a
   lock, so checks belong on one thread. The file helpers build on each other: the BMP and picture
   readers load the whole file through ex_read_file, and pixels are reduced to luma before the
   pattern reader sees them. */
static int s_nFailures;
static const char* s_szName = "example";
static const char* s_szOutDir = ".";

static const char* EnvOr(const char* szName, const char* szDefault)
{
    const char* v = getenv(szName);
    /* A variable set to an empty string counts as unset. */
    return v && *v ? v : szDefault;
}

int32_t ex_start(const char* szName, int argc, char** argv)
{
    s_szName = szName;
    /* Only the pointer is kept, which is enough because argv's strings last as long as the
       program. */
    if (argc > 1) s_szOutDir = argv[1];
    if (!getenv("VORTA_LOG_LEVEL")) nxo_log_set_level(6);
    int32_t r = VORTA_Init();
    if (r != VORTA_OK) {
        char why[256] = "";
        VSIM_GetLastError(why, sizeof why);
        fprintf(stderr, "%s: the platform does not start (%d) %s\n", szName, r, why);
        return 0;
    }
    /* The emulator's built-in platform answers at this address; its demo account is the default. */
    int32_t h = 0;
    r = VORTA_Login("127.0.0.1", 9000, EnvOr("VORTA_EXAMPLE_USER", "admin"),
                    EnvOr("VORTA_EXAMPLE_PASSWORD", "admin123"), &h);
    if (r != VORTA_OK) {
        fprintf(stderr, "%s: login failed with %d\n", szName, r);
        /* Only the core is up at this point, so there is no extension to tear down. */
        VORTA_Cleanup();
        return 0;
    }
    VORTA_InitExt();
    return h;
}

int ex_finish(int32_t nHandle)
{
    /* Reverse order of ex_start: the extension goes first, while the login and the platform still
       exist. */
    VORTA_UnitExt();
    VORTA_Logout(nHandle);
    VORTA_Cleanup();
    if (s_nFailures) {
        printf("%s: %d check(s) FAILED\n", s_szName, s_nFailures);
        return 1;
    }
    printf("%s: every check held\n", s_szName);
    return 0;
}

int ex_check(int bOk, const char* szFormat, ...)
{
    va_list args;
    va_start(args, szFormat);
    printf("  %-6s ", bOk ? "ok" : "FAILED");
    vprintf(szFormat, args);
    printf("\n");
    va_end(args);
    /* Flushed per line, so results already printed survive a later crash even when stdout is a
       pipe. */
    fflush(stdout);
    if (!bOk) ++s_nFailures;
    return bOk;
}

const char* ex_path(char* szBuf, int nSize, const char* szFile)
{
    /* A path longer than nSize - 1 characters is cut off, still with its terminator. */
    snprintf(szBuf, (size_t)nSize, "%s/%s", s_szOutDir, szFile);
    return szBuf;
}

int64_t ex_now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void ex_sleep_ms(int nMs)
{
    /* nanosleep rejects a nanosecond part of a full second or more, hence the split: 1500 ms
       becomes 1 s and 500000000 ns. */
    struct timespec ts = {nMs / 1000, (long)(nMs % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

int ex_wait_until(int (*fnDone)(void*), void* pArg, int nTimeoutMs)
{
    /* The condition is tested before the clock, so fnDone runs at least once, even with a timeout
       of 0. */
    const int64_t end = ex_now_ms() + nTimeoutMs;
    int done;
    while (!(done = fnDone(pArg)) && ex_now_ms() < end) ex_sleep_ms(10);
    return done;
}

void ex_progress_bar(const char* szLabel, int nPercent)
{
    const int width = 40;
    /* Clamped so that the bar stays within its width; 50 percent fills 20 of the 40 cells. */
    int fill = nPercent < 0 ? 0 : nPercent > 100 ? width : nPercent * width / 100;
    printf("\r  %-10s [", szLabel);
    for (int i = 0; i < width; ++i) putchar(i < fill ? '#' : ' ');
    printf("] %3d%%", nPercent);
    if (nPercent >= 100) putchar('\n');
    fflush(stdout);
}

static uint8_t Luma(uint8_t r, uint8_t g, uint8_t b)
{
    /* Black gives 16 and white 56228 / 256 + 16 = 235, so the result fits a byte for every colour. */
    return (uint8_t)((66 * r + 129 * g + 25 * b + 128) / 256 + 16);
}

int32_t ex_read_frame_number_rgb32(const uint32_t* pPixels, int32_t nWidth, int32_t nHeight)
{
    uint8_t* luma = malloc((size_t)nWidth * (size_t)nHeight);
    /* A failed allocation gives the same -1 as a picture without a pattern. */
    if (!luma) return -1;
    for (int32_t i = 0; i < nWidth * nHeight; ++i) {
        const uint32_t p = pPixels[i];
        luma[i] = Luma((uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p);
    }
    const int32_t n = VSIM_PatternRead(luma, nWidth, nWidth, nHeight);
    free(luma);
    return n;
}

static uint32_t Le32(const uint8_t* p)
{
    /* Put together byte by byte, so neither the host's byte order nor the unaligned BMP header
       fields matter. */
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

int32_t ex_read_frame_number_bmp(const char* szPath, int32_t* pnWidth, int32_t* pnHeight)
{
    int64_t size = 0;
    uint8_t* bmp = ex_read_file(szPath, &size);
    int32_t n = -1;
    /* 54 bytes are the 14-byte file header plus the 40-byte info header, which hold all the fields
       read below. */
    if (bmp && size >= 54 && bmp[0] == 'B' && bmp[1] == 'M') {
        const uint32_t offset = Le32(bmp + 10);
        const int32_t w = (int32_t)Le32(bmp + 18);
        const int32_t hRaw = (int32_t)Le32(bmp + 22);
        const int32_t h = hRaw < 0 ? -hRaw : hRaw;
        const int bytesPerPixel = (bmp[28] | bmp[29] << 8) / 8;
        /* BMP rows are padded to a multiple of 4 bytes: 3 pixels of 3 bytes take 12, not 9. */
        const int64_t stride = ((int64_t)w * bytesPerPixel + 3) / 4 * 4;
        *pnWidth = w;
        *pnHeight = h;
        uint32_t* pixels = NULL;
        /* The last row must end inside the file, or the copy below would read past the buffer. */
        if (w > 0 && h > 0 && (bytesPerPixel == 3 || bytesPerPixel == 4) && offset + stride * h <= size)
            pixels = malloc((size_t)w * (size_t)h * 4);
        if (pixels) {
            for (int32_t y = 0; y < h; ++y) {
                /* rows are stored bottom-up unless the height is negative */
                const uint8_t* row = bmp + offset + stride * (hRaw < 0 ? y : h - 1 - y);
                for (int32_t x = 0; x < w; ++x) {
                    const uint8_t* px = row + x * bytesPerPixel; /* B, G, R */
                    pixels[y * w + x] = (uint32_t)px[2] << 16 | (uint32_t)px[1] << 8 | px[0];
                }
            }
            n = ex_read_frame_number_rgb32(pixels, w, h);
            free(pixels);
        }
    }
    free(bmp);
    return n;
}

int64_t ex_file_size(const char* szPath)
{
    FILE* f = fopen(szPath, "rb");
    if (!f) return -1;
    int64_t size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    fclose(f);
    return size;
}

uint8_t* ex_read_file(const char* szPath, int64_t* pnSize)
{
    const int64_t size = ex_file_size(szPath);
    FILE* f = size >= 0 ? fopen(szPath, "rb") : NULL;
    /* *pnSize stays untouched on this path, so callers set it beforehand. */
    if (!f) return NULL;
    /* The extra byte keeps the request above zero, since malloc(0) may return null and an empty
       file would look unreadable. */
    uint8_t* data = malloc((size_t)size + 1);
    if (data && fread(data, 1, (size_t)size, f) != (size_t)size) {
        free(data);
        data = NULL;
    }
    fclose(f);
    *pnSize = size;
    return data;
}

int32_t ex_record_files(int32_t nHandle, const char* szCameraId, int32_t nHoursAgo, VORTA_RECORD_FILE* pFiles,
                        int32_t nCapacity)
{
    const uint64_t now = (uint64_t)time(NULL);
    VORTA_RECORD_QUERY query;
    memset(&query, 0, sizeof query);
    snprintf(query.szCameraId, sizeof query.szCameraId, "%s", szCameraId);
    query.nFlag = 1;
    query.nStartTime = now - (uint64_t)nHoursAgo * 3600;
    query.nEndTime = now + 60;
    int32_t count = 0;
    /* The query reports just the number of files; the entries are copied by VORTA_GetRecordInfo
       below, so this call comes first. */
    const int32_t r = VORTA_QueryRecord(nHandle, &query, &count, 5000);
    if (!ex_check(r == VORTA_OK && count > 0, "VORTA_QueryRecord(%s, last %d hours) = %d: %d record file(s)",
                  szCameraId, nHoursAgo, r, count))
        return r == VORTA_OK ? 0 : -1;
    VORTA_RECORD_RESULT result;
    memset(&result, 0, sizeof result);
    snprintf(result.szCameraId, sizeof result.szCameraId, "%s", szCameraId);
    result.nCapacity = nCapacity;
    result.pFiles = pFiles;
    const int32_t ri = VORTA_GetRecordInfo(nHandle, &result);
    if (!ex_check(ri == VORTA_OK && result.nCount > 0, "VORTA_GetRecordInfo = %d: %d file(s) copied", ri,
                  result.nCount))
        return -1;
    return result.nCount;
}

int ex_count_pictures(const char* szPath, int* pnPictures, int* pnKeys, double* pdSeconds)
{
    *pnPictures = *pnKeys = 0;
    *pdSeconds = 0;
    int64_t size = 0;
    uint8_t* data = ex_read_file(szPath, &size);
    const int hParser = data ? ZSP_CreateParser(0x100000) : 0;
    if (hParser <= 0) {
        free(data);
        return 0;
    }
    double first = 0, last = 0;
    ZSP_FRAME frame;
    /* The file goes in by pieces of 65536 bytes, and finished frames are taken out after each:
       150000 bytes make two full pieces and one of 18928. */
    for (int64_t off = 0; off < size; off += 65536) {
        const uint32_t n = (uint32_t)(size - off < 65536 ? size - off : 65536);
        ZSP_InputData(hParser, data + off, n);
        /* Flushed before the last round of ZSP_GetFrame, so that a frame still held at the end of
           the data is counted too. */
        if (off + (int64_t)n >= size) ZSP_Flush(hParser);
        while (ZSP_GetFrame(hParser, &frame) == ZSP_OK) {
            if (frame.nFrameType != ZSP_FRAME_VIDEO || frame.nFrameState != ZSP_STATE_GOOD) continue;
            /* the picture's recorded time of day: day, hour, minute, second, millisecond */
            const double t = ((frame.nTime[2] * 24.0 + frame.nTime[3]) * 60 + frame.nTime[4]) * 60 + frame.nTime[5] +
                             frame.nTime[6] / 1000.0;
            /* Counting the day into t keeps the span right over midnight: day 2, 23:59:59 to day
               3, 00:00:01 is 2 seconds. */
            if (*pnPictures == 0) first = t;
            last = t;
            ++*pnPictures;
            if (frame.nFrameSubType == ZSP_VIDEO_I) ++*pnKeys;
        }
    }
    ZSP_DestroyParser(hParser);
    free(data);
    *pdSeconds = last - first;
    /* A readable file without good pictures also returns 1, with both counts and the seconds at 0. */
    return 1;
}
