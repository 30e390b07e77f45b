/*
 * playback - plays eight seconds of a camera's recording, showing its position as a progress bar.
 *
 *   playback [OUTDIR]
 *
 * Finds the record files of cam-101 with the core SDK's record query, plays eight seconds from the
 * first one by time at four times the recorded pace into a window, with the decoded pictures and the
 * position reports of the playback coming back to the program. Checks that the reported positions
 * go forward and end with the end flag near the range's end (it comes within 2 s of it), and that the
 * pictures decoded are the recorded ones in order (the camera draws its frame number into every
 * picture) and as many as the position says. Exits 1 when a check fails.
 */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

#include <Vorta_Ext.h>
#include <Vorta_SimPattern.h>
#include <vwin/Windows.h>

#include "common/vorta_example.h"

#define CAMERA "cam-101"
#define SECONDS 8
#define SPEED_4X 32 /* speed steps: 8 is the recorded pace, each doubling is one step up */

static atomic_int s_nReports;      /* position reports */
static atomic_int s_nLastPosition; /* seconds since the range's start */
static atomic_int s_nBackwards;    /* reports that went back */
static atomic_int s_bEnd;          /* the end flag came */
static atomic_int s_nPictures;     /* decoded pictures */
static atomic_int s_nInOrder;      /* pictures whose frame number follows the one before */
static atomic_int s_nLastFrame = -1;

static void OnPosition(int32_t nPDLLHandle, int32_t nSeq, uint32_t nPosition, int32_t bEnd, void* pUser)
{
    (void)nPDLLHandle, (void)nSeq, (void)pUser;
    if (atomic_fetch_add(&s_nReports, 1) > 0 && (int)nPosition < atomic_load(&s_nLastPosition))
        atomic_fetch_add(&s_nBackwards, 1);
    atomic_store(&s_nLastPosition, (int)nPosition);
    if (bEnd) atomic_store(&s_bEnd, 1);
    const int percent = (int)nPosition * 100 / SECONDS;
    ex_progress_bar("position", bEnd || percent > 100 ? 100 : percent);
}

static void OnPicture(int32_t nPDLLHandle, int32_t nSeq, const uint8_t* pBuf, int32_t nSize,
                      const VORTA_FRAME_INFO* pInfo, void* pUser)
{
    (void)nPDLLHandle, (void)nSeq, (void)pUser;
    /* Pictures come as planar YUV 4:2:0: the luma plane first. */
    if (nSize != pInfo->nWidth * pInfo->nHeight * 3 / 2) return;
    const int32_t frame = VSIM_PatternRead(pBuf, pInfo->nWidth, pInfo->nWidth, pInfo->nHeight);
    const int32_t last = atomic_exchange(&s_nLastFrame, frame);
    /* the recording loops its clip: a picture follows the one before, or the clip starts again */
    if (frame >= 0 && last >= 0 && (frame == last + 1 || frame == 0)) atomic_fetch_add(&s_nInOrder, 1);
    atomic_fetch_add(&s_nPictures, 1);
}

static int Pictures(void* p)
{
    (void)p;
    return atomic_load(&s_nPictures) > 0;
}

static int Ended(void* p)
{
    (void)p;
    return atomic_load(&s_bEnd);
}

int main(int argc, char** argv)
{
    const int32_t h = ex_start("playback", argc, argv);
    if (!h) return 1;
    VORTA_RECORD_FILE files[8];
    const int32_t nFiles = ex_record_files(h, CAMERA, 3, files, 8);
    if (nFiles <= 0) return ex_finish(h);

    HWND wnd = VWIN_CreateWindow(352, 288);
    VORTA_SetPlaybackPosCallback(h, OnPosition, NULL, 100);
    VORTA_PLAYBACK_REQUEST req;
    memset(&req, 0, sizeof req);
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", CAMERA);
    req.nStartTime = files[0].nBeginTime + 5;
    req.nEndTime = req.nStartTime + SECONDS;
    int32_t seq = 0;
    const int32_t r = VORTA_StartPlaybackByTimeWithCallback(h, &seq, &req, wnd, NULL, NULL, 5000);
    if (ex_check(r == 0, "VORTA_StartPlaybackByTimeWithCallback(%s, %d s) = %d, seq %d", CAMERA, SECONDS, r, seq)) {
        VORTA_SetDecCallback(h, seq, OnPicture, NULL);
        /* The speed is the player's: it exists once the first frame has arrived. */
        ex_check(ex_wait_until(Pictures, NULL, 5000), "first picture decoded");
        const int32_t rs = VORTA_SetPlaybackSpeed(h, seq, SPEED_4X, 5000);
        ex_check(rs == 0, "VORTA_SetPlaybackSpeed(4x) = %d", rs);
        const int64_t t0 = ex_now_ms();
        const int ended = ex_wait_until(Ended, NULL, 15000);
        const int64_t playedMs = ex_now_ms() - t0;
        if (!ended) printf("\n");
        ex_check(ended, "end of the range reported after %lld ms", (long long)playedMs);
        ex_check(atomic_load(&s_nReports) >= 3 && atomic_load(&s_nBackwards) == 0,
                 "%d position reports, none going back", atomic_load(&s_nReports));
        ex_check(atomic_load(&s_nLastPosition) >= SECONDS - 2 && atomic_load(&s_nLastPosition) <= SECONDS,
                 "last position %d s of %d s", atomic_load(&s_nLastPosition), SECONDS);
        /* The camera records 25 pictures a second: what was decoded must match the position reached. */
        const int pictures = atomic_load(&s_nPictures), inOrder = atomic_load(&s_nInOrder);
        const int shownMs = pictures * 40, positionMs = atomic_load(&s_nLastPosition) * 1000;
        ex_check(shownMs >= positionMs - 1500 && shownMs <= positionMs + 2500 && inOrder >= (pictures - 1) * 9 / 10,
                 "%d pictures decoded (%d ms of recording), %d of them following the one before", pictures, shownMs,
                 inOrder);
        /* at the recorded pace this would take as long as the recording; a busy machine may not keep 4x */
        ex_check(playedMs > 0 && shownMs * 2 >= playedMs * 3, "%d ms of recording played in %lld ms (%.1fx)", shownMs,
                 (long long)playedMs, playedMs > 0 ? (double)shownMs / (double)playedMs : 0.0);
        const int32_t rstop = VORTA_StopPlaybackBySeq(h, seq, 5000);
        ex_check(rstop == 0, "VORTA_StopPlaybackBySeq = %d", rstop);
    }
    VWIN_DestroyWindow(wnd);
    return ex_finish(h);
}
