/*
 * download - downloads a camera's record file, showing the progress as a bar.
 *
 *   download [OUTDIR]      writes OUTDIR/download.vovu
 *
 * Finds the record files of cam-101 with the core SDK's record query, downloads the shortest one
 * into a file with progress and finished reports, and checks the result three ways: the file holds
 * exactly the bytes the platform sent (the emulator keeps a copy of them), its length is the size
 * the record query announced, and the stream parser finds in it the key pictures and the 25 pictures
 * a second of the recording. Exits 1 when a check fails.
 */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <Vorta_Ext.h>
#include <Vorta_Sim.h>

#include "common/vorta_example.h"

#define CAMERA "cam-101"

static atomic_int s_nProgress = -1; /* last percentage reported */
static atomic_int s_nProgressBack;  /* reports below the one before */
static atomic_int s_nFinished;
static atomic_int s_nNetErrors;

static void OnProgress(int32_t nPDLLHandle, int32_t nSeq, int32_t nPercent, void* pUser)
{
    (void)nPDLLHandle, (void)nSeq, (void)pUser;
    const int last = atomic_exchange(&s_nProgress, nPercent);
    if (nPercent < last) atomic_fetch_add(&s_nProgressBack, 1);
    if (nPercent != last) ex_progress_bar("download", nPercent);
}

static void OnFinished(int32_t nPDLLHandle, int32_t nSeq, void* pUser)
{
    (void)nPDLLHandle, (void)nSeq, (void)pUser;
    atomic_fetch_add(&s_nFinished, 1);
}

static void OnNetError(int32_t nPDLLHandle, int32_t nSeq, void* pUser)
{
    (void)nPDLLHandle, (void)nSeq, (void)pUser;
    atomic_fetch_add(&s_nNetErrors, 1);
}

static int Finished(void* p)
{
    (void)p;
    return atomic_load(&s_nFinished) > 0 || atomic_load(&s_nNetErrors) > 0;
}

int main(int argc, char** argv)
{
    const int32_t h = ex_start("download", argc, argv);
    if (!h) return 1;
    VORTA_RECORD_FILE files[8];
    const int32_t nFiles = ex_record_files(h, CAMERA, 3, files, 8);
    if (nFiles <= 0) return ex_finish(h);
    const VORTA_RECORD_FILE* shortest = &files[0];
    for (int32_t i = 1; i < nFiles; ++i)
        if (files[i].nSizeKB < shortest->nSizeKB) shortest = &files[i];
    VORTA_RECORD_FILE_ENTRY entry;
    memset(&entry, 0, sizeof entry);
    entry.nIndex = shortest->nIndex;
    entry.nBeginTime = shortest->nBeginTime;
    entry.nEndTime = shortest->nEndTime;
    entry.nSizeKB = shortest->nSizeKB;

    /* The emulator keeps what it sends on streams opened from now on, to compare the file with. */
    VSIM_CaptureStreamData(1);
    VORTA_SetDownloadProgressCallback(h, OnProgress, NULL);
    VORTA_SetDownloadFinishedCallback(h, OnFinished, NULL);
    VORTA_SetDownloadNetErrorCallback(h, OnNetError, NULL);
    char path[512];
    ex_path(path, sizeof path, "download.vovu");
    remove(path);
    int32_t seq = 0;
    const int64_t t0 = ex_now_ms();
    const int32_t r = VORTA_DownloadRecordByFile(h, &seq, CAMERA, &entry, path);
    if (ex_check(r == 0, "VORTA_DownloadRecordByFile(%s, file %d, %u KB) = %d, seq %d", CAMERA, entry.nIndex,
                 entry.nSizeKB, r, seq)) {
        /* A download ends 3 s after the platform's last block. */
        const int done = ex_wait_until(Finished, NULL, 20000);
        if (atomic_load(&s_nProgress) < 100) printf("\n");
        ex_check(done && atomic_load(&s_nFinished) == 1 && atomic_load(&s_nNetErrors) == 0,
                 "finished reported %d time(s) after %lld ms, %d net error(s)", atomic_load(&s_nFinished),
                 (long long)(ex_now_ms() - t0), atomic_load(&s_nNetErrors));
        ex_check(atomic_load(&s_nProgress) == 100 && atomic_load(&s_nProgressBack) == 0,
                 "progress reached %d%% and never went back", atomic_load(&s_nProgress));

        int64_t size = 0;
        uint8_t* data = ex_read_file(path, &size);
        uint64_t sentTotal = 0;
        VSIM_GetStreamData(h, seq, NULL, 0, &sentTotal);
        uint8_t* sent = malloc(sentTotal + 1);
        const int gotSent = sent && VSIM_GetStreamData(h, seq, sent, sentTotal, &sentTotal) == VORTA_OK;
        ex_check(data && gotSent && (uint64_t)size == sentTotal && memcmp(data, sent, sentTotal) == 0,
                 "%s holds exactly the %llu bytes the platform sent", path, (unsigned long long)sentTotal);
        ex_check(size == (int64_t)entry.nSizeKB * 1024, "the file has the announced size of %u KB", entry.nSizeKB);
        int video = 0, keys = 0;
        double seconds = 0;
        ex_count_pictures(path, &video, &keys, &seconds);
        ex_check(keys > 0 && seconds > 1 && video >= (int)(seconds * 25 * 0.95),
                 "the stream parser reads %d pictures (%d key pictures) over %.1f s from it", video, keys, seconds);
        free(sent);
        free(data);
    }
    return ex_finish(h);
}
