// Delivery of live, record and voice streams: pacing on the manual clock, flow control, the end
// block, download sizes, the packagings' structure, and the stream faults of the control API.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>

extern "C" {
#include <libavutil/crc.h>
}

#include "SimTestUtil.h"

using namespace simtest;

namespace {

// Drives the simulated platform through the public stream calls and checks what reaches the
// callbacks, down to single bytes. Tests of live pacing freeze the clock, advance it by a known
// amount, wait until the stream is idle and then count frames, so the results do not depend on the
// machine's speed. Record tests compare against a full download or hold the stream after its first
// block to change it in mid-flight. A collector is declared before the closer of its stream, so
// that it outlives the last callback. This constant hides the equal one in simtest.
constexpr int64_t kT0 = 1750000000000;  // ms since 1970

// Pauses itself from inside its callback after the first block, like the receiver's flow control.
struct PausingCollector : Collector {
    // Touched by the callback alone. It is never reset, so the stream pauses once and runs through
    // after a resume.
    bool paused = false;
    // Hides the base callback, so a test must pass this one and a pointer to a PausingCollector.
    // The base version has returned and released the mutex before the pause call is made, so the
    // SDK is not entered with the lock held.
    static int32_t Callback(int32_t h, int32_t s, int32_t t, void* n, int32_t v, const uint8_t* d, int32_t l, void* u)
    {
        auto* c = static_cast<PausingCollector*>(u);
        Collector::Callback(h, s, t, n, v, d, l, u);
        if (!c->paused) {
            c->paused = true;
            // Uses the handle and sequence handed to the callback, so the collector needs no copy
            // of them.
            EXPECT_EQ(VORTA_OK, VORTA_PauseRecordStreamBySeq(h, s, 10000));
        }
        return 0;
    }
};

// Adds opening a record that halts after one block, plus a download helper for comparing whole
// files.
class StreamDeliveryTest : public SimTest {
protected:
    // Opens record file `index` of `camera` for c, which pauses the stream from its first callback,
    // and waits until the stream rests there.
    void OpenPaused(const char* camera, int32_t index, PausingCollector& c, int32_t& seq)
    {
        // The ASSERTs here return from this helper alone. Callers wrap it in
        // ASSERT_NO_FATAL_FAILURE, or the test would go on with a stream that never opened.
        VORTA_RECORDSTREAM_REQ req = RecordReq(camera, index, 0, 0);
        ASSERT_EQ(VORTA_OK, VORTA_GetRecordStreamByFile(m_handle, &seq, &req, &PausingCollector::Callback, &c, 1000));
        ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    }
    // Downloads a whole record file and returns its bytes; the size the index gives in sizeKB.
    std::vector<uint8_t> Download(const char* camera, int32_t index, uint32_t* sizeKB = nullptr)
    {
        // Takes the same steps as SimTest::DownloadRecord, so a change to one has to be made in
        // the other as well.
        VORTA_RECORD_QUERY q{};
        std::strcpy(q.szCameraId, camera);
        q.nStartTime = 1;
        q.nEndTime = 2000000000;
        int32_t count = 0;
        EXPECT_EQ(VORTA_OK, VORTA_QueryRecord(m_handle, &q, &count, 1000));
        std::vector<VORTA_RECORD_FILE> files(static_cast<size_t>(count));
        VORTA_RECORD_RESULT res{};
        std::strcpy(res.szCameraId, camera);
        res.nCapacity = count;
        res.pFiles = files.data();
        EXPECT_EQ(VORTA_OK, VORTA_GetRecordInfo(m_handle, &res));
        // sizeKB is left untouched if the index is not listed; callers start it at 0 to notice
        // that.
        for (const auto& f : files)
            if (f.nIndex == index && sizeKB) *sizeKB = f.nSizeKB;
        Collector c;
        VORTA_RECORDSTREAM_REQ req = RecordReq(camera, index, 0, 0);
        req.nFlag = 1;
        req.nMode = 2;
        PlayRecordFile(req, c);
        // PlayRecordFile has closed the stream by now, so these fields are read without the mutex.
        EXPECT_EQ(1, c.endBlocks);
        EXPECT_FALSE(c.afterEnd);
        EXPECT_EQ(VORTA_MEDIA_RECORD, c.mediaType);
        return c.Bytes();
    }
};

TEST_F(StreamDeliveryTest, LiveDeliversEachFrameWhenTheClockReachesIt)
{
    // Set before the stream opens, so that its first picture falls exactly on kT0.
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    Collector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRealStreamBySeq};
    VORTA_REALSTREAM_REQ req = LiveReq("vovu");
    ASSERT_EQ(VORTA_OK, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    // Splits everything received so far on each call, so the counts below are totals. Kind 0xFD is
    // a key picture and 0xFC another picture; frames of other kinds, such as sound, are left out.
    auto videoFrames = [&] {
        std::vector<VovuFrame> v;
        for (auto& f : SplitVovu(c.Bytes()))
            if (f.kind == 0xFD || f.kind == 0xFC) v.push_back(f);
        return v;
    };
    // Waiting for idle replaces sleeping: once the stream rests, whatever was due at the present
    // clock has been delivered.
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    // The picture at 0 ms is due at once, without moving the clock.
    EXPECT_EQ(1u, videoFrames().size());
    ASSERT_EQ(VORTA_OK, VSIM_AdvanceClock(1000));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    auto v = videoFrames();
    // At 25 pictures per second one is due each 40 ms, and both ends count: 1000 / 40 + 1 = 26.
    ASSERT_EQ(26u, v.size());  // frames at 0, 40, ..., 1000 ms
    for (size_t k = 0; k < v.size(); ++k) {
        EXPECT_EQ(k, v[k].seq);
        // The low 16 bits of kT0 are 56320, so picture 0 carries 56320 and picture 25 carries
        // 57320.
        EXPECT_EQ(static_cast<uint16_t>((kT0 + static_cast<int64_t>(k) * 40) & 0xFFFF), v[k].ts);
        // The profile has a group of 25 pictures, which makes 0 and 25 the key pictures here.
        EXPECT_EQ(k % 25 == 0 ? 0xFD : 0xFC, v[k].kind);
    }
    // The packed date is the local time of the frame.
    const time_t t = kT0 / 1000;
    struct tm tmv {};
    localtime_r(&t, &tmv);
    EXPECT_EQ(static_cast<uint32_t>(tmv.tm_sec), v[0].time & 0x3F);
    // tm_year counts from 1900: for kT0 it is 125, and 125 + 1900 - 2000 = 25.
    EXPECT_EQ(static_cast<uint32_t>(tmv.tm_year + 1900 - 2000), v[0].time >> 26);
    // The next picture is due at 1040 ms. At 1039 it must still be held back, and the one further
    // ms below releases it.
    ASSERT_EQ(VORTA_OK, VSIM_AdvanceClock(39));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    EXPECT_EQ(26u, videoFrames().size());
    ASSERT_EQ(VORTA_OK, VSIM_AdvanceClock(1));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    EXPECT_EQ(27u, videoFrames().size());
    {
        // The stream is still open, so the blocks are read under the lock. 65536 is the upper
        // block size set in SetUp.
        std::lock_guard<std::mutex> lock(c.mutex);
        EXPECT_EQ(VORTA_MEDIA_LIVE, c.mediaType);
        for (const auto& b : c.blocks) EXPECT_LE(b.size(), 65536u);
    }
    EXPECT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));
}

