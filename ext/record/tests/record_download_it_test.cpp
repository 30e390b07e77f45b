// Downloads from the embedded platform: the files hold exactly the bytes the platform delivered,
// progress rises, the end comes 3 s after the end block on the timer clock, silence is reported
// once as a disconnect, partitions split at their limit, stops by seq and by file name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "record/DownloadInfo.h"
#include "stream/MediaDataPath.h"
#include "stream/Packaging.h"
#include "record/tests/RecordTestPlatform.h"
#include "stream/StreamLossMeter.h"
#include "ZStreamParser.h"

namespace {

struct Reports {
    std::mutex mtx;
    std::vector<int32_t> percents;
    int finished = 0;
    int netErrors = 0;
    std::vector<int32_t> disconnectModes;
    std::vector<std::string> order;  // "net", "progress100", "finished"

    static void OnProgress(int32_t, int32_t, int32_t nPercent, void* pUser)
    {
        auto* self = static_cast<Reports*>(pUser);
        std::lock_guard<std::mutex> lock(self->mtx);
        self->percents.push_back(nPercent);
        if (nPercent == 100) self->order.push_back("progress100");
    }
    static void OnFinished(int32_t, int32_t, void* pUser)
    {
        auto* self = static_cast<Reports*>(pUser);
        std::lock_guard<std::mutex> lock(self->mtx);
        ++self->finished;
        self->order.push_back("finished");
    }
    static void OnNetError(int32_t, int32_t, void* pUser)
    {
        auto* self = static_cast<Reports*>(pUser);
        std::lock_guard<std::mutex> lock(self->mtx);
        ++self->netErrors;
        self->order.push_back("net");
    }
    static void OnDisconnect(int32_t, int32_t, const char*, uint32_t, int32_t nPlayMode, void* pUser)
    {
        auto* self = static_cast<Reports*>(pUser);
        std::lock_guard<std::mutex> lock(self->mtx);
        self->disconnectModes.push_back(nPlayMode);
    }
};

class DownloadIT : public RecordPlatformTest {
protected:
    void SetUp() override
    {
        RecordPlatformTest::SetUp();
        VORTA_SetDownloadProgressCallback(s_h, &Reports::OnProgress, &m_rep);
        VORTA_SetDownloadFinishedCallback(s_h, &Reports::OnFinished, &m_rep);
        VORTA_SetDownloadNetErrorCallback(s_h, &Reports::OnNetError, &m_rep);
        VORTA_SetMediaDataDisconnectCallback(&Reports::OnDisconnect, &m_rep);
    }
    void TearDown() override
    {
        RecordPlatformTest::TearDown();
        VORTA_SetDownloadProgressCallback(s_h, nullptr, nullptr);
        VORTA_SetDownloadFinishedCallback(s_h, nullptr, nullptr);
        VORTA_SetDownloadNetErrorCallback(s_h, nullptr, nullptr);
    }
    // After the end block: nothing until 3 s have passed on the timer clock, then progress 100,
    // finished, and the download is gone.
    void ExpectEndAfterThreeSeconds(int32_t seq)
    {
        ASSERT_TRUE(WaitStreamEnded(s_h, seq));
        Advance(2999);
        {
            std::lock_guard<std::mutex> lock(m_rep.mtx);
            EXPECT_EQ(m_rep.finished, 0);
        }
        EXPECT_TRUE(DownloadExists(seq));
        Advance(1);
        std::lock_guard<std::mutex> lock(m_rep.mtx);
        EXPECT_EQ(m_rep.finished, 1);
        EXPECT_EQ(m_rep.netErrors, 0);
        ASSERT_FALSE(m_rep.percents.empty());
        EXPECT_EQ(m_rep.percents.back(), 100);
        // Each value is reported once, when it grows; 100 only by the end, just before finished.
        EXPECT_EQ(std::adjacent_find(m_rep.percents.begin(), m_rep.percents.end(), std::greater_equal<int32_t>()),
                  m_rep.percents.end());
        EXPECT_EQ(std::count(m_rep.percents.begin(), m_rep.percents.end(), 100), 1);
        ASSERT_GE(m_rep.order.size(), 2u);
        EXPECT_EQ(m_rep.order.back(), "finished");
        EXPECT_EQ(m_rep.order[m_rep.order.size() - 2], "progress100");
        EXPECT_GT(m_rep.percents.size(), 2u) << "progress moves while the data arrive";
        EXPECT_FALSE(DownloadExists(seq));
    }

