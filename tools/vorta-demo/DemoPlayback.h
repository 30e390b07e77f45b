// The demo's remote playback: eight seconds of a camera's recording at four times the recorded
// pace, its position drawn as a progress bar from the position reports.
#pragma once

#include <cstdint>

#include "DemoSummary.h"
#include "Vorta_Ext.h"

DemoResult RunPlayback(int32_t nPDLLHandle, const char* szCameraId, HWND hWnd);
