/*
 * ptz_snapshot - PTZ commands sent asynchronously, and a snapshot of a camera without a window.
 *
 *   ptz_snapshot [OUTDIR]     writes OUTDIR/snapshot.bmp
 *
 * Turns cam-101 left and stops it again with two asynchronous PTZ commands, and sends one to
 * cam-102, which has no PTZ. Checks that each command's result comes back once under its id (0 for
 * cam-101, "unsupported" for cam-102) and that the camera received the commands in order. Then takes
 * a snapshot of cam-201 into a BMP file and checks that it holds one of the camera's pictures (the
 * camera draws its frame number into every picture). Exits 1 when a check fails.
 */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

#include <Vorta_Core.h>
#include <Vorta_Ext.h>
#include <Vorta_Sim.h>

#include "common/vorta_example.h"

#define COMMANDS 3

static atomic_int s_nResults;
static int32_t s_anIds[COMMANDS];        /* written before the command starts */
static atomic_int s_anResult[COMMANDS];  /* result per command */
static atomic_int s_anReports[COMMANDS]; /* results per command */
static atomic_int s_nUnknownIds;

static void OnPtzResult(int32_t nPDLLHandle, int32_t nRequestId, int32_t nResult, void* pUser)
{
    (void)nPDLLHandle, (void)pUser;
    for (int i = 0; i < COMMANDS; ++i) {
        if (s_anIds[i] == nRequestId) {
            atomic_store(&s_anResult[i], nResult);
            atomic_fetch_add(&s_anReports[i], 1);
            atomic_fetch_add(&s_nResults, 1);
            return;
        }
    }
    atomic_fetch_add(&s_nUnknownIds, 1);
}

static int AllResults(void* p)
{
    (void)p;
    return atomic_load(&s_nResults) >= COMMANDS;
}

static int TurnAnswered(void* p)
{
    (void)p;
    return atomic_load(&s_anReports[0]) > 0;
}

static int32_t SendPtz(int32_t h, int i, const char* szCamera, int32_t nCommand, int32_t nAction)
{
    VORTA_PTZ_PARAM param;
    memset(&param, 0, sizeof param);
    snprintf(param.szCameraId, sizeof param.szCameraId, "%s", szCamera);
    param.nCommand = nCommand;
    param.nSpeed = 5;
    param.nAction = nAction;
    atomic_store(&s_anResult[i], -1);
    return VORTA_AsyncPtzDirection(h, &s_anIds[i], &param);
}

/* The actions of the commands a camera received, in order, from the emulator's JSON list of objects
 * {"action", "camera", "command", "handle", "result", "speed"}: "0" start, "1" stop. */
static void CameraActions(const char* szJson, const char* szCamera, char* szActions, int nSize)
{
    char camera[96];
    snprintf(camera, sizeof camera, "\"camera\":\"%s\"", szCamera);
    int n = 0;
    for (const char* obj = strchr(szJson, '{'); obj && n < nSize - 1; obj = strchr(obj + 1, '{')) {
        const char* end = strchr(obj, '}');
        const char* cam = strstr(obj, camera);
        const char* action = strstr(obj, "\"action\":");
        if (end && cam && cam < end && action && action < end) szActions[n++] = action[9];
    }
    szActions[n] = 0;
}

int main(int argc, char** argv)
{
    const int32_t h = ex_start("ptz_snapshot", argc, argv);
    if (!h) return 1;
    VSIM_ClearCaptures();
    VORTA_SetPtzDirectionResultCallback(OnPtzResult, NULL);
    const int32_t r0 = SendPtz(h, 0, "cam-101", VORTA_PTZ_LEFT, 0);
    /* Each command runs on a thread of its own: the stop is sent once the turn was answered, so the
     * camera gets them in this order. */
    ex_wait_until(TurnAnswered, NULL, 5000);
    const int32_t r1 = SendPtz(h, 1, "cam-101", VORTA_PTZ_LEFT, 1);
    const int32_t r2 = SendPtz(h, 2, "cam-102", VORTA_PTZ_UP, 0);
    ex_check(r0 == 0 && r1 == 0 && r2 == 0 && s_anIds[0] > 0 && s_anIds[1] != s_anIds[0] && s_anIds[2] != s_anIds[1],
             "VORTA_AsyncPtzDirection x3 = %d, %d, %d: ids %d, %d, %d", r0, r1, r2, s_anIds[0], s_anIds[1], s_anIds[2]);
    const int answered = ex_wait_until(AllResults, NULL, 5000);
    ex_check(answered, "%d results arrived", atomic_load(&s_nResults));
    ex_check(atomic_load(&s_anReports[0]) == 1 && atomic_load(&s_anReports[1]) == 1 &&
                 atomic_load(&s_anReports[2]) == 1 && atomic_load(&s_nUnknownIds) == 0,
             "one result per command, none for an unknown id");
    ex_check(atomic_load(&s_anResult[0]) == 0 && atomic_load(&s_anResult[1]) == 0,
             "cam-101 turned left and stopped: results %d, %d", atomic_load(&s_anResult[0]),
             atomic_load(&s_anResult[1]));
    ex_check(atomic_load(&s_anResult[2]) == VORTA_ERR_UNSUPPORTED, "cam-102 has no PTZ: result %d",
             atomic_load(&s_anResult[2]));
    char commands[4096] = "";
    VSIM_GetPtzCommands(commands, sizeof commands, NULL);
    char actions[16];
    CameraActions(commands, "cam-101", actions, sizeof actions);
    ex_check(strcmp(actions, "01") == 0, "cam-101 received the turn, then the stop (actions \"%s\")", actions);

    char bmp[512];
    ex_path(bmp, sizeof bmp, "snapshot.bmp");
    remove(bmp);
    const int64_t t0 = ex_now_ms();
    const int32_t rs = VORTA_SnapPictureByCameraId(h, "cam-201", 0, bmp);
    const int64_t tookMs = ex_now_ms() - t0;
    int32_t w = 0, hgt = 0;
    const int32_t frame = ex_read_frame_number_bmp(bmp, &w, &hgt);
    ex_check(rs == 0, "VORTA_SnapPictureByCameraId(cam-201) = %d after %lld ms", rs, (long long)tookMs);
    ex_check(w == 352 && hgt == 288 && frame >= 0, "%s: a %dx%d picture of the camera, its frame %d", bmp, w, hgt,
             frame);
    VORTA_SetPtzDirectionResultCallback(NULL, NULL);
    return ex_finish(h);
}
