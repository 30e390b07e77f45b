// The end of a playback through the real player: every picture the platform sent is shown and every
// frame reaches the stream data callback, in every packaging, although program streams, transport
// streams and the player's own parser end a frame only where the next one begins.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/tests/EmulatorSession.h"
#include "RecordFiles.h"
#include "StreamCapture.h"
#include "Vorta_Ext.h"
#include "Vorta_SimPattern.h"
#include "ZStreamParser.h"

namespace {

constexpr uint64_t kBegin = 1700000000;
constexpr int32_t kFps = 25;

struct Playback {
    std::mutex mtx;
    std::vector<int32_t> pictures;  // frame numbers read from the decoded pictures
    std::atomic<int> frameBlocks{0};
    std::atomic<int> completes{0};
    std::vector<int32_t> Pictures()
    {
        std::lock_guard<std::mutex> lock(mtx);
        return pictures;
    }
};
Playback* g_play = nullptr;

void OnDecode(int32_t, int32_t, const uint8_t* pBuf, int32_t nSize, const VORTA_FRAME_INFO* pInfo, void*)
{
    if (pInfo->nType != 3 || nSize < pInfo->nWidth * pInfo->nHeight) return;
    const int32_t n = VSIM_PatternRead(pBuf, pInfo->nWidth, pInfo->nWidth, pInfo->nHeight);
    std::lock_guard<std::mutex> lock(g_play->mtx);
    g_play->pictures.push_back(n);
}

void OnStreamData(int32_t, int32_t, int32_t nKind, const uint8_t*, uint32_t, const char*, void*)
{
    if (nKind == 1) ++g_play->frameBlocks;
}

void OnComplete(int32_t, int32_t, int32_t, void*, int32_t, void*)
{
    ++g_play->completes;
}

// Frames of a stream as a parser cuts them, the ones held to the end included.
int FramesOf(const std::vector<uint8_t>& bytes)
{
    const int h = ZSP_CreateParser(0x100000);
    ZSP_InputData(h, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ZSP_Flush(h);
    int n = 0;
    ZSP_FRAME f;
    while (ZSP_GetFrame(h, &f) == 0) n += f.nFrameType != ZSP_FRAME_NONE && f.pFrameData != nullptr ? 1 : 0;
    ZSP_DestroyParser(h);
    return n;
}

class StreamEndIT : public ::testing::Test {
protected:
    // Cameras whose 30 s records number their pictures from the record's start.
    static void SetUpTestSuite()
    {
        VSIM_CaptureStreamData(1);
        nlohmann::json cfg;
        ASSERT_TRUE(DefaultPlatformConfig(cfg));
        cfg["profiles"] = nlohmann::json::parse(R"({
          "h264": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 400000, "gop": 25,
                   "seconds": 30},
          "h264a": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 400000, "gop": 25,
                    "seconds": 30, "audio": "alaw"},
          "h265": {"codec": "h265", "width": 352, "height": 288, "fps": 25, "bitrate": 300000, "gop": 25,
                   "seconds": 30}
        })");
        cfg["devices"] = nlohmann::json::parse(R"([{"id": "end-nvr", "name": "NVR", "type": 1}])");
        nlohmann::json plainPs = RecordCamera("end-ps-plain", "end-nvr", 4, "h264", "ps", {{1, kBegin, 30}});
        plainPs["make"] = "zentro";
        cfg["cameras"] =
            nlohmann::json::array({RecordCamera("end-vovu", "end-nvr", 1, "h264", "vovu", {{1, kBegin, 30}}),
                                   RecordCamera("end-h265", "end-nvr", 2, "h265", "vovu", {{1, kBegin, 30}}),
                                   RecordCamera("end-ps", "end-nvr", 3, "h264", "ps", {{1, kBegin, 30}}), plainPs,
                                   RecordCamera("end-ps-sound", "end-nvr", 5, "h264a", "ps", {{1, kBegin, 30}}),
                                   RecordCamera("end-ts", "end-nvr", 6, "h264", "ts", {{1, kBegin, 30}})});
        cfg.erase("switchPlans");
        s_h = LoginPlatform(cfg);
    }
    static void TearDownTestSuite()
    {
        VORTA_UnitExt();
        VORTA_InitExt();
        VORTA_Logout(s_h);
        VORTA_Cleanup();
        VSIM_CaptureStreamData(0);
    }
    void SetUp() override
    {
        ASSERT_GT(s_h, 0);
        g_play = &m_play;
        ASSERT_EQ(VORTA_SetMediaDataCompleteCallback(s_h, OnComplete, nullptr), 0);
    }
    void TearDown() override { VORTA_SetMediaDataCompleteCallback(s_h, nullptr, nullptr); }

    static inline int32_t s_h = 0;
    Playback m_play;
};

// A playback by time of [3 s, 13 s) shows pictures 75 to 324, the last ones too, and the stream data
// callback gets every frame of what the platform sent; the end is reported after both.
TEST_F(StreamEndIT, APlaybackShowsEveryPictureAndHandsOutEveryFrameInEveryPackaging)
{
    for (const char* camera : {"end-vovu", "end-h265", "end-ps", "end-ps-plain", "end-ps-sound", "end-ts"}) {
        SCOPED_TRACE(camera);
        m_play.pictures.clear();
        m_play.frameBlocks = 0;
        m_play.completes = 0;
        VORTA_PLAYBACK_REQUEST req{};
        snprintf(req.szCameraId, sizeof req.szCameraId, "%s", camera);
        req.nMode = 1;
        req.nStartTime = kBegin + 3;
        req.nEndTime = kBegin + 13;
        int32_t seq = 0;
        ASSERT_EQ(VORTA_StartPlaybackByTimeWithCallback(s_h, &seq, &req, nullptr, OnStreamData, nullptr, 5000), 0);
        ASSERT_EQ(VORTA_SetDecCallback(s_h, seq, OnDecode, nullptr), 0);
        ASSERT_TRUE(WaitStreamEnded(s_h, seq));
        ASSERT_TRUE(WaitUntil([&] { return m_play.completes == 1; }));
        EXPECT_EQ(m_play.frameBlocks, FramesOf(DeliveredBytes(s_h, seq)));
        std::vector<int32_t> expected;
        for (int32_t i = 3 * kFps; i < 13 * kFps; ++i) expected.push_back(i);
        EXPECT_TRUE(WaitUntil([&] { return m_play.Pictures().size() >= expected.size(); }, 5000))
            << m_play.Pictures().size() << " pictures";
        EXPECT_EQ(m_play.Pictures(), expected);
        EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
    }
}

}  // namespace