TEST_F(StreamDeliveryTest, OfflineStallAndInjectOnALiveStream)
{
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    Collector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRealStreamBySeq};
    VORTA_REALSTREAM_REQ req = LiveReq("vovu");
    ASSERT_EQ(VORTA_OK, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    auto bytes = [&] { return c.Bytes().size(); };
    // Size after the first picture, the mark against which silence and new data are measured.
    const size_t first = bytes();
    EXPECT_GT(first, 0u);

    ASSERT_EQ(VORTA_OK, VSIM_SetCameraOnline("vovu", 0));
    // Moves the clock past the pictures due at 40 to 480 ms. The open stream stays silent instead
    // of ending.
    VSIM_AdvanceClock(500);
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    EXPECT_EQ(first, bytes());
    // A number of its own, so the refused open cannot disturb the one that the closer holds.
    int32_t seq2 = 0;
    EXPECT_EQ(VORTA_ERR_CHANNEL_OFFLINE, VORTA_GetRealStream(m_handle, &seq2, &req, &Collector::Callback, &c, 1000));
    ASSERT_EQ(VORTA_OK, VSIM_SetCameraOnline("vovu", 1));
    // The clock now stands at 540 ms. The thirteen pictures due from 40 to 520 ms are the ones
    // that must not turn up as a burst.
    VSIM_AdvanceClock(40);
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    const size_t back = bytes();
    EXPECT_GT(back, first);
    // What fell due while offline is not delivered: one picture now, not thirteen.
    auto frames = SplitVovu(c.Bytes());
    // SplitVovu returns frames of all kinds, so the limit leaves room for some besides the two
    // pictures, yet stays far below a burst of thirteen.
    EXPECT_LE(frames.size(), 6u);

    ASSERT_EQ(VORTA_OK, VSIM_StallStream(m_handle, seq, 1));
    VSIM_AdvanceClock(200);
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    EXPECT_EQ(back, bytes());
    VSIM_STREAM_STATS st{};
    ASSERT_EQ(VORTA_OK, VSIM_GetStreamStats(m_handle, seq, &st));
    // State 3 is what a stalled stream reports; 2 stands for paused and 5 for closed in the checks
    // of these tests.
    EXPECT_EQ(3, st.nState);
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    // An injected block gets through although the stream is stalled, and arrives as a callback of
    // its own. From here on the bytes no longer split into frames, so only sizes are compared.
    ASSERT_EQ(VORTA_OK, VSIM_InjectBlock(m_handle, seq, junk, sizeof junk));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        ASSERT_EQ(5u, c.blocks.back().size());
        EXPECT_EQ(0, std::memcmp(c.blocks.back().data(), junk, 5));
    }
    ASSERT_EQ(VORTA_OK, VSIM_StallStream(m_handle, seq, 0));
    VSIM_AdvanceClock(40);
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    // The 5 injected bytes are added to the mark, otherwise they alone would satisfy the check.
    EXPECT_GT(bytes(), back + 5);
    EXPECT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));
    // The statistics can still be read after the close, while the stall call below refuses the
    // same number.
    ASSERT_EQ(VORTA_OK, VSIM_GetStreamStats(m_handle, seq, &st));
    EXPECT_EQ(5, st.nState);
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VSIM_StallStream(m_handle, seq, 1));
}

