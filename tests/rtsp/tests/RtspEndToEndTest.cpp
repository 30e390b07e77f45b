// The SDK's exports against a real RTSP/ONVIF server (vorta-rtsp-testserver on 127.0.0.1): live views
// of every codec decoded in frame order, faults of the server reported as failed starts, a camera
// that stops reported disconnected, playback by time forward and backward, downloads by time into
// the stream's own file and into MP4, talk reaching the camera's back channel, and open/close rounds
// that leave no session behind.
#include "PlatformSession.h"
#include "ProbeFile.h"
#include "RtspServerProcess.h"
#include "WaitUntil.h"

#include <Vorta_Ext.h>
#include <Vorta_SimPattern.h>
#include <ZStreamParser.h>
#include <vwin/Windows.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Frame numbers of the pictures decoded per stream.
struct Pictures {
    std::mutex mtx;
    std::map<int32_t, std::vector<int32_t>> frames;
    std::map<int32_t, int32_t> unreadable;

    size_t Count(int32_t nSeq)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return frames[nSeq].size();
    }
    std::vector<int32_t> Of(int32_t nSeq)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return frames[nSeq];
    }
};
Pictures g_pics;

void OnDecode(int32_t, int32_t nSeq, const uint8_t* pBuf, int32_t nSize, const VORTA_FRAME_INFO* pInfo, void*)
{
    if (nSize < pInfo->nWidth * pInfo->nHeight * 3 / 2) return;  // I420 pictures only
    const int32_t n = VSIM_PatternRead(pBuf, pInfo->nWidth, pInfo->nWidth, pInfo->nHeight);
    std::lock_guard<std::mutex> lock(g_pics.mtx);
    if (n < 0)
        ++g_pics.unreadable[nSeq];
    else
        g_pics.frames[nSeq].push_back(n);
}

VORTA_REALPLAY_REQUEST LiveRequest(const char* pCamera)
{
    VORTA_REALPLAY_REQUEST req = {};
    snprintf(req.szCameraId, sizeof req.szCameraId, "%s", pCamera);
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    return req;
}

int OpenFds()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// The server's site with one more camera: the main camera's recording as a record whose size the
// site does not give (no "sizeKB").
nlohmann::json WithUnsizedRecord(nlohmann::json site)
{
    for (const auto& c : site["site"]["cameras"]) {
        if (c["id"] != "rtsp-h264") continue;
        nlohmann::json unsized = c;
        unsized["id"] = unsized["name"] = "rtsp-unsized";
        unsized.erase("backchannel");
        for (auto& r : unsized["records"]) r.erase("sizeKB");
        site["site"]["cameras"].push_back(unsized);
        break;
    }
    return site;
}

class RtspEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("VORTA_AUDIO_SOURCE", "tone:1000", 1);
        s_talkDump = ::testing::TempDir() + "rtsp-talk-aac-" + std::to_string(getpid()) + ".rtp";
        remove(s_talkDump.c_str());
        s_server = new RtspServerProcess({"--talk-dump", s_talkDump});
        if (!s_server->Ok()) return;
        s_h = LoginPlatform(WithUnsizedRecord(s_server->Site()));
        if (s_h != 0) VORTA_InitExt();
    }
    static void TearDownTestSuite()
    {
        if (s_h != 0) {
            VORTA_UnitExt();
            VORTA_Logout(s_h);
        }
        VORTA_Cleanup();
        delete s_server;
        s_server = nullptr;
        remove(s_talkDump.c_str());
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_server->Ok());
        ASSERT_NE(s_h, 0);
    }
    static int32_t RecordBegin() { return s_server->Info()["recordBegin"].get<int32_t>(); }
    static RtspServerProcess* s_server;
    static int32_t s_h;
    static std::string s_talkDump;  // the RTP packets the AAC back channel received
};
RtspServerProcess* RtspEndToEnd::s_server = nullptr;
std::string RtspEndToEnd::s_talkDump;
int32_t RtspEndToEnd::s_h = 0;

