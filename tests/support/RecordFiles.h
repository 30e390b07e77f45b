// A camera's record files as the platform's index lists them, and the bytes of one exactly as the
// platform sends them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Vorta_Core.h"

// The index entry of the camera's record file nIndex; false when the index has none.
inline bool FindRecordFile(int32_t h, const char* szCameraId, int32_t nIndex, VORTA_RECORD_FILE& out)
{
    VORTA_RECORD_QUERY q{};
    std::snprintf(q.szCameraId, sizeof q.szCameraId, "%s", szCameraId);
    q.nStartTime = 1;
    q.nEndTime = 4102444800ull;
    int32_t n = 0;
    if (VORTA_QueryRecord(h, &q, &n, 5000) != 0 || n <= 0) return false;
    std::vector<VORTA_RECORD_FILE> files(static_cast<size_t>(n));
    VORTA_RECORD_RESULT r{};
    std::snprintf(r.szCameraId, sizeof r.szCameraId, "%s", szCameraId);
    r.nCapacity = n;
    r.pFiles = files.data();
    if (VORTA_GetRecordInfo(h, &r) != 0) return false;
    for (int32_t i = 0; i < r.nCount && i < n; ++i) {
        if (files[static_cast<size_t>(i)].nIndex == nIndex) {
            out = files[static_cast<size_t>(i)];
            return true;
        }
    }
    return false;
}

// Every byte of the camera's record file nIndex as the platform streams it; empty when the stream
// cannot be opened or its end block does not come within 20 s.
inline std::vector<uint8_t> RecordFileBytes(int32_t h, const char* szCameraId, int32_t nIndex)
{
    struct Sink {
        std::mutex mtx;
        std::condition_variable cv;
        std::vector<uint8_t> bytes;
        bool bEnd = false;
        static int32_t On(int32_t, int32_t, int32_t, void*, int32_t, const uint8_t* p, int32_t n, void* u)
        {
            auto* s = static_cast<Sink*>(u);
            std::lock_guard<std::mutex> lock(s->mtx);
            if (n == 0) {
                s->bEnd = true;
                s->cv.notify_all();
            } else if (n > 0) {
                s->bytes.insert(s->bytes.end(), p, p + n);
            }
            return 0;
        }
    } sink;
    VORTA_RECORDSTREAM_REQ req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nSource = nIndex;
    int32_t seq = 0;
    if (VORTA_GetRecordStreamByFile(h, &seq, &req, &Sink::On, &sink, 5000) != 0) return {};
    std::unique_lock<std::mutex> lock(sink.mtx);
    const bool bEnd = sink.cv.wait_for(lock, std::chrono::seconds(20), [&] { return sink.bEnd; });
    lock.unlock();
    // The close waits for the stream's callbacks, so the sink outlives every one of them.
    VORTA_CloseRecordStreamBySeq(h, seq, 5000);
    return bEnd ? std::move(sink.bytes) : std::vector<uint8_t>{};
}
