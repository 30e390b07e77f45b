// Asynchronous PTZ direction commands: one job thread per command, results through one callback.
#pragma once

#include <cstdint>

// The request id last handed out (0 before the first); tests set it to see the wrap.
int32_t PtzRequestIdForTest();
void SetPtzRequestIdForTest(int32_t nId);