// Each codec and transport: pictures decoded, all with their frame number, each the one after the one
// before (the camera's clip of 50 pictures repeats). The camera that mixes packets of a foreign
// source and payload type into its stream shows only its own pictures.
TEST_F(RtspEndToEnd, LiveViewsDecodePicturesInFrameOrder)
{
    const int nClip = s_server->Info()["liveClipFrames"];
    const char* cameras[] = {"rtsp-h264", "rtsp-h265", "rtsp-aac", "rtsp-h264-digest", "rtsp-h264-udp", "rtsp-foreign"};
    std::map<int32_t, std::string> seqs;
    for (const char* pCamera : cameras) {
        const VORTA_REALPLAY_REQUEST req = LiveRequest(pCamera);
        int32_t seq = 0;
        ASSERT_EQ(VORTA_GetRealYUVStream(s_h, &seq, &req, OnDecode, nullptr, 5000), 0) << pCamera;
        seqs[seq] = pCamera;
    }
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (auto& [seq, cam] : seqs)
                if (g_pics.Count(seq) < 30) return false;
            return true;
        },
        30000));
    for (auto& [seq, cam] : seqs) {
        const std::vector<int32_t> f = g_pics.Of(seq);
        EXPECT_GE(f.size(), 30u) << cam;
        EXPECT_EQ(g_pics.unreadable[seq], 0) << cam;
        for (size_t i = 1; i < f.size(); ++i) EXPECT_EQ(f[i], (f[i - 1] + 1) % nClip) << cam << " picture " << i;
    }
    for (auto& [seq, cam] : seqs) EXPECT_EQ(VORTA_CloseRealYUVStreamBySeq(s_h, seq, 5000), 0) << cam;
}

// The stream data of a live view carries the camera's sound: the stream parser finds audio frames of
// the codec the camera announces beside the pictures.
TEST_F(RtspEndToEnd, LiveStreamDataCarriesTheSound)
{
    struct Capture {
        std::mutex mtx;
        std::vector<uint8_t> bytes;
    };
    struct Case {
        const char* pCamera;
        uint32_t nAudioEncode;
    };
    for (const Case& c :
         {Case{"rtsp-h264", ZSP_ENC_AUDIO_144}, Case{"rtsp-h265", ZSP_ENC_AUDIO_145}, Case{"rtsp-aac", ZSP_ENC_AAC}}) {
        SCOPED_TRACE(c.pCamera);
        Capture cap;
        const VORTA_REALPLAY_REQUEST req = LiveRequest(c.pCamera);
        int32_t seq = 0;
        auto onData = +[](int32_t, int32_t, int32_t, const uint8_t* pData, uint32_t nLen, const char*, void* pUser) {
            auto* cp = static_cast<Capture*>(pUser);
            std::lock_guard<std::mutex> lock(cp->mtx);
            cp->bytes.insert(cp->bytes.end(), pData, pData + nLen);
        };
        ASSERT_EQ(VORTA_StartRealplayWithCallback(s_h, &seq, &req, nullptr, onData, &cap, 5000), 0);
        // About 1.3 s of stream: 65 G.711 packets or 20 AAC frames beside the pictures.
        WaitUntil(
            [&] {
                std::lock_guard<std::mutex> lock(cap.mtx);
                return cap.bytes.size() > 100000;
            },
            2500);
        EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
        const int hParser = ZSP_CreateParser(1 << 20);
        ASSERT_GT(hParser, 0);
        ZSP_InputData(hParser, cap.bytes.data(), static_cast<uint32_t>(cap.bytes.size()));
        ZSP_Flush(hParser);
        std::map<uint32_t, int> frames;  // encode type -> frames
        for (ZSP_FRAME f; ZSP_GetFrame(hParser, &f) == 0;) ++frames[f.nEncodeType];
        ZSP_DestroyParser(hParser);
        EXPECT_GT(frames[c.nAudioEncode], 10) << "audio frames of encode type " << c.nAudioEncode;
    }
}

