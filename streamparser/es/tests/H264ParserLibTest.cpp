/*
 * Checks the H264PL calls on a real x264 stream and on input they must refuse. ffmpeg makes the
 * stream, the splitter cuts it into frames, and one parser instance analyses them in stream order.
 */
#include "H264ParserLib.h"
#include "es/EsFrameSplitter.h"
#include "FfmpegTool.h"

#include <gtest/gtest.h>

#include <memory>

namespace Zentro::StreamParser {
namespace {

struct Frames : IEsFrameSink {
    std::vector<std::vector<uint8_t>> data;
    // Copies the bytes, so the frames stay readable after the splitter reuses or frees its memory.
    void OnEsFrame(const EsSplitFrame& f) override { data.emplace_back(f.pData, f.pData + f.nLen); }
};

TEST(H264ParserLib, AnalysesFramesOneByOne)
{
    // Half a second at 25 fps is about a dozen pictures; -bf 2 allows the B pictures counted
    // below.
    auto es =
        Fixture::MakeStream("h264lib.h264", "-f lavfi -i testsrc=size=320x180:rate=25 -t 0.5 -c:v libx264 -g 12 -bf 2 "
                                            "-pix_fmt yuv420p -f h264");
    CEsFrameSplitter splitter(CEsUnitParser::Create(kEncodeH264), 1 << 20);
    Frames frames;
    splitter.Append(es.data(), es.size(), 0, frames);
    splitter.Flush(frames);
    // Also guards the use of frames 1 and 2 at the end of the test.
    ASSERT_GT(frames.data.size(), 4u);

    // The deleter destroys the instance even when a failed ASSERT leaves the test early.
    std::unique_ptr<void, void (*)(void*)> inst(H264PL_Create(), H264PL_Destroy);
    ASSERT_TRUE(inst);
    int kinds[3] = {};
    for (size_t i = 0; i < frames.data.size(); ++i) {
        const auto& f = frames.data[i];
        H264PL_FRAME_INFO info{};
        // The instance is kept across frames: x264 writes the picture size with key pictures, yet
        // it is expected for every frame.
        ASSERT_EQ(H264PL_Analyse(inst.get(), f.data(), static_cast<uint32_t>(f.size()), &info), H264PL_OK) << i;
        EXPECT_EQ(info.nLength, f.size());
        EXPECT_EQ(info.nWidth, 320u);
        EXPECT_EQ(info.nHeight, 180u);
        // Fatal checks, since the kind indexes the three counters next.
        ASSERT_GE(info.nFrameKind, 0);
        ASSERT_LE(info.nFrameKind, 2);
        ++kinds[info.nFrameKind];
        if (i == 0) {
            EXPECT_EQ(info.nFrameKind, H264PL_KIND_KEY);
        }
    }
    EXPECT_GT(kinds[H264PL_KIND_P], 0);
    EXPECT_GT(kinds[H264PL_KIND_B], 0);

    // Two frames in one call: the length covers the first.
    std::vector<uint8_t> two = frames.data[1];
    two.insert(two.end(), frames.data[2].begin(), frames.data[2].end());
    H264PL_FRAME_INFO info{};
    ASSERT_EQ(H264PL_Analyse(inst.get(), two.data(), static_cast<uint32_t>(two.size()), &info), H264PL_OK);
    EXPECT_EQ(info.nLength, frames.data[1].size());
}

TEST(H264ParserLib, RejectsWhatIsNoPicture)
{
    std::unique_ptr<void, void (*)(void*)> inst(H264PL_Create(), H264PL_Destroy);
    H264PL_FRAME_INFO info{};
    const uint8_t sei[] = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};  // an SEI unit alone
    const uint8_t noise[] = {0x12, 0x34, 0x56};
    EXPECT_EQ(H264PL_Analyse(inst.get(), sei, sizeof sei, &info), H264PL_ERR_NO_PICTURE);
    EXPECT_EQ(H264PL_Analyse(inst.get(), noise, sizeof noise, &info), H264PL_ERR_NO_PICTURE);
    // The same bytes with length 0 are an argument error, not a missing picture.
    EXPECT_EQ(H264PL_Analyse(inst.get(), sei, 0, &info), H264PL_ERR_ARGUMENT);
    EXPECT_EQ(H264PL_Analyse(nullptr, sei, sizeof sei, &info), H264PL_ERR_ARGUMENT);
    EXPECT_EQ(H264PL_Analyse(inst.get(), sei, sizeof sei, nullptr), H264PL_ERR_ARGUMENT);
    // Passes when destroying null simply returns.
    H264PL_Destroy(nullptr);
}

}  // namespace
}  // namespace Zentro::StreamParser
