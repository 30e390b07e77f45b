// Delivery of record streams: download sizes, playback by time and its end block, flow control,
// corruption, seek and speed.

#include "SimTestUtil.h"

using namespace simtest;

namespace {

// Pauses itself from inside its callback after the first block, like the receiver's flow control.
struct PausingCollector : Collector {
    // Limits the pause to the first block; without it a resumed stream would stop again at the
    // next one.
    bool paused = false;
    static int32_t Callback(int32_t h, int32_t s, int32_t t, void* n, int32_t v, const uint8_t* d, int32_t l, void* u)
    {
        auto* c = static_cast<PausingCollector*>(u);
        // The block is stored before the pause, so a paused collector already holds it and the
        // stream's block count is 1.
        Collector::Callback(h, s, t, n, v, d, l, u);
        if (!c->paused) {
            c->paused = true;
            EXPECT_EQ(VORTA_OK, VORTA_PauseRecordStreamBySeq(h, s, 10000));
        }
        return 0;
    }
};

// Playback can run on while a test is still preparing its next call. Tests that need a stream at a
// known point therefore open it with OpenPaused, act while it rests after its first block, and
// then resume it. OpenPaused uses ASSERT, which leaves only the helper, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
class RecordDeliveryTest : public SimTest {
protected:
    // Opens record file `index` of `camera` for c, which pauses the stream from its first callback,
    // and waits until the stream rests there.
    void OpenPaused(const char* camera, int32_t index, PausingCollector& c, int32_t& seq)
    {
        VORTA_RECORDSTREAM_REQ req = RecordReq(camera, index, 0, 0);
        // The callback must be the one of PausingCollector; the Collector's own would store blocks
        // without ever pausing.
        ASSERT_EQ(VORTA_OK, VORTA_GetRecordStreamByFile(m_handle, &seq, &req, &PausingCollector::Callback, &c, 1000));
        ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    }
};

TEST_F(RecordDeliveryTest, DownloadsDeliverExactlyTheSizeTheIndexAnnounces)
{
    struct Case {
        const char* camera;
        int32_t index;
    } cases[] = {{"vovu", 7}, {"vovu", 8}, {"hevc", 1}, {"ps", 1}, {"ts", 1}, {"frag", 1}};
    // The index gives the size in whole KB, so the download must come to exactly kb * 1024 bytes
    // in each packaging.
    for (const auto& c : cases) {
        uint32_t kb = 0;
        const auto bytes = DownloadRecord(c.camera, c.index, &kb);
        EXPECT_GT(kb, 10u) << c.camera;
        EXPECT_EQ(static_cast<size_t>(kb) * 1024, bytes.size()) << c.camera << " " << c.index;
    }
    // By time over the whole file: the same bytes as by file.
    Collector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRecordStreamBySeq};
    // The range reaches past both ends of the recording, so nothing is cut off and the bytes can
    // be compared with the download by file.
    VORTA_RECORDSTREAM_REQ req = RecordReq("ps", 0, 1699999000, 1700000100);
    ASSERT_EQ(VORTA_OK, VORTA_GetRecordStreamByTime(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_EQ(DownloadRecord("ps", 1), c.Bytes());
}

// What a stream opened while capturing delivered can be read back; one opened before has nothing
// to read, also into a buffer.
TEST_F(RecordDeliveryTest, CapturedBytesAreTheDeliveredOnes)
{
    Collector plain, captured;
    int32_t seqPlain = 0, seqCaptured = 0;
    StreamCloser closePlain{m_handle, seqPlain, &VORTA_CloseRecordStreamBySeq};
    StreamCloser closeCaptured{m_handle, seqCaptured, &VORTA_CloseRecordStreamBySeq};
    VORTA_RECORDSTREAM_REQ req = RecordReq("vovu", 8, 0, 0);
    ASSERT_EQ(VORTA_OK, VORTA_GetRecordStreamByFile(m_handle, &seqPlain, &req, &Collector::Callback, &plain, 1000));
    ASSERT_EQ(VORTA_OK, VSIM_CaptureStreamData(1));
    ASSERT_EQ(VORTA_OK,
              VORTA_GetRecordStreamByFile(m_handle, &seqCaptured, &req, &Collector::Callback, &captured, 1000));
    // Switched off while the second stream may still be delivering: the setting counts at the
    // open, and that stream is captured to its end.
    VSIM_CaptureStreamData(0);
    // Both streams must have ended before the totals are compared, or the captured size could
    // still grow.
    ASSERT_TRUE(plain.WaitEnd());
    ASSERT_TRUE(captured.WaitEnd());

    std::vector<uint8_t> buf(16);
    // Starts at a value other than 0, so the 0 expected below proves that the call wrote it.
    uint64_t total = 99;
    EXPECT_EQ(VORTA_OK, VSIM_GetStreamData(m_handle, seqPlain, buf.data(), buf.size(), &total));
    EXPECT_EQ(0u, total);
    // A null buffer of size 0 asks for the total alone. The 16-byte buffer is then refused as too
    // small, and one of exactly total bytes is accepted.
    ASSERT_EQ(VORTA_OK, VSIM_GetStreamData(m_handle, seqCaptured, nullptr, 0, &total));
    ASSERT_EQ(captured.Bytes().size(), total);
    EXPECT_EQ(VORTA_ERR_BUFFER_SMALL, VSIM_GetStreamData(m_handle, seqCaptured, buf.data(), buf.size(), &total));
    buf.resize(total);
    EXPECT_EQ(VORTA_OK, VSIM_GetStreamData(m_handle, seqCaptured, buf.data(), buf.size(), &total));
    EXPECT_EQ(captured.Bytes(), buf);
}

TEST_F(RecordDeliveryTest, PlaybackByTimeCoversTheRangeAndEndsOnce)
{
    Collector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRecordStreamBySeq};
    VORTA_RECORDSTREAM_REQ req = RecordReq("vovu", 0, 1700000001, 1700000002);
    ASSERT_EQ(VORTA_OK, VORTA_GetRecordStreamByTime(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    ASSERT_TRUE(c.WaitEnd());
    // Waits on after the end block, so that a second end block or late data would be seen by the
    // two checks below.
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
        // The end of the range is exclusive: the pictures of second 1700000001 are sent, 25 of
        // them, and the one at 1700000002 is not.
        EXPECT_EQ(static_cast<uint32_t>(tmv.tm_sec), f.time & 0x3F);
        ++video;
    }
    EXPECT_EQ(25, video);

    struct Case {
        uint64_t start, end;
        int32_t result;
    } refusals[] = {{1700000002, 1700000001, VORTA_ERR_PARAM}, {1600000000, 1600000100, VORTA_ERR_NO_RECORD}};
    // A range that runs backwards is a parameter error, while a valid range without recordings
    // reports that there is no record.
    for (const auto& r : refusals) {
        req = RecordReq("vovu", 0, r.start, r.end);
        EXPECT_EQ(r.result, VORTA_GetRecordStreamByTime(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    }
    req = RecordReq("vovu", 99, 0, 0);
    EXPECT_EQ(VORTA_ERR_NO_RECORD, VORTA_GetRecordStreamByFile(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
}

TEST_F(RecordDeliveryTest, PauseStopsDeliveryAndResumeContinuesWhereItStopped)
{
    // The reference comes from an undisturbed download. Equality with it at the end shows that the
    // pause neither lost nor repeated a byte.
    const auto whole = DownloadRecord("ts", 1);
    PausingCollector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRecordStreamBySeq};
    ASSERT_NO_FATAL_FAILURE(OpenPaused("ts", 1, c, seq));
    VSIM_STREAM_STATS st{};
    ASSERT_EQ(VORTA_OK, VSIM_GetStreamStats(m_handle, seq, &st));
    EXPECT_EQ(2, st.nState);
    EXPECT_EQ(1u, st.nBlocks);
    EXPECT_EQ(c.Bytes().size(), st.nBytes);
    // A second pause is accepted and changes nothing, so the single resume below is enough to
    // continue.
    EXPECT_EQ(VORTA_OK, VORTA_PauseRecordStreamBySeq(m_handle, seq, 10000));  // already paused
    ASSERT_EQ(VORTA_OK, VORTA_ResumeRecordStreamBySeq(m_handle, seq, 10000));
    ASSERT_TRUE(c.WaitEnd());
    EXPECT_EQ(whole, c.Bytes());
    EXPECT_EQ(VORTA_OK, VORTA_SynchroCloseRecordStreamBySeq(m_handle, seq, 500));
    // Once closed, the seq is no longer valid for control calls.
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VORTA_ResumeRecordStreamBySeq(m_handle, seq, 10000));
}

TEST_F(RecordDeliveryTest, CorruptionChangesExactlyTheNamedBytes)
{
    const auto whole = DownloadRecord("vovu", 8);
    PausingCollector c;  // holds the stream after its first block, before the corrupted span
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRecordStreamBySeq};
    ASSERT_EQ(VORTA_OK, VSIM_SetBlockSize(1000, 1000));  // the corrupted span crosses blocks
    ASSERT_NO_FATAL_FAILURE(OpenPaused("vovu", 8, c, seq));
    // The arguments are offset, length and XOR mask: bytes 5000 to 7999 are inverted, so 0x0F
    // becomes 0xF0. The call has to come while the stream rests after its first 1000 bytes, before
    // the span is sent.
    ASSERT_EQ(VORTA_OK, VSIM_CorruptStream(m_handle, seq, 5000, 3000, 0xFF));
    ASSERT_EQ(VORTA_OK, VORTA_ResumeRecordStreamBySeq(m_handle, seq, 1000));
    ASSERT_TRUE(c.WaitEnd());
    const auto got = c.Bytes();
    ASSERT_EQ(whole.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        const bool hit = i >= 5000 && i < 8000;
        // Bytes on both sides of the span must be untouched, which also catches a span shifted by
        // one at a block border.
        ASSERT_EQ(hit ? static_cast<uint8_t>(whole[i] ^ 0xFF) : whole[i], got[i]) << i;
    }
}

TEST_F(RecordDeliveryTest, SeekContinuesFromTheKeyPictureBeforeTheTimeAndSpeedPaces)
{
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    PausingCollector c;  // paused after its first block, long before the end
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRecordStreamBySeq};
    ASSERT_NO_FATAL_FAILURE(OpenPaused("vovu", 7, c, seq));
    // The recording lasts 3 s from 1700000000, so this time lies beyond its end. A refused seek or
    // speed leaves the stream usable, as the calls after it show.
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_SeekRecordStreamBySeq(m_handle, seq, 1700000009, 0, 1000));
    EXPECT_EQ(VORTA_ERR_PARAM, VORTA_SetRecordStreamSpeed(m_handle, seq, 3, 1000));
    ASSERT_EQ(VORTA_OK, VORTA_SeekRecordStreamBySeq(m_handle, seq, 1700000002, 0, 1000));
    ASSERT_EQ(VORTA_OK, VORTA_SetRecordStreamSpeed(m_handle, seq, 8, 1000));  // recorded pace
    {
        // Drops the block that came before the seek, so that parsing starts with the first picture
        // after it. The stream is still paused, so nothing new is lost.
        std::lock_guard<std::mutex> lock(c.mutex);
        c.bytes.clear();
    }
    ASSERT_EQ(VORTA_OK, VORTA_ResumeRecordStreamBySeq(m_handle, seq, 1000));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    // The picture at the seek time is due at once on resuming, and 480 / 40 = 12 more follow.
    ASSERT_EQ(VORTA_OK, VSIM_AdvanceClock(480));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    std::vector<VovuFrame> video;
    for (auto& f : SplitVovu(c.Bytes()))
        if (f.kind == 0xFD || f.kind == 0xFC) video.push_back(f);
    ASSERT_EQ(13u, video.size());  // 0..480 ms of recorded time at normal speed
    EXPECT_EQ(0xFD, video[0].kind);
    const time_t t = 1700000002;
    struct tm tmv {};
    localtime_r(&t, &tmv);
    EXPECT_EQ(static_cast<uint32_t>(tmv.tm_sec), video[0].time & 0x3F);
    // The clock is not moved again, so the end can arrive only if speed 64 does not wait for it.
    ASSERT_EQ(VORTA_OK, VORTA_SetRecordStreamSpeed(m_handle, seq, 64, 1000));
    EXPECT_TRUE(c.WaitEnd());
}

}  // namespace