// Each refusal of the camera is the start's result, as the core SDK documents them.
TEST_F(RtspEndToEnd, ServerFaultsAreTheStartsResult)
{
    struct Case {
        const char* pCamera;
        int32_t nResult;
    };
    for (const Case& c : {Case{"rtsp-401", VORTA_ERR_LOGIN}, Case{"rtsp-404", VORTA_ERR_NO_CAMERA},
                          Case{"rtsp-503", VORTA_ERR_TOO_MANY_STREAMS}, Case{"rtsp-461", VORTA_ERR_UNSUPPORTED},
                          Case{"rtsp-454", VORTA_ERR_CONNECT}, Case{"rtsp-close", VORTA_ERR_CONNECT},
                          Case{"rtsp-bad-sdp", VORTA_ERR_PROTOCOL}, Case{"rtsp-bad-reply", VORTA_ERR_PROTOCOL}}) {
        SCOPED_TRACE(c.pCamera);
        const VORTA_REALPLAY_REQUEST req = LiveRequest(c.pCamera);
        int32_t seq = 0;
        EXPECT_EQ(VORTA_GetRealYUVStream(s_h, &seq, &req, OnDecode, nullptr, 5000), c.nResult);
    }
}

std::atomic<int> g_nDisconnects{0};
std::string g_strDisconnected;

TEST_F(RtspEndToEnd, CameraThatStopsSendingIsReportedDisconnected)
{
    ASSERT_EQ(VORTA_SetMediaDataDisconnectCallback(
                  [](int32_t, int32_t, const char* szCamera, uint32_t nLen, int32_t, void*) {
                      g_strDisconnected.assign(szCamera, strnlen(szCamera, nLen));
                      ++g_nDisconnects;
                  },
                  nullptr),
              0);
    VORTA_SetMediaDataDisconnectTimer(1000);
    const VORTA_REALPLAY_REQUEST req = LiveRequest("rtsp-stall");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_GetRealYUVStream(s_h, &seq, &req, OnDecode, nullptr, 5000), 0);
    // The camera sends for 2 s and then nothing, its session open.
    EXPECT_TRUE(WaitUntil([] { return g_nDisconnects > 0; }, 10000));
    EXPECT_EQ(g_strDisconnected, "rtsp-stall");
    EXPECT_GT(g_pics.Count(seq), 10u);
    EXPECT_EQ(VORTA_CloseRealYUVStreamBySeq(s_h, seq, 5000), 0);
    VORTA_SetMediaDataDisconnectTimer(30000);
}

std::atomic<int> g_bPlaybackEnd{0};

