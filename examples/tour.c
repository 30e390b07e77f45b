/*
 * tour - a camera tour in two windows.
 *
 *   tour [OUTDIR]     writes OUTDIR/tour.png (both windows side by side)
 *
 * Window 1 tours cam-101 and cam-201, one second each; window 2 shows cam-301 and is never switched.
 * Checks, from the first-frame reports of the tour's streams, that window 1 went round (cam-101,
 * cam-201, cam-101, ...) and that cam-301 was opened once; that both windows show camera pictures
 * (the frame number the cameras draw into them reads back); and that nothing is drawn any more once
 * the tour is stopped. Exits 1 when a check fails.
 */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

#include <Vorta_Ext.h>
#include <vwin/Windows.h>

#include "common/vorta_example.h"

#define WIDTH 352
#define HEIGHT 288

/* The cameras whose first frame arrived, in order ('1' cam-101, '2' cam-201, '3' cam-301). */
static _Atomic char s_szOpened[64];
static atomic_int s_nOpened;

static void OnFirstFrame(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId, uint32_t nCameraIdLen,
                         int32_t nMediaType, int32_t nProviderType, void* pUser)
{
    (void)nPDLLHandle, (void)nSeq, (void)nCameraIdLen, (void)nMediaType, (void)nProviderType, (void)pUser;
    const int i = atomic_fetch_add(&s_nOpened, 1);
    if (i < (int)sizeof s_szOpened - 1) atomic_store(&s_szOpened[i], szCameraId[4]); /* "cam-N01" */
}

static int TwoRounds(void* p)
{
    (void)p;
    return atomic_load(&s_nOpened) >= 5; /* cam-301, and cam-101, cam-201 twice */
}

static int32_t ShownFrame(HWND hWnd)
{
    static uint32_t pixels[WIDTH * HEIGHT];
    if (!VWIN_ReadPixels(hWnd, pixels, WIDTH * HEIGHT)) return -1;
    return ex_read_frame_number_rgb32(pixels, WIDTH, HEIGHT);
}

static VORTA_TASK_CAMERA Camera(const char* szCameraId, int32_t nDwellSeconds)
{
    VORTA_TASK_CAMERA c;
    memset(&c, 0, sizeof c);
    snprintf(c.szCameraId, sizeof c.szCameraId, "%s", szCameraId);
    c.nStreamType = 1;
    c.nDwellSeconds = nDwellSeconds;
    return c;
}

int main(int argc, char** argv)
{
    const int32_t h = ex_start("tour", argc, argv);
    if (!h) return 1;
    VORTA_SetMediaDataFirstFrameCallback(OnFirstFrame, NULL);
    HWND wnds[2] = {VWIN_CreateWindow(WIDTH, HEIGHT), VWIN_CreateWindow(WIDTH, HEIGHT)};
    const VORTA_TASK_CAMERA tour[2] = {Camera("cam-101", 1), Camera("cam-201", 1)};
    const VORTA_TASK_CAMERA fixed[1] = {Camera("cam-301", 1)};
    VORTA_TASK_WINDOW windows[2];
    memset(windows, 0, sizeof windows);
    windows[0].pCameras = tour;
    windows[0].nCameraCount = 2;
    windows[1].pCameras = fixed;
    windows[1].nCameraCount = 1;
    VORTA_TASK_REQUEST task;
    memset(&task, 0, sizeof task);
    task.nTaskId = 1;
    task.pWindows = windows;
    task.nWindowCount = 2;

    const int64_t t0 = ex_now_ms();
    const int32_t r = VORTA_StartTask(h, &task, wnds);
    if (ex_check(r == 0, "VORTA_StartTask(2 windows) = %d", r)) {
        const int rounds = ex_wait_until(TwoRounds, NULL, 8000);
        const int n = atomic_load(&s_nOpened);
        char touring[64] = "", others[64] = "";
        for (int i = 0, a = 0, b = 0; i < n && i < (int)sizeof s_szOpened - 1; ++i) {
            const char c = atomic_load(&s_szOpened[i]);
            if (c == '3')
                others[b++] = c;
            else
                touring[a++] = c;
        }
        ex_check(rounds && strncmp(touring, "1212", 4) == 0,
                 "window 1 went round within %lld ms: %s (1 = cam-101, 2 = cam-201)", (long long)(ex_now_ms() - t0),
                 touring);
        ex_check(strcmp(others, "3") == 0, "window 2 opened cam-301 once (%s)", others);

        VWIN_WaitForPaintCount(wnds[0], VWIN_GetPaintCount(wnds[0]) + 5, 3000);
        VWIN_WaitForPaintCount(wnds[1], VWIN_GetPaintCount(wnds[1]) + 5, 3000);
        const int32_t f0 = ShownFrame(wnds[0]), f1 = ShownFrame(wnds[1]);
        ex_check(f0 >= 0 && f1 >= 0, "both windows show camera pictures (frames %d and %d)", f0, f1);
        char png[512];
        const int saved = VWIN_SaveWallPng(wnds, 2, 2, ex_path(png, sizeof png, "tour.png"));
        ex_check(saved == VWIN_OK && ex_file_size(png) > 1000, "windows saved as %s", png);

        const int32_t rs = VORTA_StopTask(h, 5000);
        const uint64_t p0 = VWIN_GetPaintCount(wnds[0]), p1 = VWIN_GetPaintCount(wnds[1]);
        ex_sleep_ms(300);
        ex_check(rs == 0 && VWIN_GetPaintCount(wnds[0]) == p0 && VWIN_GetPaintCount(wnds[1]) == p1,
                 "VORTA_StopTask = %d; nothing drawn afterwards", rs);
    }
    VWIN_DestroyWindow(wnds[0]);
    VWIN_DestroyWindow(wnds[1]);
    return ex_finish(h);
}