TEST_F(StreamDeliveryTest, DownloadsDeliverExactlyTheSizeTheIndexAnnounces)
{
    // Goes through the packagings and both records of one camera, since padding to whole KB is
    // done differently in each structure.
    struct Case {
        const char* camera;
        int32_t index;
    } cases[] = {{"vovu", 7}, {"vovu", 8}, {"hevc", 1}, {"ps", 1}, {"ts", 1}, {"frag", 1}};
    for (const auto& c : cases) {
        uint32_t kb = 0;
        const auto bytes = Download(c.camera, c.index, &kb);
        // Guards the next check: for an index that is not listed kb would stay 0, and an empty
        // download would then match it.
        EXPECT_GT(kb, 10u) << c.camera;
        EXPECT_EQ(static_cast<size_t>(kb) * 1024, bytes.size()) << c.camera << " " << c.index;
    }
    // By time over the whole file: the same bytes as by file.
    Collector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRecordStreamBySeq};
    // The range starts 1000 s before the camera's single record and ends after it, so it has to be
    // cut down to the record itself.
    VORTA_RECORDSTREAM_REQ req = RecordReq("ps", 0, 1699999000, 1700000100);
    ASSERT_EQ(VORTA_OK, VORTA_GetRecordStreamByTime(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_EQ(Download("ps", 1), c.Bytes());
}

TEST_F(StreamDeliveryTest, PlaybackByTimeCoversTheRangeAndEndsOnce)
{
    Collector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRecordStreamBySeq};
    // One second out of the middle of record 7, which runs for 3 s from 1700000000.
    VORTA_RECORDSTREAM_REQ req = RecordReq("vovu", 0, 1700000001, 1700000002);
    ASSERT_EQ(VORTA_OK, VORTA_GetRecordStreamByTime(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    ASSERT_TRUE(c.WaitEnd());
    // The end block has been seen, but waiting for idle gives a wrong second one the time to show
    // up in the count.
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    EXPECT_EQ(1, c.endBlocks);
    EXPECT_FALSE(c.afterEnd);
    int video = 0;
    for (const auto& f : SplitVovu(c.Bytes())) {
        if (f.kind != 0xFD && f.kind != 0xFC) continue;
        EXPECT_EQ(video == 0 ? 0xFD : 0xFC, f.kind);  // starts on a key picture
        const time_t t = 1700000001;
        struct tm tmv {};
        localtime_r(&t, &tmv);
        // All the pictures lie in second 1700000001; one from the end second 1700000002 would fail
        // here, so the end is exclusive.
        EXPECT_EQ(static_cast<uint32_t>(tmv.tm_sec), f.time & 0x3F);
        ++video;
    }
    // One second at 25 pictures per second. The start falls on a group boundary, so no earlier
    // pictures are needed to reach a key picture.
    EXPECT_EQ(25, video);

    struct Case {
        uint64_t start, end;
        // The first range runs backwards and is a bad parameter. The second is well formed but
        // lies long before the camera's first record, which gives a different error.
        int32_t result;
    } refusals[] = {{1700000002, 1700000001, VORTA_ERR_PARAM}, {1600000000, 1600000100, VORTA_ERR_NO_RECORD}};
    for (const auto& r : refusals) {
        req = RecordReq("vovu", 0, r.start, r.end);
        EXPECT_EQ(r.result, VORTA_GetRecordStreamByTime(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    }
    // The camera has records 7 and 8, so index 99 finds nothing.
    req = RecordReq("vovu", 99, 0, 0);
    EXPECT_EQ(VORTA_ERR_NO_RECORD, VORTA_GetRecordStreamByFile(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
}

TEST_F(StreamDeliveryTest, PauseStopsDeliveryAndResumeContinuesWhereItStopped)
{
    // Taken first as the reference: the paused and resumed run must give the same bytes, with none
    // lost or repeated at the seam.
    const auto whole = Download("ts", 1);
    PausingCollector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRecordStreamBySeq};
    ASSERT_NO_FATAL_FAILURE(OpenPaused("ts", 1, c, seq));
    VSIM_STREAM_STATS st{};
    ASSERT_EQ(VORTA_OK, VSIM_GetStreamStats(m_handle, seq, &st));
    EXPECT_EQ(2, st.nState);
    // The pause came from inside the first callback, so exactly one block may have gone out, and
    // the stream's own byte count must agree with what the collector holds.
    EXPECT_EQ(1u, st.nBlocks);
    EXPECT_EQ(c.Bytes().size(), st.nBytes);
    EXPECT_EQ(VORTA_OK, VORTA_PauseRecordStreamBySeq(m_handle, seq, 10000));  // already paused
    ASSERT_EQ(VORTA_OK, VORTA_ResumeRecordStreamBySeq(m_handle, seq, 10000));
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_EQ(whole, c.Bytes());
    EXPECT_EQ(VORTA_OK, VORTA_SynchroCloseRecordStreamBySeq(m_handle, seq, 500));
    // After the close the number is no longer valid, even though the stream had reached its end
    // normally.
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VORTA_ResumeRecordStreamBySeq(m_handle, seq, 10000));
}

TEST_F(StreamDeliveryTest, CorruptionChangesExactlyTheNamedBytes)
{
    // Downloaded before the block size changes; the size moves the cuts between callbacks and not
    // the bytes.
    const auto whole = Download("vovu", 8);
    PausingCollector c;  // holds the stream after its first block, before the corrupted span
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRecordStreamBySeq};
    // Must come before the open. With the 8192 minimum from SetUp the first block could already
    // contain byte 5000, and the corruption would come too late for it.
    ASSERT_EQ(VORTA_OK, VSIM_SetBlockSize(1000, 1000));  // the corrupted span crosses blocks
    ASSERT_NO_FATAL_FAILURE(OpenPaused("vovu", 8, c, seq));
    // Flips all bits of 3000 bytes from offset 5000 of the stream, so a byte 0x56 arrives as 0xA9.
    ASSERT_EQ(VORTA_OK, VSIM_CorruptStream(m_handle, seq, 5000, 3000, 0xFF));
    ASSERT_EQ(VORTA_OK, VORTA_ResumeRecordStreamBySeq(m_handle, seq, 1000));
    ASSERT_TRUE(c.WaitEnd());
    const auto got = c.Bytes();
    // Fatal on purpose: the loop indexes both arrays with the same i.
    ASSERT_EQ(whole.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const bool hit = i >= 5000 && i < 8000;
        ASSERT_EQ(hit ? static_cast<uint8_t>(whole[i] ^ 0xFF) : whole[i], got[i]) << i;
    }
}

TEST_F(StreamDeliveryTest, SeekContinuesFromTheKeyPictureBeforeTheTimeAndSpeedPaces)
{
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    PausingCollector c;  // paused after its first block, long before the end
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRecordStreamBySeq};
    ASSERT_NO_FATAL_FAILURE(OpenPaused("vovu", 7, c, seq));
    // Record 7 ends at 1700000003 and record 8 starts at 1700000010, so this time lies in neither
    // and is refused.
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_SeekRecordStreamBySeq(m_handle, seq, 1700000009, 0, 1000));
    // A speed of 3 is not accepted, whereas 8 is the normal pace and 64 is used at the end to run
    // out the rest.
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_SetRecordStreamSpeed(m_handle, seq, 3, 1000));
    ASSERT_EQ(VORTA_OK, VORTA_SeekRecordStreamBySeq(m_handle, seq, 1700000002, 0, 1000));
    ASSERT_EQ(VORTA_OK, VORTA_SetRecordStreamSpeed(m_handle, seq, 8, 1000));  // recorded pace
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // Drops the block from before the seek, which starts at the record's beginning and may end
        // inside a frame. Splitting then starts at a header again.
        c.bytes.clear();
    }
    ASSERT_EQ(VORTA_OK, VORTA_ResumeRecordStreamBySeq(m_handle, seq, 1000));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    // Pictures at 0, 40, ..., 480 ms fall due: 480 / 40 + 1 = 13.
    ASSERT_EQ(VORTA_OK, VSIM_AdvanceClock(480));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    std::vector<VovuFrame> video;
    for (auto& f : SplitVovu(c.Bytes()))
        if (f.kind == 0xFD || f.kind == 0xFC) video.push_back(f);
    ASSERT_EQ(13u, video.size());  // 0..480 ms of recorded time at normal speed
    // Second 2 of the record is picture 50, a multiple of the group of 25, so the key picture
    // found by the seek lies exactly on the requested time.
    EXPECT_EQ(0xFD, video[0].kind);
    const time_t t = 1700000002;
    struct tm tmv {};
    localtime_r(&t, &tmv);
    EXPECT_EQ(static_cast<uint32_t>(tmv.tm_sec), video[0].time & 0x3F);
    // The manual clock is not moved again, so at this speed the remaining pictures have to arrive
    // without waiting for it.
    ASSERT_EQ(VORTA_OK, VORTA_SetRecordStreamSpeed(m_handle, seq, 64, 1000));
    EXPECT_TRUE(c.WaitEnd());
}

