// How VORTA_StartTask starts the thread of each window; tests replace it to see a start fail or
// to run a start thread late. Null restores _beginthreadex.
#pragma once

#include <vwin/Windows.h>

using TaskThreadStarter = HANDLE (*)(_beginthreadex_proc_type proc, void* pArg);
void SetTaskThreadStarterForTest(TaskThreadStarter fn);