    Reports m_rep;
};

TEST_F(DownloadIT, ByFileWritesExactlyTheDeliveredBytesAndEndsThreeSecondsAfterTheEndBlock)
{
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-vovu", 1);
    ASSERT_GT(entry.nSizeKB, 0u);
    const std::string path = m_dir.File("byfile.vovu");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec-vovu", &entry, path.c_str()), 0);
    ExpectEndAfterThreeSeconds(seq);
    const std::vector<uint8_t> delivered = DeliveredBytes(s_h, seq);
    EXPECT_EQ(delivered.size(), static_cast<size_t>(entry.nSizeKB) * 1024);
    EXPECT_TRUE(ReadFileBytes(path) == delivered) << "the file differs from what the platform sent";
}

TEST_F(DownloadIT, ByTimeWritesExactlyTheDeliveredBytesOfEveryFileInTheRange)
{
    const std::string path = m_dir.File("bytime.vovu");
    int32_t seq = 0;
    // The last 10 s of record 1 and the whole record 2.
    ASSERT_EQ(VORTA_DownloadRecordByTime(s_h, &seq, "rec-vovu", 0, kRecBegin + 20, kRecBegin + 200, path.c_str(), 5000),
              0);
    ExpectEndAfterThreeSeconds(seq);
    const std::vector<uint8_t> delivered = DeliveredBytes(s_h, seq);
    ASSERT_GT(delivered.size(), 0u);
    EXPECT_TRUE(ReadFileBytes(path) == delivered);
}

// The frames a stream holds (length and FNV-1a hash of the parser's frame data of every video and
// audio frame), in order.
std::vector<std::pair<size_t, uint64_t>> FramesOf(const std::vector<uint8_t>& bytes)
{
    std::vector<std::pair<size_t, uint64_t>> out;
    const int h = ZSP_CreateParser(0x100000);
    ZSP_InputData(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ZSP_Flush(h);
    ZSP_FRAME f;
    while (ZSP_GetFrame(h, &f) == 0) {
        if ((f.nFrameType != ZSP_FRAME_VIDEO && f.nFrameType != ZSP_FRAME_AUDIO) || f.pFrameData == nullptr) continue;
        uint64_t hash = 14695981039346656037ull;
        for (uint32_t i = 0; i < f.nFrameLen; ++i) hash = (hash ^ f.pFrameData[i]) * 1099511628211ull;
        out.emplace_back(f.nFrameLen, hash);
    }
    ZSP_DestroyParser(h);
    return out;
}

// Program and transport streams: the file is the stream byte for byte, the filler that ends a
// record file (a padding packet, null packets) included: it goes with the last frame, which the
// parser holds until the end block comes.
TEST_F(DownloadIT, ProgramAndTransportStreamDownloadsAreTheStreamByteForByte)
{
    for (const char* cam : {"rec-ps", "rec-ts"}) {
        SCOPED_TRACE(cam);
        const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, cam, 1);
        const std::string path = m_dir.File(std::string(cam) + ".bin");
        int32_t seq = 0;
        ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, cam, &entry, path.c_str()), 0);
        ASSERT_TRUE(WaitStreamEnded(s_h, seq));
        EXPECT_EQ(VORTA_StopDownloadRecord(s_h, seq), 0);
        const std::vector<uint8_t> delivered = DeliveredBytes(s_h, seq);
        ASSERT_GT(delivered.size(), 0u);
        EXPECT_TRUE(ReadFileBytes(path) == delivered);
    }
}