namespace {

TEST_F(RecordDeliveryTest, BackwardSendsTheGroupsOfPicturesFromTheEndToTheStart)
{
    VORTA_RECORDSTREAM_REQ req = RecordReq("vovu", 7, 0, 0);
    // Mode 3 plays backwards by groups: the groups come last to first, but the pictures inside
    // each keep their forward order, so each group still opens with its key picture.
    req.nMode = 3;
    Collector c;
    PlayRecordFile(req, c);
    std::vector<uint16_t> stamps;
    std::vector<uint8_t> kinds;
    for (auto& f : SplitVovu(c.Bytes())) {
        if (f.kind != 0xFD && f.kind != 0xFC) continue;
        stamps.push_back(f.ts);
        kinds.push_back(f.kind);
    }
    // 3 s at 25 pictures per second, key pictures every 25: pictures 50..74, then 25..49, then 0..24.
    ASSERT_EQ(stamps.size(), 75u);
    std::vector<uint16_t> expected;
    for (int group : {2, 1, 0}) {
        for (int k = group * 25; k < group * 25 + 25; ++k)
            expected.push_back(static_cast<uint16_t>((1700000000ull * 1000 + static_cast<uint64_t>(k) * 40) & 0xFFFF));
    }
    EXPECT_EQ(stamps, expected);
    // Position i counts pictures as sent, and as each group has 25, the key pictures stand at 0,
    // 25 and 50 in this order too.
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i], i % 25 == 0 ? 0xFD : 0xFC) << i;
    EXPECT_EQ(c.endBlocks, 1);
}

}  // namespace
