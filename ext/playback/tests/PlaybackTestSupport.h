// Helpers of the playback tests: requests, the record files of the platform, the core SDK's journal.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "EmulatorSession.h"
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
    VORTA_RECORD_QUERY q{};
    snprintf(q.szCameraId, sizeof q.szCameraId, "%s", szCameraId);
    q.nStartTime = 1;
    q.nEndTime = 4102444800ull;
    int32_t n = 0;
    if (VORTA_QueryRecord(h, &q, &n, 5000) != 0 || n <= 0) return false;
    std::vector<VORTA_RECORD_FILE> files(static_cast<size_t>(n));
    VORTA_RECORD_RESULT r{};
    snprintf(r.szCameraId, sizeof r.szCameraId, "%s", szCameraId);
    r.nCapacity = n;
    r.pFiles = files.data();
    if (VORTA_GetRecordInfo(h, &r) != 0) return false;
    for (int32_t i = 0; i < r.nCount; ++i) {
        if (files[static_cast<size_t>(i)].nIndex == nIndex) {
            nBegin = files[static_cast<size_t>(i)].nBeginTime;
            nEnd = files[static_cast<size_t>(i)].nEndTime;
            return true;
        }
    }
    return false;
}

// The bytes of a record file exactly as the platform sends them, written to path.
inline bool WriteRecordFile(int32_t h, const char* szCameraId, int32_t nIndex, const std::string& path)
{
    struct Sink {
        std::mutex mtx;
        std::vector<uint8_t> bytes;
        bool bEnd = false;
        static int32_t Cb(int32_t, int32_t, int32_t, void*, int32_t, const uint8_t* p, int32_t n, void* u)
        {
            auto* s = static_cast<Sink*>(u);
            std::lock_guard<std::mutex> lock(s->mtx);
            if (n == 0) s->bEnd = true;
            if (n > 0) s->bytes.insert(s->bytes.end(), p, p + n);
            return 0;
        }
    } sink;
    VORTA_RECORDSTREAM_REQ req{};
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nSource = nIndex;
    int32_t seq = 0;
    if (VORTA_GetRecordStreamByFile(h, &seq, &req, &Sink::Cb, &sink, 5000) != 0) return false;
    const bool bEnd = WaitUntil([&] {
        std::lock_guard<std::mutex> lock(sink.mtx);
        return sink.bEnd;
    });
    VORTA_CloseRecordStreamBySeq(h, seq, 5000);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!bEnd || f == nullptr) return false;
    const bool bOk = std::fwrite(sink.bytes.data(), 1, sink.bytes.size(), f) == sink.bytes.size();
    std::fclose(f);
    return bOk;
}

// A second login to the loaded platform, with the default configuration's first user.
inline int32_t LoginAgain()
{
    nlohmann::json cfg;
    return DefaultPlatformConfig(cfg) ? LoginFirstUser(cfg) : 0;
}