TEST_F(DownloadIT, ByTimeOverARangeWithoutRecordsStartsNothing)
{
    VSIM_ClearJournal();
    int32_t seq = -77;
    EXPECT_EQ(VORTA_DownloadRecordByTime(s_h, &seq, "rec-vovu", 0, kRecBegin + 40, kRecBegin + 90,
                                         m_dir.File("none").c_str(), 5000),
              0);
    EXPECT_EQ(seq, -77);
    int32_t n = 0;
    VSIM_GetJournal(nullptr, 0, &n);
    std::string journal(static_cast<size_t>(n), '\0');
    VSIM_GetJournal(journal.data(), n, &n);
    EXPECT_EQ(journal.find("GetRecordStreamByTime"), std::string::npos);
    EXPECT_NE(journal.find("QueryRecord"), std::string::npos);
}

TEST_F(DownloadIT, PartitionsAreNumberedFromOneAndExceedTheLimitByAtMostOneBlock)
{
    VSIM_SetBlockSize(4096, 16384);
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-vovu", 1);
    const uint32_t total = entry.nSizeKB * 1024;
    const uint32_t limit = total / 2 + 100000;  // two files
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec-vovu", &entry, m_dir.File("unused").c_str()), 0);
    ASSERT_EQ(VORTA_SetDownloadPartition(s_h, seq, m_dir.File("part").c_str(), ".vovu", limit), 0);
    ASSERT_TRUE(WaitStreamEnded(s_h, seq));
    uint32_t nFiles = 0;
    EXPECT_EQ(VORTA_StopDownloadRecordAndGetFileNum(s_h, seq, &nFiles), 0);
    EXPECT_EQ(nFiles, 2u);
    VSIM_SetBlockSize(8192, 65536);
    const std::vector<uint8_t> first = ReadFileBytes(m_dir.File("part_(1).vovu"));
    const std::vector<uint8_t> second = ReadFileBytes(m_dir.File("part_(2).vovu"));
    // The block that crosses the limit is written whole; it may also complete a frame begun before it.
    size_t largestFrame = 0;
    for (const auto& f : FramesOf(DeliveredBytes(s_h, seq))) largestFrame = std::max(largestFrame, f.first + 64);
    EXPECT_GE(first.size(), limit);
    EXPECT_LE(first.size(), limit + 16384u + largestFrame);
    EXPECT_TRUE(ReadFileBytes(m_dir.File("part_(3).vovu")).empty());
    EXPECT_TRUE(ReadFileBytes(m_dir.File("unused")).empty());
    std::vector<uint8_t> joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_TRUE(joined == DeliveredBytes(s_h, seq)) << "the partitions together are the stream";
}

// A later partition whose name would be 260 bytes or more is not opened under a cut name: its data
// are lost and reported before the finish, the partitions before it hold the stream's start.
TEST_F(DownloadIT, APartitionWhoseNameGrowsTooLongIsNotOpenedAndItsDataAreReported)
{
    VSIM_SetBlockSize(4096, 8192);
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-vovu", 2);
    const uint32_t limit = entry.nSizeKB * 1024 / 16;  // more than nine partitions
    // "_(9)" makes the name 259 bytes, "_(10)" 260.
    const std::string base = m_dir.File(std::string(255 - m_dir.File("").size(), 'p'));
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec-vovu", &entry, m_dir.File("unused").c_str()), 0);
    ASSERT_EQ(VORTA_SetDownloadPartition(s_h, seq, base.c_str(), "", limit), 0);
    ASSERT_TRUE(WaitStreamEnded(s_h, seq));
    Advance(3000);
    VSIM_SetBlockSize(8192, 65536);
    {
        std::lock_guard<std::mutex> lock(m_rep.mtx);
        ASSERT_GE(m_rep.order.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(m_rep.order.end() - 3, m_rep.order.end()),
                  (std::vector<std::string>{"net", "progress100", "finished"}));
    }
    std::vector<uint8_t> joined;
    for (int n = 1; n <= 9; ++n) {
        const std::vector<uint8_t> part = ReadFileBytes(base + "_(" + std::to_string(n) + ")");
        EXPECT_GE(part.size(), limit) << "partition " << n;
        joined.insert(joined.end(), part.begin(), part.end());
    }
    const std::vector<uint8_t> sent = DeliveredBytes(s_h, seq);
    ASSERT_LT(joined.size(), sent.size());
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), sent.begin()));
    FILE* cut = std::fopen((base + "_(10").c_str(), "rb");
    EXPECT_EQ(cut, nullptr) << "no file under the cut name";
    if (cut != nullptr) std::fclose(cut);
}