TEST_F(StreamDeliveryTest, FragmentDevicesSendOneWrappedPacketPerCallback)
{
    const auto bytes = Download("frag", 1);
    Collector c;
    PlayRecordFile(RecordReq("frag", 1, 0, 0), c);
    // A fatal failure in PlayRecordFile returns from that helper alone, so the test stops itself
    // here.
    ASSERT_FALSE(HasFailure());
    std::lock_guard<std::mutex> lock(c.mutex);
    int sps = 0, pps = 0, slices = 0, fragments = 0;
    uint8_t lastHeader = 0;
    for (const auto& b : c.blocks) {
        const auto frames = SplitVovu(b);
        // The callback's block must hold one complete frame; a packet spread over two callbacks,
        // or two packets in one, fails.
        ASSERT_EQ(1u, frames.size());
        ASSERT_EQ(8u, frames[0].ext.size());  // 24 + 8 bytes in front, 8 behind
        const auto& p = frames[0].payload;
        ASSERT_FALSE(p.empty());
        // The payload starts with the H.264 unit header: 0x67 is a sequence parameter set, 0x68 a
        // picture parameter set and 0x7C a fragment (type 28).
        if (p[0] == 0x67)
            ++sps;
        else if (p[0] == 0x68)
            ++pps;
        else if (p[0] == 0x7C) {
            const uint8_t h = p[1];
            // The second byte of a fragment has 0x80 for the first, 0x40 for the last and the unit
            // type in its low 5 bits. 0x85 therefore opens a key slice (type 5), 0x41 closes an
            // ordinary one (type 1), and 0x05 or 0x01 is in between.
            const bool first = h == 0x85 || h == 0x81, last = h == 0x45 || h == 0x41, mid = h == 0x05 || h == 0x01;
            ASSERT_TRUE(first || last || mid) << std::hex << int(h);
            // Fragments of two slices may not interleave: a first one follows nothing or a last
            // one, and any other may not follow a last one.
            if (first)
                EXPECT_TRUE(lastHeader == 0 || lastHeader == 0x45 || lastHeader == 0x41);
            else
                EXPECT_TRUE(lastHeader != 0x45 && lastHeader != 0x41);
            if (first) ++slices;
            ++fragments;
            lastHeader = h;
        } else {
            EXPECT_EQ(0, p[0]);  // padding to whole KB: ignored by the receiver
        }
    }
    // Two seconds with a group of 25 have two key pictures, and the parameter sets come once with
    // each.
    EXPECT_EQ(2, sps);
    EXPECT_EQ(2, pps);
    // 2 s at 25 pictures per second, one slice per picture. Each slice has at least a first and a
    // last fragment, hence the minimum of 100 below.
    EXPECT_EQ(50, slices);
    EXPECT_GE(fragments, 100);
}

