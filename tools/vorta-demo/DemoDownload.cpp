/*
 * Downloads a few seconds of one camera's recording into an MP4 file and judges the outcome by
 * reading that file back. RunDownload looks up the record files, registers three callbacks that
 * share one DownloadState on its stack, starts the download and polls that state until an end, a
 * net error or the time limit. The callbacks are withdrawn before the state goes out of scope.
 * Their counts and the probe of the file together decide bOk.
 */
#include "DemoDownload.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "DemoProbe.h"
#include "DemoRecords.h"
#include "Vorta_Ext.h"

namespace {

constexpr int kSeconds = 8;

// Atomic because the callbacks write these fields while RunDownload polls them. nPercent starts at
// -1, so a first report of 0 still counts as a change and draws the bar.
struct DownloadState {
    std::atomic<int> nPercent{-1};
    std::atomic<int> nFinished{0};
    std::atomic<int> nNetErrors{0};
};

void OnProgress(int32_t, int32_t, int32_t nPercent, void* pUser)
{
    auto* st = static_cast<DownloadState*>(pUser);
    // exchange returns the former value, so a repeated percentage draws nothing: 40, 40, 41 draws
    // twice.
    if (st->nPercent.exchange(nPercent) != nPercent) DemoProgressBar("download", nPercent);
}

void OnFinished(int32_t, int32_t, void* pUser)
{
    // Counted instead of flagged, as the verdict asks for exactly one finish.
    static_cast<DownloadState*>(pUser)->nFinished++;
}

void OnNetError(int32_t, int32_t, void* pUser)
{
    static_cast<DownloadState*>(pUser)->nNetErrors++;
}

}  // namespace

DemoResult RunDownload(int32_t nPDLLHandle, const char* szCameraId, const std::string& strPath)
{
    DemoResult res{"download", "", false, ""};
    res.strWhat = DemoFormat("%s, %d s by time into MP4", szCameraId, kSeconds);
    int32_t queryResult = 0;
    const std::vector<VORTA_RECORD_FILE> files = FindRecordFiles(nPDLLHandle, szCameraId, 3, queryResult);
    if (files.empty()) {
        res.strFigure = DemoFormat("record query %d, no record file", queryResult);
        return res;
    }
    std::printf("\ndownload of %s (%d s of its recording into %s):\n", szCameraId, kSeconds, strPath.c_str());
    DownloadState st;
    VORTA_SetDownloadProgressCallback(nPDLLHandle, OnProgress, &st);
    VORTA_SetDownloadFinishedCallback(nPDLLHandle, OnFinished, &st);
    VORTA_SetDownloadNetErrorCallback(nPDLLHandle, OnNetError, &st);
    // Removes a file left by an earlier run, which the size and the probe below would otherwise
    // take for this download's.
    std::remove(strPath.c_str());
    const uint64_t begin = files[0].nBeginTime + 10;
    int32_t seq = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t r = VORTA_DownloadRecordByTimeEx(nPDLLHandle, &seq, szCameraId, 0, begin, begin + kSeconds,
                                                   strPath.c_str(), VORTA_FORMAT_MP4, 0);
    bool done = false;
    if (r == 0) {
        // A download ends 3 s after the platform's last block.
        const auto end = t0 + std::chrono::seconds(20);
        // The assignment inside the condition keeps the reason for leaving: done is true after a
        // callback and false after the time limit.
        while (!(done = st.nFinished > 0 || st.nNetErrors > 0) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (st.nPercent < 100) std::printf("\n");
        if (!done) VORTA_StopDownloadRecord(nPDLLHandle, seq);
    }
    const double tookS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The callbacks hold the address of st, so they are cleared on every path from here to a
    // return, a failed start included.
    VORTA_SetDownloadProgressCallback(nPDLLHandle, nullptr, nullptr);
    VORTA_SetDownloadFinishedCallback(nPDLLHandle, nullptr, nullptr);
    VORTA_SetDownloadNetErrorCallback(nPDLLHandle, nullptr, nullptr);
    if (r != 0) {
        res.strFigure = DemoFormat("VORTA_DownloadRecordByTimeEx = %d", r);
        return res;
    }
    struct stat sb {};
    const long long size = stat(strPath.c_str(), &sb) == 0 ? static_cast<long long>(sb.st_size) : -1;
    // Probed after a timeout or net error too, so the figure shows what reached the file. A pass
    // needs at least (8 - 2) * 25 = 150 frames.
    const DemoProbeResult probe = ProbeVideo(strPath);
    // 25 pictures a second: the file holds the range's pictures, give or take a key picture interval.
    res.bOk = done && st.nFinished == 1 && st.nNetErrors == 0 && st.nPercent == 100 && probe.bOk &&
              probe.nFrames >= (kSeconds - 2) * 25;
    res.strFigure = DemoFormat("%s%d%% in %.1f s, %lld KB; ffprobe: %s, %d frames, %.1f s",
                               st.nNetErrors > 0 ? "net error, " : "", st.nPercent.load(), tookS, size / 1024,
                               probe.bOk ? probe.strCodec.c_str() : "unreadable", probe.nFrames, probe.dSeconds);
    std::printf("  %s\n", res.strFigure.c_str());
    return res;
}
