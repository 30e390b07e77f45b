// The media pipeline on its own: an H.264 elementary stream from libx264 fed in blocks, and the
// same pictures as a type-18 device's fragment packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "stream/MediaPipeline.h"
#include "stream/tests/H264TestClip.h"

namespace {

constexpr int kPictures = 10;

// What a sink saw, in order: 'B' a block (with its parse result), 'F' a frame with its block.
struct Event {
    char kind;
    const uint8_t* pBlock;
    bool bParsed;
    bool bReassembled;
    ZSP_FRAME frame;
};

class CRecordingSink : public IMediaSink {
public:
    explicit CRecordingSink(size_t nStopAfterFrames = SIZE_MAX) : m_nStopAfter(nStopAfterFrames) {}
    void OnBlock(const MediaBlock& block, bool bParsed) override
    {
        events.push_back({'B', block.pData, bParsed, false, {}});
    }
    void OnFrame(const ZSP_FRAME& frame, const MediaBlock& block, bool bReassembled) override
    {
        events.push_back({'F', block.pData, false, bReassembled, frame});
        if (frame.nFrameType == ZSP_FRAME_VIDEO) ++nPictures;
    }
    bool Stopped() const override { return static_cast<size_t>(nPictures) >= m_nStopAfter; }

    std::vector<Event> events;
    int nPictures = 0;

private:
    size_t m_nStopAfter;
};

class MediaPipelineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_aus = EncodeH264(kPictures, 64, 48, 5);
        for (const Bytes& au : s_aus) s_stream.insert(s_stream.end(), au.begin(), au.end());
    }
    // The elementary stream in blocks of nBlock bytes (kept, so that the sink's block pointers stay
    // valid to compare).
    static std::vector<Bytes> Blocks(size_t nBlock)
    {
        std::vector<Bytes> blocks;
        for (size_t off = 0; off < s_stream.size(); off += nBlock)
            blocks.emplace_back(s_stream.begin() + off, s_stream.begin() + std::min(off + nBlock, s_stream.size()));
        return blocks;
    }
    static std::vector<Bytes> s_aus;
    static Bytes s_stream;
};
std::vector<Bytes> MediaPipelineTest::s_aus;
Bytes MediaPipelineTest::s_stream;

TEST_F(MediaPipelineTest, EveryPictureReachesTheSinkAfterItsBlockAndTheLastWithTheFlush)
{
    ASSERT_EQ(s_aus.size(), static_cast<size_t>(kPictures));
    CMediaPipeline pipeline;
    CRecordingSink sink;
    const std::vector<Bytes> blocks = Blocks(700);
    for (const Bytes& b : blocks)
        EXPECT_EQ(pipeline.Input(b.data(), static_cast<uint32_t>(b.size()), false, sink),
                  CMediaPipeline::EInput::kTaken);
    // The elementary stream's last picture ends only where the next would begin: the flush gives it.
    EXPECT_LT(sink.nPictures, kPictures);
    pipeline.Flush(sink);
    EXPECT_EQ(sink.nPictures, kPictures);
    ASSERT_EQ(sink.events.back().kind, 'F');
    EXPECT_EQ(sink.events.back().pBlock, nullptr);

    // Each block is told before its own frames, and a frame names the block that completed it.
    const uint8_t* pLastBlock = nullptr;
    size_t nBlocks = 0;
    for (size_t i = 0; i + 1 < sink.events.size(); ++i) {
        const Event& e = sink.events[i];
        if (e.kind == 'B') {
            EXPECT_TRUE(e.bParsed);
            EXPECT_EQ(e.pBlock, blocks[nBlocks].data());
            pLastBlock = e.pBlock;
            ++nBlocks;
        } else {
            EXPECT_EQ(e.pBlock, pLastBlock);
            EXPECT_FALSE(e.bReassembled);
        }
    }
    EXPECT_EQ(nBlocks, blocks.size());
}