// The end block and silence are told apart by the download's phase, whatever disconnect interval
// is set: one equal to the 3 s end wait, or one changed while the stream stalls.
TEST_F(DownloadIT, TheEndBlockFinishesWithADisconnectIntervalOfThreeSeconds)
{
    VORTA_SetMediaDataDisconnectTimer(3000);
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-vovu", 2);
    ASSERT_GT(entry.nSizeKB, 0u);
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec-vovu", &entry, m_dir.File("end3000").c_str()), 0);
    ExpectEndAfterThreeSeconds(seq);
}

TEST_F(DownloadIT, ADownloadStalledWhileTheDisconnectIntervalChangesIsBrokenOff)
{
    VORTA_SetMediaDataDisconnectTimer(5000);
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-vovu", 2);
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec-vovu", &entry, m_dir.File("stall6000").c_str()), 0);
    ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
    ASSERT_EQ(VSIM_WaitStreamIdle(s_h, seq, 5000), 0);
    VORTA_SetMediaDataDisconnectTimer(6000);
    Advance(5000);
    std::lock_guard<std::mutex> lock(m_rep.mtx);
    EXPECT_EQ(m_rep.netErrors, 1);
    EXPECT_EQ(m_rep.finished, 0) << "a stalled download is no finished one";
    EXPECT_EQ(std::count(m_rep.percents.begin(), m_rep.percents.end(), 100), 0);
    EXPECT_FALSE(DownloadExists(seq));
}

TEST_F(DownloadIT, ASilentDownloadReportsNetErrorAndDisconnectOnceThenStops)
{
    VORTA_SetMediaDataDisconnectTimer(5000);
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-vovu", 1);
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec-vovu", &entry, m_dir.File("stall").c_str()), 0);
    ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
    ASSERT_EQ(VSIM_WaitStreamIdle(s_h, seq, 5000), 0);
    Advance(4999);
    EXPECT_TRUE(DownloadExists(seq));
    Advance(1);
    Advance(10000);
    std::lock_guard<std::mutex> lock(m_rep.mtx);
    EXPECT_EQ(m_rep.netErrors, 1);
    EXPECT_EQ(m_rep.disconnectModes, std::vector<int32_t>{7});
    EXPECT_EQ(m_rep.finished, 0);
    EXPECT_FALSE(DownloadExists(seq));
    VSIM_STREAM_STATS st{};
    ASSERT_EQ(VSIM_GetStreamStats(s_h, seq, &st), 0);
    EXPECT_EQ(st.nState, 5) << "the core stream is closed";
}

TEST_F(DownloadIT, APausedDownloadIsNotSupervisedUntilItIsResumed)
{
    VORTA_SetMediaDataDisconnectTimer(5000);
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-vovu", 1);
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec-vovu", &entry, m_dir.File("paused").c_str()), 0);
    ASSERT_EQ(VORTA_PauseDownloadRecord(s_h, seq, 1000), 0);
    ASSERT_EQ(VSIM_WaitStreamIdle(s_h, seq, 5000), 0);
    Advance(60000);
    EXPECT_TRUE(DownloadExists(seq));
    ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
    ASSERT_EQ(VORTA_ResumeDownloadRecord(s_h, seq, 1000), 0);
    Advance(5000);
    std::lock_guard<std::mutex> lock(m_rep.mtx);
    EXPECT_EQ(m_rep.netErrors, 1);
    EXPECT_EQ(m_rep.disconnectModes, std::vector<int32_t>{7});
    EXPECT_FALSE(DownloadExists(seq));
}

