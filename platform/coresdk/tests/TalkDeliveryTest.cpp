// Delivery of talk streams: the device's voice as media type 3.

#include "SimTestUtil.h"

using namespace simtest;

namespace {

// Opens a talk stream against the simulator, advances a manual clock by one second and checks the
// collected audio frame by frame.
class TalkDeliveryTest : public SimTest {};

TEST_F(TalkDeliveryTest, TalkDeliversTheDevicesVoiceAsMediaType3)
{
    ASSERT_EQ(VORTA_OK, VSIM_UseManualClock(kT0));
    Collector c;
    int32_t seq = 0;
    StreamCloser closer{m_handle, seq, &VORTA_CloseTalkStreamBySeq};
    VORTA_TALK_REQ t{};
    std::strcpy(t.szCameraId, "talk21");
    t.nAudioType = 2;
    ASSERT_EQ(VORTA_OK, VORTA_GetTalkStream(m_handle, &seq, &t, &Collector::Callback, &c, 1000));
    VSIM_AdvanceClock(1000);
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    const auto frames = SplitVovu(c.Bytes());
    // 320 A-law bytes last 40 ms at 8 kHz, so 1000 ms holds 1000 / 40 + 1 = 26 frames, counting
    // both ends.
    ASSERT_EQ(26u, frames.size());
    for (const auto& f : frames) {
        EXPECT_EQ(0xF0, f.kind);
        // Has to be fatal on a mismatch, because ext[0] and ext[2] are indexed next.
        ASSERT_EQ(4u, f.ext.size());
        EXPECT_EQ(0x83, f.ext[0]);
        EXPECT_EQ(14, f.ext[2]);  // A-law
        EXPECT_EQ(320u, f.payload.size());
    }
    EXPECT_EQ(VORTA_MEDIA_TALK, c.mediaType);
    EXPECT_EQ(VORTA_OK, VORTA_CloseTalkStreamBySeq(m_handle, seq, 1000));
}

}  // namespace
