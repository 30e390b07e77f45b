/*
 * live_view - a live view of one camera in a window, saved as a PNG.
 *
 *   live_view [OUTDIR]     writes OUTDIR/live_view.png (default: the current folder)
 *
 * Opens the live stream of cam-101 into a 352x288 window, waits for pictures to be drawn, reads
 * the frame number the camera draws into every picture back from the window, and checks that the
 * picture moves on, that the player measures the camera's picture size and that the stream's first
 * frame was reported. Exits 1 when a check fails.
 */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <Vorta_Ext.h>
#include <vwin/Windows.h>

#include "common/vorta_example.h"

#define CAMERA "cam-101"
#define WIDTH 352
#define HEIGHT 288

static atomic_int s_nFirstFrames;
static atomic_int s_nProviderType;

static void OnFirstFrame(int32_t nPDLLHandle, int32_t nSeq, const char* szCameraId, uint32_t nCameraIdLen,
                         int32_t nMediaType, int32_t nProviderType, void* pUser)
{
    (void)nPDLLHandle, (void)nSeq, (void)szCameraId, (void)nCameraIdLen, (void)nMediaType, (void)pUser;
    atomic_store(&s_nProviderType, nProviderType);
    atomic_fetch_add(&s_nFirstFrames, 1);
}

/* The frame number shown in the window now, -1 when there is none. */
static int32_t ShownFrame(HWND hWnd)
{
    static uint32_t pixels[WIDTH * HEIGHT];
    if (!VWIN_ReadPixels(hWnd, pixels, WIDTH * HEIGHT)) return -1;
    return ex_read_frame_number_rgb32(pixels, WIDTH, HEIGHT);
}

static int IsPng(const char* szPath)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[8] = {0};
    FILE* f = fopen(szPath, "rb");
    if (!f) return 0;
    const size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    return n == sizeof head && memcmp(head, kSignature, sizeof head) == 0;
}

int main(int argc, char** argv)
{
    const int32_t h = ex_start("live_view", argc, argv);
    if (!h) return 1;
    VORTA_SetMediaDataFirstFrameCallback(OnFirstFrame, NULL);

    HWND wnd = VWIN_CreateWindow(WIDTH, HEIGHT);
    VORTA_REALPLAY_REQUEST req;
    memset(&req, 0, sizeof req);
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", CAMERA);
    req.nStreamType = 1; /* main stream */
    req.nMediaType = 1;  /* video */
    req.nTransport = 1;  /* TCP */
    int32_t seq = 0;
    const int64_t t0 = ex_now_ms();
    const int32_t r = VORTA_StartRealplay(h, &seq, &req, wnd, 5000);
    if (ex_check(r == 0, "VORTA_StartRealplay(%s) = %d, seq %d", CAMERA, r, seq)) {
        /* 10 pictures drawn: the player runs; then 25 more, a second of the camera's pictures. */
        const int drawn = VWIN_WaitForPaintCount(wnd, 10, 5000);
        ex_check(drawn, "10 pictures drawn into the window after %lld ms", (long long)(ex_now_ms() - t0));
        const int32_t first = ShownFrame(wnd);
        VWIN_WaitForPaintCount(wnd, VWIN_GetPaintCount(wnd) + 25, 5000);
        const int32_t later = ShownFrame(wnd);
        ex_check(first >= 0 && later >= 0 && later != first, "the window shows camera frame %d, then frame %d", first,
                 later);

        int32_t w = 0, hgt = 0;
        const int32_t rs = VORTA_GetPictureSize(h, seq, &w, &hgt);
        ex_check(rs == 0 && w == WIDTH && hgt == HEIGHT, "the player measures pictures of %dx%d (result %d)", w, hgt,
                 rs);
        ex_check(atomic_load(&s_nFirstFrames) == 1, "first frame reported %d time(s), provider type %d",
                 atomic_load(&s_nFirstFrames), atomic_load(&s_nProviderType));

        char png[512];
        const int saved = VWIN_SavePng(wnd, ex_path(png, sizeof png, "live_view.png"));
        ex_check(saved == VWIN_OK && IsPng(png) && ex_file_size(png) > 1000, "window saved as %s (%lld bytes)", png,
                 (long long)ex_file_size(png));
        const int32_t rstop = VORTA_StopRealplayBySeq(h, seq, 5000);
        ex_check(rstop == 0, "VORTA_StopRealplayBySeq = %d", rstop);
    }
    VWIN_DestroyWindow(wnd);
    return ex_finish(h);
}