// Paused after its end block came, a download still has its end to come: 3 s after the resume (not
// the disconnect interval), as a finish and not as a net error.
TEST_F(DownloadIT, ADownloadPausedAfterItsEndBlockFinishesThreeSecondsAfterTheResume)
{
    VORTA_SetMediaDataDisconnectTimer(5000);
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-vovu", 1);
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec-vovu", &entry, m_dir.File("paused-end").c_str()), 0);
    ASSERT_TRUE(WaitStreamEnded(s_h, seq));
    ASSERT_EQ(VORTA_PauseDownloadRecord(s_h, seq, 1000), 0);
    Advance(60000);
    EXPECT_TRUE(DownloadExists(seq));
    ASSERT_EQ(VORTA_ResumeDownloadRecord(s_h, seq, 1000), 0);
    ExpectEndAfterThreeSeconds(seq);
}

// A cascaded camera's download has no end block: 3 s of silence end it, and what its parser holds
// then is checked as at an end block (here: 100 bytes that are no frame, reported as lost).
TEST_F(DownloadIT, ACascadedCameraFallingSilentForThreeSecondsHasFinished)
{
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec@cascade", 1);
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec@cascade", &entry, m_dir.File("cascade").c_str()), 0);
    ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
    // Some data, then silence (an injected block comes through the stall).
    const std::vector<uint8_t> some(100, 0);
    ASSERT_EQ(VSIM_InjectBlock(s_h, seq, some.data(), static_cast<int32_t>(some.size())), 0);
    ASSERT_EQ(VSIM_WaitStreamIdle(s_h, seq, 5000), 0);
    Advance(2999);
    EXPECT_TRUE(DownloadExists(seq));
    Advance(1);
    std::lock_guard<std::mutex> lock(m_rep.mtx);
    EXPECT_EQ(m_rep.finished, 1);
    EXPECT_EQ(m_rep.netErrors, 1);
    EXPECT_EQ(m_rep.order, (std::vector<std::string>{"net", "progress100", "finished"}));
    EXPECT_TRUE(m_rep.disconnectModes.empty());
    EXPECT_FALSE(DownloadExists(seq));
}

TEST_F(DownloadIT, AFileThatCannotBeOpenedIsReportedBeforeTheFinish)
{
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec@cascade", 1);
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec@cascade", &entry, m_dir.File("no/such/dir/x").c_str()), 0);
    ASSERT_TRUE(WaitStreamEnded(s_h, seq));
    Advance(3000);
    std::lock_guard<std::mutex> lock(m_rep.mtx);
    // Progress may have reached 100 with the data already; the end reports the loss first.
    ASSERT_GE(m_rep.order.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(m_rep.order.end() - 3, m_rep.order.end()),
              (std::vector<std::string>{"net", "progress100", "finished"}));
    EXPECT_EQ(m_rep.netErrors, 1);
}

// A full disk that shows only when the file's last buffered bytes are written at the end (a small
// frame, then the end of a cascaded camera's download) is reported before the finish as well.
TEST_F(DownloadIT, AWriteRefusedOnlyAtTheEndIsReportedBeforeTheFinish)
{
    // One small frame of the camera's stream, as the platform sends it.
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec@cascade", 1);
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec@cascade", &entry, m_dir.File("whole").c_str()), 0);
    ASSERT_TRUE(WaitStreamEnded(s_h, seq));
    EXPECT_EQ(VORTA_StopDownloadRecord(s_h, seq), 0);
    const std::vector<uint8_t> stream = DeliveredBytes(s_h, seq);
    std::vector<uint8_t> frame;
    const int h = ZSP_CreateParser(0x100000);
    ZSP_InputData(h, stream.data(), static_cast<uint32_t>(stream.size()));
    ZSP_FRAME f;
    while (frame.empty() && ZSP_GetFrame(h, &f) == 0) {
        if (f.nFrameType == ZSP_FRAME_VIDEO && f.nStreamLen > 100 && f.nStreamLen < 2048)
            frame.assign(f.pStreamData, f.pStreamData + f.nStreamLen);
    }
    ZSP_DestroyParser(h);
    ASSERT_FALSE(frame.empty());

    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec@cascade", &entry, "/dev/full"), 0);
    ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
    // The frame alone, then silence (an injected block comes through the stall).
    ASSERT_EQ(VSIM_InjectBlock(s_h, seq, frame.data(), static_cast<int32_t>(frame.size())), 0);
    ASSERT_EQ(VSIM_WaitStreamIdle(s_h, seq, 5000), 0);
    Advance(3000);
    std::lock_guard<std::mutex> lock(m_rep.mtx);
    ASSERT_GE(m_rep.order.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(m_rep.order.end() - 3, m_rep.order.end()),
              (std::vector<std::string>{"net", "progress100", "finished"}));
}