// Program stream: the "IMKH" header, packs, a stream map with a valid CRC naming H.264 and u-law.
TEST_F(StreamDeliveryTest, ProgramStreamCarriesTheHeaderAndAStreamMap)
{
    const auto b = Download("ps", 1);
    ASSERT_GT(b.size(), 100u);
    EXPECT_EQ(0, std::memcmp(b.data(), "IMKH", 4));
    // The header takes 40 bytes, and the first pack follows directly.
    EXPECT_EQ(0, std::memcmp(b.data() + 40, "\x00\x00\x01\xBA", 4));
    std::map<uint8_t, int> ids;
    bool mapSeen = false;
    // Steps from start code to start code without searching, so one wrong length makes the next
    // check fail. The 6 bytes are the start code, the id and the length.
    for (size_t i = 40; i + 6 <= b.size();) {
        ASSERT_EQ(0, std::memcmp(b.data() + i, "\x00\x00\x01", 3)) << i;
        const uint8_t id = b[i + 3];
        ++ids[id];
        if (id == 0xBA) {
            // A pack header carries no length field of this kind. It is taken as 14 bytes, which
            // holds as long as no stuffing follows it.
            i += 14;
            continue;
        }
        const size_t len = (b[i + 4] << 8) | b[i + 5];
        if (id == 0xBC) {
            // Covers the whole map from its start code on, the stored CRC at its end included.
            const uint32_t crc = av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0xFFFFFFFFu, b.data() + i, 6 + len);
            EXPECT_EQ(0u, crc);  // the CRC over a section with its CRC is 0
            // These offsets hold because the map has no descriptors: entries of 4 bytes start at
            // 12. Type 0x1B with id 0xE0 is the H.264 video, and 0x91 with 0xC0 the u-law sound.
            EXPECT_EQ(0x1B, b[i + 12]);
            EXPECT_EQ(0xE0, b[i + 13]);
            EXPECT_EQ(0x91, b[i + 16]);
            EXPECT_EQ(0xC0, b[i + 17]);
            mapSeen = true;
        }
        i += 6 + len;
    }
    EXPECT_TRUE(mapSeen);
    EXPECT_EQ(3, ids[0xBC]);  // before each key picture
    EXPECT_EQ(3, ids[0xBB]);
    // One sound packet per 40 ms over 3 s. Video is checked as a minimum, since the 16-bit packet
    // length can force a large picture into several packets.
    EXPECT_EQ(75, ids[0xC0]);
    EXPECT_GE(ids[0xE0], 75);
}

