// Downloads, record-by-camera streams and converter recordings started and stopped from several
// threads while blocks arrive and the end and silence timers fire; afterwards nothing is left:
// no download, no camera record, no open file, no port.
#include <gtest/gtest.h>
#include <dirent.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "record/tests/RecordTestPlatform.h"
#include "record/RecordService.h"
#include "VortaConverter.h"

namespace {

// Good only for comparing two counts: each takes in the entries "." and ".." and the descriptor
// opendir itself holds, the same surplus every time.
int OpenFiles()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

class RecordStress : public RecordPlatformTest {};

TEST_F(RecordStress, StartsAndStopsRaceBlocksAndTimers)
{
    VSIM_SetBlockSize(2048, 16384);
    const char* cams[] = {"rec-vovu", "rec@cascade", "rec-ts", "rec-h265"};
    std::vector<VORTA_RECORD_FILE_ENTRY> entries;
    // entries[i] belongs to cams[i]; the workers index both with the same c.
    for (const char* c : cams) entries.push_back(RecordEntry(s_h, c, 1));
    std::atomic<int> finished{0};
    // The counters are locals handed over as user pointers, so both callbacks are taken back below
    // before the locals go.
    VORTA_SetDownloadFinishedCallback(
        s_h, [](int32_t, int32_t, void* u) { static_cast<std::atomic<int>*>(u)->fetch_add(1); }, &finished);
    std::atomic<int> netErrors{0};
    VORTA_SetDownloadNetErrorCallback(
        s_h, [](int32_t, int32_t, void* u) { static_cast<std::atomic<int>*>(u)->fetch_add(1); }, &netErrors);
    // A progress callback that stops its own download now and then: a stop from inside a callback.
    VORTA_SetDownloadProgressCallback(
        s_h,
        [](int32_t h, int32_t seq, int32_t nPercent, void*) {
            // At 51 percent download 10 is stopped while download 11 runs on. A stop that waited
            // for the running callback to return would hang here.
            if (nPercent > 50 && seq % 5 == 0) VORTA_StopDownloadRecord(h, seq);
        },
        nullptr);
    const int filesBefore = OpenFiles();
    std::atomic<bool> bRun{true};
    std::thread timers([&] {
        while (bRun) {
            Advance(700);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            // Fixed seeds (1, 7920, 15839, 23758) repeat each thread's choices from run to run,
            // while the interleaving still varies.
            std::mt19937 rnd(static_cast<uint32_t>(t) * 7919u + 1u);
            for (int i = 0; i < 25; ++i) {
                const size_t c = rnd() % entries.size();
                char name[32];
                // Thread and turn make the name unique, such as s2_17, so a stop by file name
                // cannot hit another worker's recording.
                std::snprintf(name, sizeof name, "s%d_%d", t, i);
                const std::string path = m_dir.File(name);
                int32_t seq = 0;
                int r;
                switch (rnd() % 4) {
                    case 0: r = VORTA_DownloadRecordByFile(s_h, &seq, cams[c], &entries[c], path.c_str()); break;
                    case 1:
                        // Index 3 is rec-h265, the one camera converted to MP4 here; reordering
                        // cams would move that format to another stream.
                        r = VORTA_DownloadRecordByFileEx(s_h, &seq, cams[c], &entries[c], path.c_str(),
                                                         c == 3 ? VCONV_FORMAT_MP4 : VCONV_FORMAT_FLV);
                        break;
                    case 2:
                        r = VORTA_DownloadRecordByTime(s_h, &seq, cams[c], 0, kRecBegin, kRecBegin + 3, path.c_str(),
                                                       1000);
                        break;
                    default: r = VORTA_StartRecordByCameraId(s_h, cams[c], path.c_str(), &seq); break;
                }
                // Inside the lambda a failure returns from this worker alone; the joins below
                // still run.
                ASSERT_EQ(r, 0);
                if (rnd() % 2) VORTA_SetDownloadPartition(s_h, seq, path.c_str(), ".p", 20000);
                std::this_thread::sleep_for(std::chrono::microseconds(rnd() % 4000));
                switch (rnd() % 4) {
                    case 0: VORTA_StopDownloadRecord(s_h, seq); break;
                    case 1: VORTA_SynchroStopDownloadRecordByFileName(s_h, path.c_str(), 500); break;
                    case 2: VORTA_PauseDownloadRecord(s_h, seq, 500); break;  // left to the timers
                    default: break;
                }
                VORTA_StopRecordCameraIdBySeq(s_h, seq, 0);
            }
        });
    }
    for (auto& w : workers) w.join();
    // Downloads left running end on their timers: time for their data and three seconds.
    for (int i = 0; i < 100 && finished.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Cleared only after the wait, because downloads left to their timers need the clock to keep
    // moving.
    bRun = false;
    timers.join();
    // The wait ends with the first finished download, or after about two seconds, so others may
    // still be running; they have to be gone before the checks below.
    VORTA_UnitExt();
    VORTA_InitExt();
    VORTA_SetDownloadProgressCallback(s_h, nullptr, nullptr);
    VORTA_SetDownloadFinishedCallback(s_h, nullptr, nullptr);
    VORTA_SetDownloadNetErrorCallback(s_h, nullptr, nullptr);
    VSIM_SetBlockSize(8192, 65536);
    {
        EXPECT_TRUE(RecordService().DownloadsForTest().empty());
    }
    {
        EXPECT_TRUE(RecordService().CameraRecordsForTest().empty());
    }
    EXPECT_EQ(OpenFiles(), filesBefore) << "every download and recording file is closed";
    // Without this the test could pass with every download stopped early and the timed end never
    // reached.
    EXPECT_GT(finished.load(), 0) << "some downloads ran to their end (" << netErrors.load() << " net errors)";
}

}  // namespace