TEST_F(DownloadIT, StopsByFileNameIgnoreLetterCaseAndByPauseResumeKeepTheStream)
{
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-vovu", 1);
    const std::string path = m_dir.File("Evidence.VOVU");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec-vovu", &entry, path.c_str()), 0);
    EXPECT_EQ(VORTA_PauseDownloadRecordByFileName(s_h, m_dir.File("evidence.vovu").c_str(), 1000), 0);
    EXPECT_EQ(VORTA_ResumeDownloadRecord(s_h, seq, 1000), 0);
    char name[8];
    EXPECT_EQ(VORTA_GetFileNameFormDownloadInfoBySeq(s_h, seq, name, sizeof name), 0);
    EXPECT_EQ(std::string(name), path.substr(0, 7)) << "cut to the buffer and terminated";
    EXPECT_EQ(VORTA_StopDownloadRecordByFileName(s_h, m_dir.File("other.vovu").c_str()), VORTA_EXT_E_NULL_ARG);
    EXPECT_TRUE(DownloadExists(seq));
    // Two downloads whose names differ only in letter case: the last in key order goes first.
    int32_t seq2 = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq2, "rec-vovu", &entry, m_dir.File("EVIDENCE.vovu").c_str()), 0);
    ASSERT_GT(seq2, seq);
    EXPECT_EQ(VORTA_StopDownloadRecordByFileName(s_h, m_dir.File("evidence.VOVU").c_str()), 0);
    EXPECT_FALSE(DownloadExists(seq2));
    EXPECT_TRUE(DownloadExists(seq));
    EXPECT_EQ(VORTA_StopDownloadRecordByFileName(s_h, m_dir.File("EVIDENCE.vovu").c_str()), 0);
    EXPECT_FALSE(DownloadExists(seq));
    VSIM_STREAM_STATS st{};
    ASSERT_EQ(VSIM_GetStreamStats(s_h, seq, &st), 0);
    EXPECT_EQ(st.nState, 5);
    // A stop of a download that is gone still closes (nothing) in the core and returns its result.
    EXPECT_EQ(VORTA_StopDownloadRecord(s_h, seq), VORTA_ERR_INVALID_SEQ);
}

TEST_F(DownloadIT, TheDataCallbackSeesTheHeaderOnceThenExactlyTheFileBytes)
{
    struct Data {
        std::mutex mtx;
        int headers = 0;
        std::vector<uint8_t> bytes;
        static void On(int32_t, int32_t, int32_t nKind, const uint8_t* p, uint32_t n, const char* szVendor, void* u)
        {
            auto* self = static_cast<Data*>(u);
            std::lock_guard<std::mutex> lock(self->mtx);
            EXPECT_STREQ(szVendor, "zentro");
            if (nKind == 0) {
                ++self->headers;
            } else {
                self->bytes.insert(self->bytes.end(), p, p + n);
            }
        }
    } data;
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec@cascade", 1);
    const std::string path = m_dir.File("data.vovu");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec@cascade", &entry, path.c_str()), 0);
    VORTA_SetVORTADownloadDataCallbackBySeq(s_h, seq, &Data::On, &data);
    ASSERT_TRUE(WaitStreamEnded(s_h, seq));
    EXPECT_EQ(VORTA_SynchroStopDownloadRecord(s_h, seq, 1000), 0);
    std::lock_guard<std::mutex> lock(data.mtx);
    EXPECT_EQ(data.headers, 1);
    EXPECT_TRUE(data.bytes == ReadFileBytes(path));
}

