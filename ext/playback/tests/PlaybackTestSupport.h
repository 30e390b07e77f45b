// Helpers of the playback tests: requests, the record files of the platform, the core SDK's journal.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/tests/EmulatorSession.h"
#include "RecordFiles.h"
#include "Vorta_Core.h"
#include "Vorta_Ext.h"
#include "Vorta_Sim.h"

inline VORTA_PLAYBACK_REQUEST PlaybackRequest(const char* szCameraId, int32_t nSource, uint64_t nStart, uint64_t nEnd)
{
    VORTA_PLAYBACK_REQUEST req{};
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nMode = 1;
    req.nSource = nSource;
    req.nStartTime = nStart;
    req.nEndTime = nEnd;
    return req;
}

// Begin and end (seconds since 1970) of a record file of the camera, as the platform's query gives.
inline bool RecordRange(int32_t h, const char* szCameraId, int32_t nIndex, uint64_t& nBegin, uint64_t& nEnd)
{
    VORTA_RECORD_FILE file{};
    if (!FindRecordFile(h, szCameraId, nIndex, file)) return false;
    nBegin = file.nBeginTime;
    nEnd = file.nEndTime;
    return true;
}

// The bytes of a record file exactly as the platform sends them, written to path.
inline bool WriteRecordFile(int32_t h, const char* szCameraId, int32_t nIndex, const std::string& path)
{
    const std::vector<uint8_t> bytes = RecordFileBytes(h, szCameraId, nIndex);
    if (bytes.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    return bOk;
}