TEST_F(StreamDeliveryTest, TransportStreamHasTablesAndContinuousCounters)
{
    const auto b = Download("ts", 1);
    // Records are also whole KB, so the size has to be a multiple of 1024 and of 188, which means
    // of 48128 = 256 * 188.
    ASSERT_EQ(0u, b.size() % 188);
    std::map<int, int> cc;
    int pmts = 0, pcrs = 0;
    for (size_t i = 0; i < b.size(); i += 188) {
        const uint8_t* p = b.data() + i;
        ASSERT_EQ(0x47, p[0]) << i;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        // Null packets fill up the file, and their counter has no meaning, so they stay out of the
        // check.
        if (pid == 0x1FFF) continue;
        const int counter = p[3] & 0x0F;
        if (cc.count(pid)) {
            // The counter has 4 bits and runs per pid: 15 is followed by 0. The first packet of a
            // pid has no predecessor and is just recorded.
            EXPECT_EQ((cc[pid] + 1) & 0x0F, counter) << "pid " << pid;
        }
        cc[pid] = counter;
        const bool af = p[3] & 0x20;
        // A clock reference needs an adaptation field that is present, is not empty and has flag
        // 0x10 set. The length is tested first because the flags byte exists only if it is above
        // 0.
        if (af && p[4] > 0 && (p[5] & 0x10)) ++pcrs;
        if (pid == 0x1000) {
            ++pmts;
            // The section starts at p[5], behind the 4-byte packet header and the pointer byte.
            // Its length counts from after the length field, so the CRC runs over 3 + len bytes.
            const size_t len = ((p[6] & 0x0F) << 8) | p[7];
            EXPECT_EQ(0u, av_crc(av_crc_get_table(AV_CRC_32_IEEE), 0xFFFFFFFFu, p + 5, 3 + len));
            // Without descriptors the first stream entry is at 17 and, 5 bytes long, is followed
            // by the second at 22: H.264 video, then the sound.
            EXPECT_EQ(0x1B, p[17]);
            EXPECT_EQ(0x90, p[22]);
        }
    }
    EXPECT_EQ(3, pmts);
    // One clock reference per picture: 3 s at 25 per second. The 3 tables above match the record's
    // three groups of pictures.
    EXPECT_EQ(75, pcrs);
    EXPECT_EQ(4u, cc.size());  // PAT, PMT, video, audio
}