// A playback by time of the camera's recording: its pictures are the recorded ones from the range's
// start on, in order, at four times the pace too; backward they come in falling order.
TEST_F(RtspEndToEnd, PlaybackByTimeForwardFasterAndBackward)
{
    VORTA_SetPlaybackPosCallback(
        s_h, [](int32_t, int32_t, uint32_t, int32_t bEnd, void*) { g_bPlaybackEnd = g_bPlaybackEnd | (bEnd != 0); },
        nullptr, 100);
    HWND wnd = VWIN_CreateWindow(352, 288);
    VORTA_PLAYBACK_REQUEST req = {};
    snprintf(req.szCameraId, sizeof req.szCameraId, "rtsp-h264");
    req.nStartTime = static_cast<uint64_t>(RecordBegin()) + 2;
    req.nEndTime = req.nStartTime + 4;
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartPlaybackByTimeWithCallback(s_h, &seq, &req, wnd, nullptr, nullptr, 5000), 0);
    ASSERT_TRUE(WaitUntil([&] { return VORTA_SetDecCallback(s_h, seq, OnDecode, nullptr) == 0; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= 5; }, 10000));
    EXPECT_EQ(VORTA_SetPlaybackSpeed(s_h, seq, 32, 5000), 0);  // 4x
    EXPECT_TRUE(WaitUntil([] { return g_bPlaybackEnd.load() != 0; }, 20000));
    // The player shows what it still holds after the end of the data.
    size_t nShown = 0;
    while (WaitUntil([&] { return g_pics.Count(seq) > nShown; }, 1000)) nShown = g_pics.Count(seq);
    std::vector<int32_t> f = g_pics.Of(seq);
    ASSERT_FALSE(f.empty());
    // The recording's pictures carry their own number: 2 s in is picture 50. The player decodes ahead
    // of what it shows, and the decode callback can only be set once it exists (the first frame makes
    // it): the pictures of the first group or two may be decoded before.
    EXPECT_GE(f.front(), 50);
    EXPECT_LT(f.front(), 100);
    for (size_t i = 1; i < f.size(); ++i) EXPECT_EQ(f[i], f[i - 1] + 1) << i;
    EXPECT_EQ(f.back(), 149);
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);

    g_bPlaybackEnd = 0;
    req.nStartTime = static_cast<uint64_t>(RecordBegin()) + 1;
    req.nEndTime = req.nStartTime + 8;
    ASSERT_EQ(VORTA_StartPlaybackByTimeWithCallback(s_h, &seq, &req, wnd, nullptr, nullptr, 5000), 0);
    ASSERT_TRUE(WaitUntil([&] { return VORTA_SetDecCallback(s_h, seq, OnDecode, nullptr) == 0; }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= 5; }, 10000));
    EXPECT_EQ(VORTA_SetBackwardPlaybackSpeed(s_h, seq, 8, 5000), 0);
    const size_t nForward = g_pics.Count(seq);
    EXPECT_TRUE(WaitUntil([&] { return g_pics.Count(seq) >= nForward + 40; }, 20000));
    f = g_pics.Of(seq);
    int nFalling = 0, nRising = 0;
    for (size_t i = nForward + 5; i < f.size(); ++i) (f[i] < f[i - 1] ? nFalling : nRising)++;
    EXPECT_GT(nFalling, nRising * 4) << "backward: " << nFalling << " falling, " << nRising << " rising";
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
    VWIN_DestroyWindow(wnd);
}

std::atomic<int> g_nFinished{0}, g_nNetErrors{0};

// What a download by time of [begin+1, begin+5) left: the raw file (the stream's own bytes) read
// back by the stream parser, and the same range converted into MP4 read by ffprobe.
struct Downloaded {
    bool bFinished = false;
    int nNetErrors = 0;
    int nRawPictures = 0;
    int64_t nRawBytes = 0;
    int64_t nAccounted = 0;
    int64_t nSkipped = -1;
    ProbedFile mp4;
};

Downloaded DownloadFourSeconds(int32_t h, uint64_t nBegin)
{
    Downloaded d;
    g_nFinished = 0;
    g_nNetErrors = 0;
    VORTA_SetDownloadFinishedCallback(
        h, [](int32_t, int32_t, void*) { ++g_nFinished; }, nullptr);
    VORTA_SetDownloadNetErrorCallback(
        h, [](int32_t, int32_t, void*) { ++g_nNetErrors; }, nullptr);
    const uint64_t nStart = nBegin + 1, nEnd = nStart + 4;
    const std::string raw = ::testing::TempDir() + "rtsp-download.bin";
    const std::string mp4 = ::testing::TempDir() + "rtsp-download.mp4";
    int32_t seqRaw = 0, seqMp4 = 0;
    if (VORTA_DownloadRecordByTime(h, &seqRaw, "rtsp-h264", 0, nStart, nEnd, raw.c_str(), 10000) != 0 ||
        VORTA_DownloadRecordByTimeEx(h, &seqMp4, "rtsp-h264", 0, nStart, nEnd, mp4.c_str(), VORTA_FORMAT_MP4, 0) != 0)
        return d;
    d.bFinished = WaitUntil([] { return g_nFinished >= 2; }, 30000);
    d.nNetErrors = g_nNetErrors;
    VORTA_StopDownloadRecord(h, seqRaw);
    VORTA_StopDownloadRecord(h, seqMp4);
    if (FILE* pFile = fopen(raw.c_str(), "rb")) {
        const int hParser = ZSP_CreateParser(1 << 20);
        std::vector<uint8_t> block(65536);
        auto drain = [&] {
            for (ZSP_FRAME f; ZSP_GetFrame(hParser, &f) == 0;) {
                d.nAccounted += f.nStreamLen;
                if (f.nFrameType == ZSP_FRAME_VIDEO) ++d.nRawPictures;
            }
        };
        for (size_t n; (n = fread(block.data(), 1, block.size(), pFile)) > 0;) {
            d.nRawBytes += static_cast<int64_t>(n);
            ZSP_InputData(hParser, block.data(), static_cast<uint32_t>(n));
            drain();
        }
        fclose(pFile);
        ZSP_Flush(hParser);
        drain();
        ZSP_GetParam(hParser, "bytes_skipped", &d.nSkipped);
        ZSP_DestroyParser(hParser);
    }
    d.mp4 = ProbeFile(mp4);
    return d;
}

