// Delivery of live streams: pacing on the manual clock, the stream faults of the control API,
// fragment devices, stream type, preview and sound choice, and media files served in place of the clip.

#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "SimTestUtil.h"

using namespace simtest;

namespace {

// Streams from simulated cameras run into a Collector, and the tests compare the bytes, blocks and
// stream states that result. The live tests set the manual clock before they open a stream, so
// picture k falls due k * 40 ms after kT0 and the counts are exact. The order is then fixed:
// advance the clock, wait with VSIM_WaitStreamIdle, and only then read the collector, since a read
// before the wait would race with the delivery. The fragment test moves no clock; it plays a
// record file and looks at each callback's block by itself.
class LiveDeliveryTest : public SimTest {};

TEST_F(LiveDeliveryTest, LiveDeliversEachFrameWhenTheClockReachesIt)
{
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    Collector c;
    int32_t seq = 0;
    // Declared after c and seq, so it is destroyed before them when a failed ASSERT leaves the
    // test early.
    StreamCloser closer{m_handle, seq, &VORTA_CloseRealStreamBySeq};
    VORTA_REALSTREAM_REQ req = LiveReq("vovu");
    ASSERT_EQ(VORTA_OK, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    // Parses the whole collected stream anew on each call, so the counts below are totals since
    // the open, not increments. Kinds other than 0xFD (key picture) and 0xFC (other pictures) are
    // left out.
    auto videoFrames = [&] {
        std::vector<VovuFrame> v;
        for (auto& f : SplitVovu(c.Bytes()))
            if (f.kind == 0xFD || f.kind == 0xFC) v.push_back(f);
        return v;
    };
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    // Picture 0 is due at kT0 itself, so it comes before the clock has moved.
    EXPECT_EQ(1u, videoFrames().size());
    ASSERT_EQ(VORTA_OK, VSIM_AdvanceClock(1000));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    auto v = videoFrames();
    ASSERT_EQ(26u, v.size());  // frames at 0, 40, ..., 1000 ms
    for (size_t k = 0; k < v.size(); ++k) {
        EXPECT_EQ(k, v[k].seq);
        // The stamp holds the low 16 bits of the picture's time in milliseconds, so it wraps after
        // 65536 ms; the cast makes the expected value wrap the same way.
        EXPECT_EQ(static_cast<uint16_t>((kT0 + static_cast<int64_t>(k) * 40) & 0xFFFF), v[k].ts);
        EXPECT_EQ(k % 25 == 0 ? 0xFD : 0xFC, v[k].kind);
    }
    // The stats name the time picture 0 was due, from which picture k is due k * 40 ms later.
    VSIM_STREAM_STATS st{};
    ASSERT_EQ(VORTA_OK, VSIM_GetStreamStats(m_handle, seq, &st));
    EXPECT_EQ(kT0, st.nStartMs);
    // The packed date is the local time of the frame.
    const time_t t = kT0 / 1000;
    struct tm tmv {};
    localtime_r(&t, &tmv);
    // Seconds fill the low six bits of the packed date, and the years since 2000 start at bit 26.
    EXPECT_EQ(static_cast<uint32_t>(tmv.tm_sec), v[0].time & 0x3F);
    EXPECT_EQ(static_cast<uint32_t>(tmv.tm_year + 1900 - 2000), v[0].time >> 26);
    // The clock now stands at 1039 ms and picture 26 is due at 1040, so one millisecond more must
    // make the difference.
    ASSERT_EQ(VORTA_OK, VSIM_AdvanceClock(39));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    EXPECT_EQ(26u, videoFrames().size());
    ASSERT_EQ(VORTA_OK, VSIM_AdvanceClock(1));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    EXPECT_EQ(27u, videoFrames().size());
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        EXPECT_EQ(VORTA_MEDIA_LIVE, c.mediaType);
        for (const auto& b : c.blocks) EXPECT_LE(b.size(), 65536u);
    }
    EXPECT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));
}

