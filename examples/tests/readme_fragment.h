/* What the README's snippets take as given (a login, an open stream, a window, callbacks), so that
 * each snippet compiles as the body of a function of its own: a renamed export, a changed argument
 * or a wrong callback type in the README fails the build of the test "readme_examples". */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <Vorta_Core.h>
#include <Vorta_Ext.h>
#include <vwin/Windows.h>

static void on_picture(int32_t h, int32_t seq, const uint8_t* pBuf, int32_t nSize, const VORTA_FRAME_INFO* pInfo,
                       void* pUser)
{
    (void)h, (void)seq, (void)pBuf, (void)nSize, (void)pInfo, (void)pUser;
}
static void on_position(int32_t h, int32_t seq, uint32_t nPosition, int32_t bEnd, void* pUser)
{
    (void)h, (void)seq, (void)nPosition, (void)bEnd, (void)pUser;
}
static void on_percent(int32_t h, int32_t seq, int32_t nPercent, void* pUser)
{
    (void)h, (void)seq, (void)nPercent, (void)pUser;
}
static void on_finished(int32_t h, int32_t seq, void* pUser)
{
    (void)h, (void)seq, (void)pUser;
}
static void on_net_error(int32_t h, int32_t seq, void* pUser)
{
    (void)h, (void)seq, (void)pUser;
}
static void on_ptz_result(int32_t h, int32_t nRequestId, int32_t nResult, void* pUser)
{
    (void)h, (void)nRequestId, (void)nResult, (void)pUser;
}

#define README_SNIPPET_ARGS                                                                                            \
    int32_t h, int32_t seq, HWND wnd, void *user, uint64_t begin, VORTA_RECORD_FILE_ENTRY entry, int32_t requestId,    \
        VORTA_PTZ_PARAM ptzParam