TEST_F(MediaPipelineTest, AStoppedSinkIsHandedNoFurtherFrame)
{
    // A download torn down by its own callback: the frames after that one stay with the parser.
    CMediaPipeline pipeline;
    CRecordingSink sink(1);
    ASSERT_EQ(pipeline.Input(s_stream.data(), static_cast<uint32_t>(s_stream.size()), false, sink),
              CMediaPipeline::EInput::kTaken);
    EXPECT_EQ(sink.nPictures, 1);
}

TEST_F(MediaPipelineTest, ItsParserIsGivenBackWhenThePipelineGoesOrIsReset)
{
    CRecordingSink sink;
    int h = 0;
    {
        CMediaPipeline pipeline;
        EXPECT_FALSE(pipeline.HasParser());
        pipeline.Input(s_stream.data(), 100, false, sink);
        h = pipeline.Parser();
        ASSERT_GT(h, 0);
    }
    // Destroying it again fails: the pipeline gave the handle back.
    EXPECT_EQ(ZSP_DestroyParser(h), 1);

    // A record released while a reference to it is held (a download's release) resets its
    // pipeline: the parser goes back, and a later block starts a new one.
    CMediaPipeline pipeline;
    pipeline.Input(s_stream.data(), 100, false, sink);
    h = pipeline.Parser();
    pipeline.Reset();
    EXPECT_FALSE(pipeline.HasParser());
    EXPECT_EQ(ZSP_DestroyParser(h), 1);
}

TEST_F(MediaPipelineTest, FragmentPacketsBecomeReassembledFramesWithoutTheParser)
{
    CMediaPipeline pipeline;
    CRecordingSink sink;
    for (int i = 0; i < 2; ++i) {
        for (const Bytes& p : FragmentAccessUnit(s_aus[i], 64))
            EXPECT_EQ(pipeline.Input(p.data(), static_cast<uint32_t>(p.size()), true, sink),
                      CMediaPipeline::EInput::kTaken);
    }
    ASSERT_EQ(sink.events.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sink.events[i].kind, 'F');
        EXPECT_TRUE(sink.events[i].bReassembled);
        EXPECT_EQ(sink.events[i].frame.nSequence, i);
        EXPECT_NE(sink.events[i].pBlock, nullptr);
    }
    EXPECT_EQ(sink.events[0].frame.nFrameSubType, 0u);  // the key picture
    EXPECT_FALSE(pipeline.HasParser());
    // A VOVU-wrapped packet too short to hold one is refused as such.
    Bytes wrapped(36, 0);
    std::copy_n("VOVU", 4, wrapped.begin());
    EXPECT_EQ(pipeline.Input(wrapped.data(), static_cast<uint32_t>(wrapped.size()), true, sink),
              CMediaPipeline::EInput::kBadPacket);
}

// Bytes no format explains: once recognition gives up, the block is refused, and the sink hears
// so before anything else of it (the group-of-pictures keeper, a converter recording and an AVI
// download drop what they hold for such a block).
TEST_F(MediaPipelineTest, ABlockTheParserRefusesIsToldToTheSinkAsRefused)
{
    CMediaPipeline pipeline;
    CRecordingSink sink;
    const Bytes noise(256 * 1024, 0xEE);
    CMediaPipeline::EInput last = CMediaPipeline::EInput::kTaken;
    for (int i = 0; i < 12 && last == CMediaPipeline::EInput::kTaken; ++i)
        last = pipeline.Input(noise.data(), static_cast<uint32_t>(noise.size()), false, sink);
    ASSERT_EQ(last, CMediaPipeline::EInput::kParserRefused);
    ASSERT_FALSE(sink.events.empty());
    for (size_t i = 0; i < sink.events.size(); ++i) {
        EXPECT_EQ(sink.events[i].kind, 'B');
        EXPECT_EQ(sink.events[i].bParsed, i + 1 < sink.events.size()) << "block " << i;
    }
}

}  // namespace