// Takes one stream through camera offline, back online, stalled, injected into, resumed and
// closed. The byte counts first and back mark the points where delivery must have stood still.
TEST_F(LiveDeliveryTest, OfflineStallAndInjectOnALiveStream)
{
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    Collector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseRealStreamBySeq};
    VORTA_REALSTREAM_REQ req = LiveReq("vovu");
    ASSERT_EQ(VORTA_OK, VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &c, 1000));
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    auto bytes = [&] { return c.Bytes().size(); };
    const size_t first = bytes();
    EXPECT_GT(first, 0u);

    ASSERT_EQ(VORTA_OK, VSIM_SetCameraOnline("vovu", 0));
    VSIM_AdvanceClock(500);
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    EXPECT_EQ(first, bytes());
    // The refused open gets its own variable, so seq goes on naming the first stream for the calls
    // below.
    int32_t seq2 = 0;
    EXPECT_EQ(VORTA_ERR_CHANNEL_OFFLINE, VORTA_GetRealStream(m_handle, &seq2, &req, &Collector::Callback, &c, 1000));
    ASSERT_EQ(VORTA_OK, VSIM_SetCameraOnline("vovu", 1));
    // The clock reaches 540 ms, so picture 13, due at 520, is the one to arrive.
    VSIM_AdvanceClock(40);
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    const size_t back = bytes();
    EXPECT_GT(back, first);
    // What fell due while offline is not delivered: one picture now, not thirteen.
    auto frames = SplitVovu(c.Bytes());
    // The bound leaves room for frames of other kinds beside pictures 0 and 13. Catching up would
    // give at least 14 pictures and break it.
    EXPECT_LE(frames.size(), 6u);

    ASSERT_EQ(VORTA_OK, VSIM_StallStream(m_handle, seq, 1));
    // Pictures 14 to 18 fall due in these 200 ms, so an unchanged byte count shows that the stall
    // holds them back.
    VSIM_AdvanceClock(200);
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    EXPECT_EQ(back, bytes());
    VSIM_STREAM_STATS st{};
    ASSERT_EQ(VORTA_OK, VSIM_GetStreamStats(m_handle, seq, &st));
    EXPECT_EQ(3, st.nState);
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    // Injected data gets through a stall. As no picture can follow it meanwhile, it must be the
    // last block collected.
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
    // The five injected bytes are in the count as well, so only growth beyond them proves that
    // pictures flow again.
    EXPECT_GT(bytes(), back + 5);
    EXPECT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));
    // The stats stay readable after the close, while a control call on the same seq is refused.
    ASSERT_EQ(VORTA_OK, VSIM_GetStreamStats(m_handle, seq, &st));
    EXPECT_EQ(5, st.nState);
    EXPECT_EQ(VORTA_ERR_INVALID_SEQ, VSIM_StallStream(m_handle, seq, 1));
}