TEST_F(DownloadIT, AHikvisionStreamGetsItsFortyByteHeaderOnceAndThePacksAfterIt)
{
    struct Data {
        std::mutex mtx;
        std::vector<std::vector<uint8_t>> headers;
        uint64_t bytes = 0;
        std::string vendor;
        static void On(int32_t, int32_t, int32_t nKind, const uint8_t* p, uint32_t n, const char* szVendor, void* u)
        {
            auto* self = static_cast<Data*>(u);
            std::lock_guard<std::mutex> lock(self->mtx);
            self->vendor = szVendor;
            if (nKind == 0) {
                self->headers.emplace_back(p, p + n);
            } else {
                self->bytes += n;
            }
        }
    } data;
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-ps", 1);
    const std::string path = m_dir.File("hik.ps");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec-ps", &entry, path.c_str()), 0);
    VORTA_SetVORTADownloadDataCallbackBySeq(s_h, seq, &Data::On, &data);
    ASSERT_TRUE(WaitStreamEnded(s_h, seq));
    EXPECT_EQ(VORTA_StopDownloadRecord(s_h, seq), 0);
    std::lock_guard<std::mutex> lock(data.mtx);
    ASSERT_EQ(data.headers.size(), 1u);
    ASSERT_EQ(data.headers[0].size(), 40u);
    EXPECT_EQ(std::string(data.headers[0].begin(), data.headers[0].begin() + 4), "IMKH");
    EXPECT_EQ(data.vendor, "hikvision");
    const std::vector<uint8_t> file = ReadFileBytes(path);
    EXPECT_EQ(data.bytes + 40, file.size()) << "the header once, then every frame's packs";
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "IMKH");
}

// A 40-byte vendor header that a hikvision camera puts into its stream is left out of the file on
// purpose: the download ends without a net error, and the file is what was sent without it.
TEST_F(DownloadIT, AHikvisionHeaderInsideTheStreamIsLeftOutWithoutALoss)
{
    struct Inject {
        int32_t h = 0;
        std::atomic<bool> done{false};
        uint8_t header[40];
        // After the first frame's data: the header comes before the stream's next block.
        static void On(int32_t h, int32_t seq, int32_t nKind, const uint8_t*, uint32_t, const char*, void* u)
        {
            auto* self = static_cast<Inject*>(u);
            if (nKind == 1 && !self->done.exchange(true)) VSIM_InjectBlock(h, seq, self->header, 40);
        }
    } inject;
    std::memcpy(inject.header, kHikHeaderTemplate, sizeof inject.header);
    std::memcpy(inject.header, "4HKH", 4);
    const VORTA_RECORD_FILE_ENTRY entry = RecordEntry(s_h, "rec-ps", 1);
    const std::string path = m_dir.File("hik-embedded.ps");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "rec-ps", &entry, path.c_str()), 0);
    ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
    VORTA_SetVORTADownloadDataCallbackBySeq(s_h, seq, &Inject::On, &inject);
    ASSERT_EQ(VSIM_StallStream(s_h, seq, 0), 0);
    ASSERT_TRUE(WaitStreamEnded(s_h, seq));
    Advance(3000);
    {
        std::lock_guard<std::mutex> lock(m_rep.mtx);
        EXPECT_EQ(m_rep.finished, 1);
        EXPECT_EQ(m_rep.netErrors, 0) << "a header left out on purpose is no loss";
    }
    ASSERT_TRUE(inject.done);
    std::vector<uint8_t> want = DeliveredBytes(s_h, seq);
    const auto at = std::search(want.begin() + 40, want.end(), inject.header, inject.header + 40);
    ASSERT_NE(at, want.end());
    want.erase(at, at + 40);
    EXPECT_TRUE(ReadFileBytes(path) == want);
}

