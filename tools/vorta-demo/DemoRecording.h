// The demo's local recording: a live view of a camera recorded into an FLV file for two seconds
// while it plays, the file read back with ffprobe.
#pragma once

#include <cstdint>
#include <string>

#include "DemoSummary.h"
#include "Vorta_Ext.h"

DemoResult RunRecording(int32_t nPDLLHandle, const char* szCameraId, HWND hWnd, const std::string& strPath);