TEST_F(LiveDeliveryTest, FragmentDevicesSendOneWrappedPacketPerCallback)
{
    const auto bytes = DownloadRecord("frag", 1);
    Collector c;
    PlayRecordFile(RecordReq("frag", 1, 0, 0), c);
    // A failed ASSERT inside PlayRecordFile returns only from that helper, so the test has to stop
    // here itself.
    ASSERT_FALSE(HasFailure());
    std::lock_guard<std::mutex> lock(c.mutex);
    int sps = 0, pps = 0, slices = 0, fragments = 0;
    uint8_t lastHeader = 0;
    for (const auto& b : c.blocks) {
        const auto frames = SplitVovu(b);
        ASSERT_EQ(1u, frames.size());
        ASSERT_EQ(8u, frames[0].ext.size());  // 24 + 8 bytes in front, 8 behind
        const auto& p = frames[0].payload;
        ASSERT_FALSE(p.empty());
        if (p[0] == 0x67)
            ++sps;
        else if (p[0] == 0x68)
            ++pps;
        else if (p[0] == 0x7C) {
            const uint8_t h = p[1];
            const bool first = h == 0x85 || h == 0x81, last = h == 0x45 || h == 0x41, mid = h == 0x05 || h == 0x01;
            ASSERT_TRUE(first || last || mid) << std::hex << int(h);
            // A slice may start only at the beginning or after the last one has ended, and a
            // middle or last fragment may not follow an end. Parameter sets and padding leave
            // lastHeader alone, so they do not disturb this check.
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
    EXPECT_EQ(2, sps);
    EXPECT_EQ(2, pps);
    EXPECT_EQ(50, slices);
    // No accepted header has both the first and the last flag, so a complete slice takes at least
    // two fragments: 50 * 2 = 100.
    EXPECT_GE(fragments, 100);
}

TEST_F(LiveDeliveryTest, StreamTypePreviewAndSoundChooseWhatIsSent)
{
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    // The picture size tells which stream was served: 22 * 8 by 18 * 8 is 176x144, 16 * 8 by 12 *
    // 8 is 128x96. A preview of 0 still goes through the preview call but keeps the main stream.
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
        Collector col;
        int32_t seq = 0;
        StreamCloser closer{m_handle, seq, &VORTA_CloseRealStreamBySeq};
        VORTA_REALSTREAM_REQ req = LiveReq("vovu");
        req.nStreamType = c.streamType;
        req.nMediaType = c.mediaType;
        ASSERT_EQ(VORTA_OK, c.preview < 0 ? VORTA_GetRealStream(m_handle, &seq, &req, &Collector::Callback, &col, 1000)
                                          : VORTA_GetRealStreamPreview(m_handle, &seq, &req, c.preview,
                                                                       &Collector::Callback, &col, 1000));
        // The clock stays at kT0, so picture 0 is enough for the checks and no later one falls
        // due.
        ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
        ASSERT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));
        const auto frames = SplitVovu(col.Bytes());
        ASSERT_FALSE(frames.empty());
        // Guards the reads of ext[2] and ext[3] below.
        ASSERT_GE(frames[0].ext.size(), 4u);
        EXPECT_EQ(0x80, frames[0].ext[0]);
        EXPECT_EQ(c.width8, frames[0].ext[2]) << c.streamType << " " << c.preview;
        EXPECT_EQ(c.height8, frames[0].ext[3]);
        EXPECT_EQ(c.deliveredType, col.mediaType);
    }
}

TEST_F(LiveDeliveryTest, AMediaFileIsServedInsteadOfTheClip)
{
    // Fetched before the new configuration is loaded, because that one lists only the camera
    // "file".
    const auto media = DownloadRecord("vovu", 8);
    // One file per process: test runs of several builds share the temporary folder.
    const std::string path = ::testing::TempDir() + "/served-" + std::to_string(getpid()) + ".vovu";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(media.data(), 1, media.size(), f);
        // Closing flushes the buffered bytes, so the file is complete before the simulator is told
        // of it.
        std::fclose(f);
    }
    const std::string cfg = R"({"platform": {"openLatencyMs": 0}, "users": [{"name": "admin", "password": "s3cret-pw"}],
      "devices": [{"id": "d1"}],
      "cameras": [{"id": "file", "device": "d1", "file": ")" +
                            path + R"(", "packaging": "vovu",
                   "profile": {"fps": 25, "bitrate": 800000},
                   "records": [{"index": 1, "begin": 1700000000, "seconds": 4}]}]})";
    ASSERT_EQ(VORTA_OK, VSIM_LoadConfigText(cfg.c_str()));
    // Logs in again under the new configuration; the stream and the download below use this
    // handle.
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
    ASSERT_EQ(26u * 4000, live.size());  // 800 kbit/s: 4000 bytes per picture interval
    // The file is repeated from its start when it runs out, so byte i of the stream is byte i
    // modulo the file size.
    for (size_t i = 0; i < live.size(); ++i) ASSERT_EQ(media[i % media.size()], live[i]) << i;
    ASSERT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));

    uint32_t kb = 0;
    const auto rec = DownloadRecord("file", 1, &kb);
    EXPECT_EQ(static_cast<size_t>(kb) * 1024, rec.size());
    // The record file also begins with the first byte of the media file.
    EXPECT_EQ(0, std::memcmp(rec.data(), media.data(), media.size()));
    std::remove(path.c_str());
}

}  // namespace
