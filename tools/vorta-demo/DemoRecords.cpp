/*
 * Looks up a camera's record files in two steps: the query gives the number of matches, then a
 * second call fills a buffer sized for that number.
 */
#include "DemoRecords.h"

#include <cstdio>
#include <cstring>
#include <ctime>

std::vector<VORTA_RECORD_FILE> FindRecordFiles(int32_t nPDLLHandle, const char* szCameraId, int nHoursAgo,
                                               int32_t& nResult)
{
    const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
    VORTA_RECORD_QUERY query;
    std::memset(&query, 0, sizeof query);
    std::snprintf(query.szCameraId, sizeof query.szCameraId, "%s", szCameraId);
    query.nFlag = 1;
    // With nHoursAgo at 3 the range starts 10800 s before now; it ends 60 s after now.
    query.nStartTime = now - static_cast<uint64_t>(nHoursAgo) * 3600;
    query.nEndTime = now + 60;
    int32_t count = 0;
    nResult = VORTA_QueryRecord(nPDLLHandle, &query, &count, 5000);
    // A query that finds nothing leaves nResult at VORTA_OK, which tells it from a failed one.
    if (nResult != VORTA_OK || count <= 0) return {};
    std::vector<VORTA_RECORD_FILE> files(static_cast<size_t>(count));
    VORTA_RECORD_RESULT result;
    std::memset(&result, 0, sizeof result);
    std::snprintf(result.szCameraId, sizeof result.szCameraId, "%s", szCameraId);
    result.nCapacity = count;
    result.pFiles = files.data();
    nResult = VORTA_GetRecordInfo(nPDLLHandle, &result);
    if (nResult != VORTA_OK) return {};
    files.resize(static_cast<size_t>(result.nCount));
    return files;
}