TEST_F(StreamDeliveryTest, TalkDeliversTheDevicesVoiceAsMediaType3)
{
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    Collector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseTalkStreamBySeq};
    VORTA_TALK_REQ t{};
    std::strcpy(t.szCameraId, "talk21");
    t.nAudioType = 2;
    ASSERT_EQ(VORTA_OK, VORTA_GetTalkStream(m_handle, &seq, &t, &Collector::Callback, &c, 1000));
    // Voice frames fall due each 40 ms like pictures, so 0 to 1000 ms gives 26 of them.
    VSIM_AdvanceClock(1000);
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    const auto frames = SplitVovu(c.Bytes());
    ASSERT_EQ(26u, frames.size());
    for (const auto& f : frames) {
        // Kind 0xF0 marks a sound frame, whose extension has 4 bytes and starts with 0x83.
        EXPECT_EQ(0xF0, f.kind);
        ASSERT_EQ(4u, f.ext.size());
        EXPECT_EQ(0x83, f.ext[0]);
        EXPECT_EQ(14, f.ext[2]);  // A-law
        // A-law takes one byte per sample, so 40 ms at 8000 samples per second are 320 bytes.
        EXPECT_EQ(320u, f.payload.size());
    }
    EXPECT_EQ(VORTA_MEDIA_TALK, c.mediaType);
    EXPECT_EQ(VORTA_OK, VORTA_CloseTalkStreamBySeq(m_handle, seq, 1000));
}

