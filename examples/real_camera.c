/*
 * real_camera - a live view of a real RTSP/ONVIF camera of a site, saved as a PNG and a JPEG.
 *
 *   VORTA_SIM_CONFIG=site.json real_camera [OUTDIR]
 *
 * The core SDK reads the site (the cameras' RTSP URIs and credentials, see the README's "Real
 * cameras") from the configuration file VORTA_SIM_CONFIG names. The program lists the site's cameras,
 * opens the live stream of VORTA_EXAMPLE_CAMERA (default: the first camera listed) into a window of
 * the camera's picture size, waits for a second of pictures, and checks that the player measures the
 * size the site gives for the camera and a bit rate, that a JPEG snapshot and the window as a PNG are
 * written, and that the stream stops cleanly. Exits 1 when a check fails.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <Vorta_Ext.h>
#include <vwin/Windows.h>

#include "common/vorta_example.h"

#define MAX_CAMERAS 64
#define JPEG 1 /* VORTA_PicCapture: 0 BMP, else JPEG */

int main(int argc, char** argv)
{
    const int32_t h = ex_start("real_camera", argc, argv);
    if (!h) return 1;
    static VORTA_CAMERA_INFO cams[MAX_CAMERAS];
    int32_t count = 0;
    int32_t r = VORTA_GetCameraList(h, cams, MAX_CAMERAS, &count);
    if (!ex_check((r == 0 || r == VORTA_ERR_BUFFER_SMALL) && count > 0, "VORTA_GetCameraList = %d, %d camera(s)", r,
                  count))
        return ex_finish(h);
    const char* wanted = getenv("VORTA_EXAMPLE_CAMERA");
    const VORTA_CAMERA_INFO* cam = &cams[0];
    for (int32_t i = 0; wanted && i < count && i < MAX_CAMERAS; ++i)
        if (strcmp(cams[i].szCameraId, wanted) == 0) cam = &cams[i];
    if (!ex_check(!wanted || strcmp(cam->szCameraId, wanted) == 0, "camera %s is %s of the site, %dx%d at %d fps",
                  cam->szCameraId, cam->szName, cam->nWidth, cam->nHeight, cam->nFrameRate))
        return ex_finish(h);

    /* The site may leave the picture size out: then the window takes CIF and the player scales. */
    const int width = cam->nWidth > 0 ? cam->nWidth : 352, height = cam->nHeight > 0 ? cam->nHeight : 288;
    HWND wnd = VWIN_CreateWindow(width, height);
    VORTA_REALPLAY_REQUEST req;
    memset(&req, 0, sizeof req);
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", cam->szCameraId);
    req.nStreamType = 1; /* main stream */
    req.nMediaType = 1;  /* video */
    req.nTransport = 1;  /* TCP */
    int32_t seq = 0;
    const int64_t t0 = ex_now_ms();
    r = VORTA_StartRealplay(h, &seq, &req, wnd, 5000);
    if (ex_check(r == 0, "VORTA_StartRealplay(%s) = %d, seq %d", cam->szCameraId, r, seq)) {
        const int fps = cam->nFrameRate > 0 ? cam->nFrameRate : 25;
        const int drawn = VWIN_WaitForPaintCount(wnd, fps, 10000);
        ex_check(drawn, "%d pictures drawn into the window after %lld ms", fps, (long long)(ex_now_ms() - t0));
        int32_t w = 0, hgt = 0;
        r = VORTA_GetPictureSize(h, seq, &w, &hgt);
        ex_check(r == 0 && w > 0 && hgt > 0 && (cam->nWidth <= 0 || (w == cam->nWidth && hgt == cam->nHeight)),
                 "the player measures pictures of %dx%d (result %d)", w, hgt, r);
        double bitRate = 0;
        r = VORTA_GetRealFrameBitRate(h, seq, &bitRate);
        ex_check(r == 0 && bitRate > 0, "bit rate %.0f kbit/s (result %d)", bitRate / 1000, r);
        char jpg[512], png[512];
        r = VORTA_PicCapture(h, seq, JPEG, ex_path(jpg, sizeof jpg, "real_camera.jpg"));
        ex_check(r == 0 && ex_file_size(jpg) > 1000, "snapshot %s, %lld bytes (result %d)", jpg,
                 (long long)ex_file_size(jpg), r);
        const int saved = VWIN_SavePng(wnd, ex_path(png, sizeof png, "real_camera.png"));
        ex_check(saved == VWIN_OK && ex_file_size(png) > 1000, "window saved as %s", png);
        r = VORTA_StopRealplayBySeq(h, seq, 5000);
        ex_check(r == 0, "VORTA_StopRealplayBySeq = %d", r);
    }
    VWIN_DestroyWindow(wnd);
    return ex_finish(h);
}