// Both downloads finish without a loss report; the raw file is the stream's packaging through and
// through (every byte in a record), the MP4 a readable H.264 file.
TEST_F(RtspEndToEnd, DownloadByTimeIntoFileAndMp4)
{
    const Downloaded d = DownloadFourSeconds(s_h, static_cast<uint64_t>(RecordBegin()));
    EXPECT_TRUE(d.bFinished);
    EXPECT_EQ(d.nNetErrors, 0);
    EXPECT_GT(d.nRawPictures, 0);
    EXPECT_EQ(d.nSkipped, 0);
    EXPECT_EQ(d.nAccounted, d.nRawBytes);
    EXPECT_TRUE(d.mp4.ok);
    const ProbedStream* pVideo = d.mp4.Find("video");
    ASSERT_NE(pVideo, nullptr);
    EXPECT_EQ(pVideo->codec, "h264");
    EXPECT_GT(pVideo->frames, 0);
}

// Every picture of the range, 4 s of 25 a second from the key picture at the start, in both files.
TEST_F(RtspEndToEnd, DownloadHoldsEveryPictureOfTheRange)
{
    const Downloaded d = DownloadFourSeconds(s_h, static_cast<uint64_t>(RecordBegin()));
    EXPECT_EQ(d.nRawPictures, 100);
    const ProbedStream* pVideo = d.mp4.Find("video");
    ASSERT_NE(pVideo, nullptr);
    EXPECT_EQ(pVideo->frames, 100);
}

// A record without a size: the download by time starts and runs to its finish (it used to return 0
// without starting anything); its progress, with nothing to be measured against, is the one 100.
TEST_F(RtspEndToEnd, DownloadByTimeOfARecordWithoutSizeRuns)
{
    static std::mutex s_mtx;
    static std::vector<int32_t> s_percents;
    g_nFinished = 0;
    VORTA_SetDownloadFinishedCallback(
        s_h, [](int32_t, int32_t, void*) { ++g_nFinished; }, nullptr);
    VORTA_SetDownloadProgressCallback(
        s_h,
        [](int32_t, int32_t, int32_t nPercent, void*) {
            std::lock_guard<std::mutex> lock(s_mtx);
            s_percents.push_back(nPercent);
        },
        nullptr);
    const uint64_t nStart = static_cast<uint64_t>(RecordBegin()) + 1;
    const std::string file = ::testing::TempDir() + "rtsp-unsized.bin";
    std::remove(file.c_str());
    int32_t seq = -1;
    ASSERT_EQ(VORTA_DownloadRecordByTime(s_h, &seq, "rtsp-unsized", 0, nStart, nStart + 2, file.c_str(), 10000), 0);
    ASSERT_NE(seq, -1) << "nothing started";
    EXPECT_TRUE(WaitUntil([] { return g_nFinished >= 1; }, 30000));
    VORTA_StopDownloadRecord(s_h, seq);
    VORTA_SetDownloadProgressCallback(s_h, nullptr, nullptr);
    {
        std::lock_guard<std::mutex> lock(s_mtx);
        EXPECT_EQ(s_percents, std::vector<int32_t>{100});
    }
    FILE* pFile = fopen(file.c_str(), "rb");
    ASSERT_NE(pFile, nullptr);
    fseek(pFile, 0, SEEK_END);
    EXPECT_GT(ftell(pFile), 10000);
    fclose(pFile);
}

