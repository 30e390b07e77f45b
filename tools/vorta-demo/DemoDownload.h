// The demo's download: a time range of a camera's recording converted into an MP4 file, with a
// progress bar, and the file read back with ffprobe.
#pragma once

#include <cstdint>
#include <string>

#include "DemoSummary.h"

DemoResult RunDownload(int32_t nPDLLHandle, const char* szCameraId, const std::string& strPath);
