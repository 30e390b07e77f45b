// The player's video decoder: slice threads for large pictures, none for small ones, and no picture held back.

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>

#include <ZStreamParser.h>

#include "TestClip.h"
#include "VideoDecoder.h"

using namespace lumotest;

namespace {

// A clip frame as the demuxer hands it to the decoder; bStateSize: the frame states its picture size.
lumo::MediaFrame FrameOf(const ClipFrame& c, int nWidth, int nHeight, bool bStateSize)
{
    lumo::MediaFrame f;
    f.nType = ZSP_FRAME_VIDEO;
    f.nSubType = c.bKey ? 0 : 1;
    f.nEncode = ZSP_ENC_H264;
    f.nTimeMs = c.nNumber * 40;
    if (bStateSize) {
        f.nWidth = static_cast<uint32_t>(nWidth);
        f.nHeight = static_cast<uint32_t>(nHeight);
    }
    const size_t start = 24 + c.vovu[22];  // the VOVU payload: the picture's access unit
    f.data.assign(c.vovu.begin() + static_cast<std::ptrdiff_t>(start), c.vovu.end() - 8);
    return f;
}

int SliceThreadsOfThisMachine()
{
    cpu_set_t set;
    EXPECT_EQ(0, sched_getaffinity(0, sizeof set, &set));
    return std::clamp(CPU_COUNT(&set), 1, 8);
}

// Each frame fed gives its own picture at once: slice threads add no delay, frame threads would.
TEST(VideoDecoder, SliceThreadsForLargePicturesOnlyAndEveryPictureAsItsFrameIsFed)
{
    struct Case {
        const char* what;
        int width, height, slices;
        bool bStateSize;
        int threads;
    } cases[] = {
        {"CIF, one slice", 352, 288, 1, true, 1},
        {"720p, four slices", 1280, 720, 4, true, SliceThreadsOfThisMachine()},
        {"720p, size not stated", 1280, 720, 4, false, 1},
    };
    for (const Case& c : cases) {
        const auto& clip = ClipSized(c.width, c.height, 8, 4, false, c.slices);
        ASSERT_EQ(clip.size(), 8u);
        lumo::VideoDecoder dec;
        for (const ClipFrame& cf : clip) {
            std::vector<lumo::PicturePtr> pics;
            dec.Decode(FrameOf(cf, c.width, c.height, c.bStateSize), pics);
            ASSERT_EQ(pics.size(), 1u) << c.what << ", frame " << cf.nNumber;
            EXPECT_EQ(pics[0]->width, c.width) << c.what;
            EXPECT_EQ(ReadNumber(pics[0]->data[0], pics[0]->linesize[0]), static_cast<int>(cf.nNumber)) << c.what;
        }
        EXPECT_EQ(dec.Threads(), c.threads) << c.what;
    }
}

// A decoder opened on frames that state no size gets its threads at the first key frame that does, and
// loses no picture; VORTA_DECODE_THREADS sets the count for every size.
TEST(VideoDecoder, ThreadsFollowTheStatedSizeFromTheNextKeyFrameOrTheSetting)
{
    const auto& clip = ClipSized(1280, 720, 8, 4, false, 4);
    lumo::VideoDecoder dec;
    std::vector<lumo::PicturePtr> pics;
    dec.Decode(FrameOf(clip[1], 1280, 720, false), pics);  // a P frame first: nothing to show yet
    EXPECT_TRUE(pics.empty());
    EXPECT_EQ(dec.Threads(), 1);
    for (const ClipFrame& cf : clip) dec.Decode(FrameOf(cf, 1280, 720, true), pics);
    ASSERT_EQ(pics.size(), clip.size());
    for (size_t i = 0; i < pics.size(); ++i) EXPECT_EQ(ReadNumber(pics[i]->data[0], pics[i]->linesize[0]), int(i));
    EXPECT_EQ(dec.Threads(), SliceThreadsOfThisMachine());

    ASSERT_EQ(0, setenv("VORTA_DECODE_THREADS", "3", 1));
    lumo::VideoDecoder set;
    pics.clear();
    for (const ClipFrame& cf : Clip(4, 4)) set.Decode(FrameOf(cf, kClipWidth, kClipHeight, true), pics);
    unsetenv("VORTA_DECODE_THREADS");
    EXPECT_EQ(pics.size(), 4u);
    EXPECT_EQ(set.Threads(), 3);
}

}  // namespace