// Talk: the operator's voice (a tone) goes to the camera's back channel as G.711 A-law.
TEST_F(RtspEndToEnd, TalkReachesTheBackChannel)
{
    VORTA_TALK_REQUEST req = {};
    snprintf(req.szCameraId, sizeof req.szCameraId, "rtsp-h264");
    req.nAudioType = 2;
    req.nAudioBit = 16;
    req.nSampleRate = 8000;
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartTalk(s_h, &seq, &req, 5000), 0);
    nlohmann::json stats;
    EXPECT_TRUE(WaitUntil(
        [&] {
            stats = s_server->Stats();
            return stats.is_object() && stats["mounts"]["/talk"]["talkPackets"].get<int>() >= 20;
        },
        10000));
    EXPECT_EQ(VORTA_StopTalkBySeq(s_h, seq, 5000), 0);
    EXPECT_EQ(stats["mounts"]["/talk"]["talkPayloadType"], 8);
    EXPECT_GT(stats["mounts"]["/talk"]["talkBytes"].get<int>(), 20 * 80);
}

// AAC talk: the captured voice (a 1000 Hz tone at 16000 Hz) goes to a camera whose back channel is
// AAC (mpeg4-generic, 16000 Hz mono) as RTP with one AU header a packet and timestamps 1024 apart;
// what the camera received, cut by those headers, is AAC that ffprobe decodes whole.
TEST_F(RtspEndToEnd, AacTalkReachesAnAacBackChannel)
{
    VORTA_TALK_REQUEST req = {};
    snprintf(req.szCameraId, sizeof req.szCameraId, "rtsp-talk-aac");
    req.nAudioType = 22;
    req.nAudioBit = 16;
    req.nSampleRate = 16000;
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartTalk(s_h, &seq, &req, 5000), 0);
    nlohmann::json stats;
    const auto packets = nlohmann::json::json_pointer("/mounts/~1talk~1aac/talkPackets");
    EXPECT_TRUE(WaitUntil(
        [&] {
            stats = s_server->Stats();
            return stats.is_object() && stats.value(packets, 0) >= 20;
        },
        10000))
        << stats.dump();
    EXPECT_EQ(VORTA_StopTalkBySeq(s_h, seq, 5000), 0);
    EXPECT_EQ(stats.value(nlohmann::json::json_pointer("/mounts/~1talk~1aac/talkPayloadType"), -1), 96);

    std::vector<uint8_t> dump;
    if (FILE* f = fopen(s_talkDump.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) dump.insert(dump.end(), buf, buf + n);
        fclose(f);
    }
    std::vector<uint8_t> adts;
    size_t nPackets = 0;
    uint32_t nFirstTs = 0, nLastTs = 0;
    for (size_t off = 0; off + 2 <= dump.size(); ++nPackets) {
        const size_t len = static_cast<size_t>(dump[off] << 8 | dump[off + 1]);
        ASSERT_LE(off + 2 + len, dump.size());
        const uint8_t* k = dump.data() + off + 2;
        off += 2 + len;
        ASSERT_GE(len, 17u);
        EXPECT_EQ(k[1], 0x80 | 96) << "marker and payload type, packet " << nPackets;
        const uint32_t ts = static_cast<uint32_t>(k[4]) << 24 | k[5] << 16 | k[6] << 8 | k[7];
        if (nPackets > 0) {
            EXPECT_EQ(ts - nLastTs, 1024u) << "timestamp step, packet " << nPackets;
        } else {
            nFirstTs = ts;
        }
        nLastTs = ts;
        EXPECT_EQ(k[12] << 8 | k[13], 16) << "AU-headers-length, packet " << nPackets;
        const size_t size = static_cast<size_t>(k[14] << 5 | k[15] >> 3);
        EXPECT_EQ(k[15] & 7, 0) << "AU index, packet " << nPackets;
        EXPECT_EQ(16 + size, len) << "AU size, packet " << nPackets;
        // ADTS for AAC-LC, 16000 Hz, mono around the AU the header names.
        const size_t n = std::min(size, len - 16) + 7;
        const uint8_t head[7] = {0xFF,
                                 0xF1,
                                 (1 << 6) | (8 << 2),
                                 static_cast<uint8_t>((1 << 6) | (n >> 11)),
                                 static_cast<uint8_t>(n >> 3),
                                 static_cast<uint8_t>(((n & 7) << 5) | 0x1F),
                                 0xFC};
        adts.insert(adts.end(), head, head + 7);
        adts.insert(adts.end(), k + 16, k + 16 + (n - 7));
    }
    ASSERT_GE(nPackets, 20u);
    const std::string file = s_talkDump + ".aac";
    if (FILE* f = fopen(file.c_str(), "wb")) {
        fwrite(adts.data(), 1, adts.size(), f);
        fclose(f);
    }
    const ProbedFile probe = ProbeFile(file);
    EXPECT_TRUE(probe.ok);
    const ProbedStream* audio = probe.Find("audio");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->codec, "aac");
    // Every frame decodes, and the decoded span is the RTP timestamps' span, within one frame.
    const double span = (nLastTs - nFirstTs + 1024) / 16000.0;
    EXPECT_NEAR(audio->frames * 1024 / 16000.0, span, 1024 / 16000.0);
    EXPECT_EQ(static_cast<size_t>(audio->frames), nPackets);
    std::string rate;
    if (FILE* p = popen(
            ("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 '" + file + "'").c_str(), "r")) {
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, p)) rate.append(buf, n);
        pclose(p);
    }
    EXPECT_EQ(rate, "16000,1\n");
    remove(file.c_str());
}