TEST_F(StreamDeliveryTest, AMediaFileIsServedInsteadOfTheClip)
{
    // A real recording serves as file content, fetched before the configuration that contains its
    // camera is replaced.
    const auto media = Download("vovu", 8);
    // One file per process: test runs of several builds share the temporary folder.
    const std::string path = ::testing::TempDir() + "/served-" + std::to_string(getpid()) + ".vovu";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(media.data(), 1, media.size(), f);
        std::fclose(f);
    }
    const std::string cfg = R"({"platform": {"openLatencyMs": 0}, "users": [{"name": "admin", "password": "s3cret-pw"}],
      "devices": [{"id": "d1"}],
      "cameras": [{"id": "file", "device": "d1", "file": ")" +
                            path + R"(", "packaging": "vovu",
                   "profile": {"fps": 25, "bitrate": 800000},
                   "records": [{"index": 1, "begin": 1700000000, "seconds": 4}]}]})";
    ASSERT_EQ(VORTA_OK, VSIM_LoadConfigText(cfg.c_str()));
    // The configuration was replaced, so the test logs in again, and m_handle now belongs to the
    // new one.
    ASSERT_EQ(VORTA_OK, VORTA_Login("127.0.0.1", 9000, "admin", "s3cret-pw", &m_handle));
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    Collector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRealStreamBySeq};
    VORTA_REALSTREAM_REQ req = LiveReq("file");
    ASSERT_EQ(VORTA_OK, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    VSIM_AdvanceClock(1000);
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    const auto live = c.Bytes();
    // 800000 bit/s / 8 / 25 = 4000 bytes, sent at 0, 40, ..., 1000 ms, which makes 26 portions.
    // The file is cut by rate and not at its frames.
    ASSERT_EQ(26u * 4000, live.size());  // 800 kbit/s: 4000 bytes per picture interval
    // The modulo lets the file start over from its first byte once it has been sent completely.
    for (size_t i = 0; i < live.size(); ++i) ASSERT_EQ(media[i % media.size()], live[i]) << i;
    ASSERT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));

    uint32_t kb = 0;
    // The manual clock stands still during this download, so it must finish without being paced by
    // the clock.
    const auto rec = Download("file", 1, &kb);
    EXPECT_EQ(static_cast<size_t>(kb) * 1024, rec.size());
    EXPECT_EQ(0, std::memcmp(rec.data(), media.data(), media.size()));
    std::remove(path.c_str());
}

TEST_F(StreamDeliveryTest, StreamTypePreviewAndSoundChooseWhatIsSent)
{
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    struct Case {
        int32_t streamType, mediaType, preview;  // preview < 0: VORTA_GetRealStream
        uint8_t width8, height8;                 // picture size / 8 in the 0x80 extension
        int32_t deliveredType;
    } cases[] = {
        {1, 1, -1, 22, 18, VORTA_MEDIA_LIVE},  // main: 176x144
        {2, 1, -1, 16, 12, VORTA_MEDIA_LIVE},  // sub: 128x96
        {1, 1, 1, 16, 12, VORTA_MEDIA_LIVE},   // preview quality is the sub stream
        {1, 1, 0, 22, 18, VORTA_MEDIA_LIVE},  {1, 5, -1, 22, 18, VORTA_MEDIA_LIVE_SOUND},  // sound on
    };
    for (const auto& c : cases) {
        // Collector, number and closer are made anew for each case, so the first frame and the
        // media type belong to that case alone.
        Collector col;
        int32_t seq = 0;
        StreamCloser closer{m_handle, seq, &VORTA_CloseRealStreamBySeq};
        VORTA_REALSTREAM_REQ req = LiveReq("vovu");
        req.nStreamType = c.streamType;
        req.nMediaType = c.mediaType;
        ASSERT_EQ(VORTA_OK, c.preview < 0 ? VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &col, 1000)
                                          : VORTA_GetRealStreamPreview(m_handle, &seq, &req, c.preview,
                                                                       &Collector::Callback, &col, 1000));
        // The clock is not advanced: the picture due at the start is enough to see which stream
        // was chosen.
        ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
        ASSERT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));
        const auto frames = SplitVovu(col.Bytes());
        ASSERT_FALSE(frames.empty());
        ASSERT_GE(frames[0].ext.size(), 4u);
        EXPECT_EQ(0x80, frames[0].ext[0]);
        // The size is stored in units of 8 pixels: 176 / 8 = 22 and 144 / 8 = 18 for the main
        // stream, 128 / 8 = 16 and 96 / 8 = 12 for the sub stream.
        EXPECT_EQ(c.width8, frames[0].ext[2]) << c.streamType << " " << c.preview;
        EXPECT_EQ(c.height8, frames[0].ext[3]);
        EXPECT_EQ(c.deliveredType, col.mediaType);
    }
}

}  // namespace
