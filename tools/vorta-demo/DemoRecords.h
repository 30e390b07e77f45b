// The record files the platform keeps of a camera (core SDK record query).
#pragma once

#include <cstdint>
#include <vector>

#include "Vorta_Core.h"

// Record files of szCameraId in the last nHoursAgo hours; empty when none or the query failed
// (nResult: the query's result).
std::vector<VORTA_RECORD_FILE> FindRecordFiles(int32_t nPDLLHandle, const char* szCameraId, int nHoursAgo,
                                               int32_t& nResult);