TEST(DownloadSizeEstimate, EachFileCountsWithTheShareOfItsTimeInTheRange)
{
    auto entry = [](uint64_t b, uint64_t e, uint32_t kb) {
        VORTA_RECORD_FILE_ENTRY f{};
        f.nBeginTime = b;
        f.nEndTime = e;
        f.nSizeKB = kb;
        return f;
    };
    struct Case {
        uint64_t start, end, want;
    };
    const VORTA_RECORD_FILE_ENTRY file = entry(1000, 1100, 2000);
    const Case cases[] = {
        {900, 1200, 2000},   // covers the file
        {900, 1050, 1000},   // its first half
        {1050, 1200, 1000},  // its second half
        {1025, 1075, 1000},  // half in the middle
        {1100, 1200, 0},     // after it
        {800, 1000, 0},      // before it
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordSizeInRangeKB(&file, 1, c.start, c.end), c.want) << c.start << ".." << c.end;
    }
    const VORTA_RECORD_FILE_ENTRY two[] = {entry(1000, 1100, 2000), entry(1100, 1200, 100)};
    EXPECT_EQ(RecordSizeInRangeKB(two, 2, 1050, 1150), 1000u + 50u);
}

// The loss meter of a download or record file, block by block: what a block loses is counted once,
// in the block that lost it.
TEST(StreamLossMeter, CountsEachLostByteOnceInTheBlockThatLostIt)
{
    using EEnd = CStreamLossMeter::EEnd;
    auto record = [](uint32_t n) {
        static const uint8_t bytes[4096] = {};
        ZSP_FRAME f{};
        f.pStreamData = bytes;
        f.nStreamLen = n;
        return f;
    };
    constexpr int kNoParser = 0;  // answers no "bytes_skipped": the stream's end finds the rest
    {
        SCOPED_TRACE("records not written and bytes the file refused");
        CStreamLossMeter m;
        m.OnInput(1000);
        m.OnRecord(record(600), true);
        m.OnRecord(record(300), false);
        EXPECT_EQ(m.EndBlock(kNoParser, EEnd::kBlock, 40), 340u);
        m.OnInput(100);
        m.OnRecord(record(100), true);
        EXPECT_EQ(m.EndBlock(kNoParser, EEnd::kBlock, 0), 0u) << "a clean block loses nothing";
        EXPECT_EQ(m.LostBytes(), 340u);
        EXPECT_EQ(m.LostBlocks(), 1u);
    }
    {
        SCOPED_TRACE("input in no record at the stream's end");
        CStreamLossMeter m;
        m.OnInput(1000);
        m.OnRecord(record(600), true);
        EXPECT_EQ(m.EndBlock(kNoParser, EEnd::kBlock, 0), 0u) << "the rest may still come in a record";
        EXPECT_EQ(m.EndBlock(kNoParser, EEnd::kStreamEnd, 0), 400u);
        EXPECT_EQ(m.EndBlock(kNoParser, EEnd::kStreamEnd, 0), 0u) << "counted once";
        EXPECT_EQ(m.LostBytes(), 400u);
    }
    {
        SCOPED_TRACE("a stop cuts the stream short: the unparsed rest is no loss");
        CStreamLossMeter m;
        m.OnInput(1000);
        m.OnRecord(record(600), true);
        EXPECT_EQ(m.EndBlock(kNoParser, EEnd::kStop, 0), 0u);
    }
    {
        SCOPED_TRACE("bytes the parser skipped, in the block that skipped them");
        const int h = ZSP_CreateParserEx(1 << 20, ZSP_STREAM_VOVU);
        ASSERT_GT(h, 0);
        const std::vector<uint8_t> junk(5000, 0x5A);
        CStreamLossMeter m;
        ZSP_InputData(h, junk.data(), static_cast<uint32_t>(junk.size()));
        m.OnInput(static_cast<uint32_t>(junk.size()));
        int64_t skipped = 0;
        ASSERT_EQ(ZSP_GetParam(h, "bytes_skipped", &skipped), ZSP_OK);
        ASSERT_GT(skipped, 4000);
        EXPECT_EQ(m.EndBlock(h, EEnd::kBlock, 0), static_cast<uint64_t>(skipped));
        EXPECT_EQ(m.EndBlock(h, EEnd::kBlock, 0), 0u) << "counted once";
        ZSP_Flush(h);
        EXPECT_EQ(m.EndBlock(h, EEnd::kStreamEnd, 0), junk.size() - static_cast<uint64_t>(skipped));
        EXPECT_EQ(m.LostBytes(), junk.size());
        EXPECT_EQ(m.LostBlocks(), 2u);
        ZSP_DestroyParser(h);
    }
}

}  // namespace