// A call answered with a site camera: the operator's voice goes to the camera's back channel as
// G.711 A-law, as a talk's does, and the hang-up closes the call.
TEST_F(RtspEndToEnd, CallWithASiteCameraReachesTheBackChannel)
{
    // The packets the talk mount's back channel took so far (none before its first talk).
    auto talkPackets = [](nlohmann::json& stats) {
        stats = s_server->Stats();
        return stats.is_object() ? stats.value(nlohmann::json::json_pointer("/mounts/~1talk/talkPackets"), 0) : 0;
    };
    nlohmann::json stats;
    const int nBefore = talkPackets(stats);
    const int32_t audio[3] = {2, 16, 8000};
    int32_t seq = 0;
    ASSERT_EQ(VORTA_InviteCallExt(s_h, &seq, "rtsp-h264", audio, nullptr, 5000), 0);
    EXPECT_EQ(VORTA_OpenAudioRecord(s_h, seq, 1), 0);
    EXPECT_TRUE(WaitUntil([&] { return talkPackets(stats) >= nBefore + 20; }, 10000)) << stats.dump();
    EXPECT_EQ(VORTA_ByeCallExt(s_h, seq, nullptr, 0, 5000), 0);
    EXPECT_EQ(stats.value(nlohmann::json::json_pointer("/mounts/~1talk/talkPayloadType"), -1), 8);
}

// Opening and closing a live view many times leaves no session on the camera and no descriptor or
// thread in the process.
TEST_F(RtspEndToEnd, OpenCloseRoundsLeaveNothingBehind)
{
    // 1000 rounds take about 50 s; the sanitizer builds run fewer (RTSP_ROUNDS), VORTA_RTSP_ROUNDS any.
    const int nRounds = getenv("VORTA_RTSP_ROUNDS") != nullptr ? atoi(getenv("VORTA_RTSP_ROUNDS")) : RTSP_ROUNDS;
    const VORTA_REALPLAY_REQUEST req = LiveRequest("rtsp-shared");
    int32_t seq = 0;
    // One round first, so that what stays for the process's life (threads of pools, caches) exists.
    ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
    ASSERT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
    const int nFds = OpenFds();
    for (int i = 0; i < nRounds; ++i) {
        ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0) << "round " << i;
        ASSERT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0) << "round " << i;
    }
    nlohmann::json stats;
    EXPECT_TRUE(WaitUntil(
        [&] {
            stats = s_server->Stats();
            return stats.is_object() && stats["mounts"]["/live/shared"]["open"] == 0;
        },
        10000))
        << stats.dump();
    EXPECT_LE(OpenFds(), nFds + 2);
}

}  // namespace
