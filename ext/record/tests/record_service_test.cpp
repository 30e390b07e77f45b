// The record service built on fakes: the core SDK scripted here (its data callbacks driven by the
// test with a transport stream ffmpeg wrote), the service's timers on a manual clock of their own.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nxo/DClock.h>

#include "core/PDLLVortaExt.h"
#include "record/DownloadSupervision.h"
#include "record/RecordService.h"
#include "TempDir.h"
#include "Vorta_Core.h"

namespace {

// Opens record and live streams with seqs 1, 2, ... and keeps their data callbacks; records every
// close as one line.
class FakeCore : public CExtCoreSdk {
public:
    struct Stream {
        VORTA_MEDIA_DATA_CB fn = nullptr;
        void* pUser = nullptr;
    };
    std::map<SeqKey, Stream> streams;
    std::vector<std::string> closes;
    int32_t nNextSeq = 1;
    int32_t nOpenResult = 0;

    int32_t GetDeviceInfoById(int32_t, const char*, int32_t* pnType) override
    {
        *pnType = 1;
        return 0;
    }
    int32_t GetRecordStreamByFile(int32_t h, int32_t* pnSeq, const VORTA_RECORDSTREAM_REQ*, VORTA_MEDIA_DATA_CB fn,
                                  void* pUser, int32_t) override
    {
        return Open(h, pnSeq, fn, pUser);
    }
    int32_t GetRealStream(int32_t h, int32_t* pnSeq, const VORTA_REALSTREAM_REQ*, VORTA_MEDIA_DATA_CB fn, void* pUser,
                          int32_t) override
    {
        return Open(h, pnSeq, fn, pUser);
    }
    int32_t SynchroCloseRecordStreamBySeq(int32_t h, int32_t nSeq, int32_t) override
    {
        return Close("record", h, nSeq);
    }
    int32_t CloseRecordStreamBySeq(int32_t h, int32_t nSeq, int32_t) override { return Close("record", h, nSeq); }
    int32_t CloseRealStreamBySeq(int32_t h, int32_t nSeq, int32_t) override { return Close("real", h, nSeq); }

    // Hands the bytes to the stream in blocks as the core does, then (bEnd) its end block.
    void Deliver(const SeqKey& key, const std::vector<uint8_t>& bytes, bool bEnd)
    {
        const Stream s = streams.at(key);
        constexpr size_t kBlock = 4096;
        for (size_t off = 0; off < bytes.size(); off += kBlock) {
            const size_t n = std::min(kBlock, bytes.size() - off);
            s.fn(key.nPDLLHandle, key.nSeq, 2, nullptr, 0, bytes.data() + off, static_cast<int32_t>(n), s.pUser);
        }
        if (bEnd) s.fn(key.nPDLLHandle, key.nSeq, 2, nullptr, 0, nullptr, 0, s.pUser);
    }

private:
    int32_t Open(int32_t h, int32_t* pnSeq, VORTA_MEDIA_DATA_CB fn, void* pUser)
    {
        if (nOpenResult != 0) return nOpenResult;
        *pnSeq = nNextSeq++;
        streams[SeqKey{h, *pnSeq}] = {fn, pUser};
        return 0;
    }
    int32_t Close(const char* szKind, int32_t h, int32_t nSeq)
    {
        closes.push_back(std::string(szKind) + " h" + std::to_string(h) + " seq" + std::to_string(nSeq));
        streams.erase(SeqKey{h, nSeq});
        return 0;
    }
};

// One second of H.264 that ffmpeg wrote in the packaging its output options name.
std::vector<uint8_t> FfmpegOutput(const std::string& output)
{
    std::vector<uint8_t> out;
    const std::string cmd = "ffmpeg -v error -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -c:v libx264 -g 25 "
                            "-pix_fmt yuv420p " +
                            output + " - 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
    pclose(p);
    return out;
}

const std::vector<uint8_t>& FfmpegTs()
{
    static const std::vector<uint8_t> bytes = FfmpegOutput("-f mpegts");
    return bytes;
}

void AppendInterleaved(std::vector<uint8_t>& out, uint8_t nChannel, const std::string& body)
{
    const uint8_t head[] = {'$', nChannel, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    out.insert(out.end(), head, head + 4);
    out.insert(out.end(), body.begin(), body.end());
}

// The RTSP interleaved packaging of one second of H.264: a session description, then one RTP packet
// per NAL unit on channel 0, one block per picture. nBrokenAt > 0: the block of that picture ends
// with a session description that is no text, which the parser refuses after it completed the picture.
std::vector<std::vector<uint8_t>> RtspInterleavedBlocks(int nBrokenAt)
{
    static const std::vector<uint8_t> es = FfmpegOutput("-bf 0 -f h264");
    std::vector<std::vector<uint8_t>> blocks(1);
    AppendInterleaved(blocks.back(), 0xFF,
                      "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\nm=video 0 RTP/AVP 96\r\n"
                      "a=rtpmap:96 H264/90000\r\n");
    uint16_t nRtpSeq = 0;
    uint32_t nRtpTime = 0;
    int nPictures = 0;
    auto nal = [&](size_t from, size_t to) {
        const bool bPicture = (es[from] & 0x1F) == 1 || (es[from] & 0x1F) == 5;
        const uint8_t header[] = {0x80,
                                  static_cast<uint8_t>(bPicture ? 0x80 | 96 : 96),
                                  static_cast<uint8_t>(nRtpSeq >> 8),
                                  static_cast<uint8_t>(nRtpSeq),
                                  static_cast<uint8_t>(nRtpTime >> 24),
                                  static_cast<uint8_t>(nRtpTime >> 16),
                                  static_cast<uint8_t>(nRtpTime >> 8),
                                  static_cast<uint8_t>(nRtpTime),
                                  0,
                                  0,
                                  0,
                                  1};
        ++nRtpSeq;
        std::string packet(header, header + sizeof header);
        packet.append(es.begin() + static_cast<std::ptrdiff_t>(from), es.begin() + static_cast<std::ptrdiff_t>(to));
        AppendInterleaved(blocks.back(), 0, packet);
        if (!bPicture) return;
        nRtpTime += 3600;
        if (++nPictures == nBrokenAt) AppendInterleaved(blocks.back(), 0xFF, "v=0\x01");
        blocks.emplace_back();
    };
    // NAL units between the start codes (the zero byte of a four-byte start code left out).
    size_t nStart = 0;
    for (size_t i = 0; i + 3 <= es.size(); ++i) {
        if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
        if (nStart > 0) nal(nStart, es[i - 1] == 0 ? i - 1 : i);
        nStart = i + 3;
    }
    if (nStart > 0) nal(nStart, es.size());
    return blocks;
}

// What the download callbacks reported, one line each.
std::vector<std::string> g_reports;

void OnFinished(int32_t, int32_t nSeq, void*)
{
    g_reports.push_back("finished " + std::to_string(nSeq));
}

void OnNetError(int32_t, int32_t nSeq, void*)
{
    g_reports.push_back("net error " + std::to_string(nSeq));
}

class RecordServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(FfmpegTs().empty()) << "ffmpeg wrote no stream";
        nxo::SetClock(m_clock);
        m_timers.Open();
        g_reports.clear();
        m_nInterval = VortaDllExt.m_IntervalTime.load();
        m_service = std::make_unique<CRecordService>(ExtPlatform{m_core, m_players, m_timers});
        m_service->SetFinishedCallback(7, OnFinished, nullptr);
        m_service->SetNetErrorCallback(7, OnNetError, nullptr);
    }
    void TearDown() override
    {
        m_service.reset();
        m_timers.Close();
        nxo::SetClock(nullptr);
        VortaDllExt.m_IntervalTime = m_nInterval;
    }
    void Advance(uint64_t ms)
    {
        m_clock->Advance(ms);
        ASSERT_TRUE(m_timers.WaitIdleForTest());
    }
    int32_t StartByFile(int32_t h, const std::string& name)
    {
        VORTA_RECORD_FILE_ENTRY entry{};
        entry.nSizeKB = static_cast<uint32_t>(FfmpegTs().size() / 1024 + 1);
        DownloadStart a;
        a.szCameraId = "cam-1";
        a.pFile = &entry;
        a.szFileName = name.c_str();
        int32_t nSeq = -1;
        EXPECT_TRUE(m_service->StartDownload(h, a, &nSeq).Ok());
        return nSeq;
    }

    TempDir m_dir;
    std::shared_ptr<nxo::DManualClock> m_clock = std::make_shared<nxo::DManualClock>(1000);
    FakeCore m_core;
    CExtPlayerFactory m_players;
    CTimerService m_timers;
    std::unique_ptr<CRecordService> m_service;
    uint32_t m_nInterval = 0;
};

// A download through the service: the stream ffmpeg wrote reaches the file byte for byte, the end
// block finishes it 3 s later, also when the disconnect interval is 3 s itself (the phase decides,
// not the interval), and the service closes the core stream and holds nothing afterwards.
TEST_F(RecordServiceTest, ADownloadWritesTheStreamAndFinishesThreeSecondsAfterItsEndBlock)
{
    VortaDllExt.m_IntervalTime = 3000;
    const std::string path = m_dir.File("dl.ts");
    const int32_t nSeq = StartByFile(7, path);
    ASSERT_EQ(nSeq, 1);
    m_core.Deliver(SeqKey{7, nSeq}, FfmpegTs(), true);
    Advance(2999);
    EXPECT_TRUE(g_reports.empty());
    Advance(1);
    EXPECT_EQ(g_reports, (std::vector<std::string>{"finished 1"}));
    EXPECT_EQ(m_core.closes, (std::vector<std::string>{"record h7 seq1"}));
    EXPECT_TRUE(m_service->DownloadsForTest().empty());
    EXPECT_EQ(ReadFileBytes(path), FfmpegTs());
}

// Silence for the disconnect interval breaks a download off: net error, no finish. Uninitialize
// closes the running downloads and record-by-camera streams in the core; a handle's close only
// those of that handle.
TEST_F(RecordServiceTest, SilenceBreaksADownloadOffAndTheShutdownsCloseWhatIsOpen)
{
    VortaDllExt.m_IntervalTime = 5000;
    const int32_t nSilent = StartByFile(7, m_dir.File("silent.ts"));
    m_core.Deliver(SeqKey{7, nSilent}, {FfmpegTs().begin(), FfmpegTs().begin() + 8192}, false);
    Advance(5000);
    EXPECT_EQ(g_reports, (std::vector<std::string>{"net error 1"}));
    EXPECT_EQ(m_core.closes, (std::vector<std::string>{"record h7 seq1"}));

    m_core.closes.clear();
    StartByFile(7, m_dir.File("a.ts"));
    StartByFile(8, m_dir.File("b.ts"));
    int32_t nCam = -1;
    const std::string camPath = m_dir.File("cam.ts");
    ASSERT_TRUE(m_service->StartRecordByCamera(8, "cam-2", camPath.c_str(), &nCam).Ok());
    m_core.Deliver(SeqKey{8, nCam}, FfmpegTs(), false);
    m_service->CloseHandle(7);
    EXPECT_EQ(m_core.closes, (std::vector<std::string>{"record h7 seq2"}));
    m_service->Uninitialize();
    EXPECT_EQ(m_core.closes, (std::vector<std::string>{"record h7 seq2", "record h8 seq3", "real h8 seq4"}));
    RecordCounts counts;
    m_service->AddRecordCounts(counts);
    for (const auto& [name, n] : counts) EXPECT_EQ(n, 0u) << name;
    // The record-by-camera file holds the whole stream, its last frame (held by the parser) too.
    EXPECT_EQ(ReadFileBytes(camPath), FfmpegTs());
}

// A core that refuses the open: its code goes out as it came, nothing is held.
TEST_F(RecordServiceTest, ARefusedOpenIsForwardedAndLeavesNothing)
{
    m_core.nOpenResult = VORTA_ERR_CHANNEL_OFFLINE;
    VORTA_RECORD_FILE_ENTRY entry{};
    DownloadStart a;
    a.szCameraId = "cam-1";
    a.pFile = &entry;
    const std::string path = m_dir.File("x.mp4");
    a.szFileName = path.c_str();
    a.nFormat = VORTA_FORMAT_MP4;
    int32_t nSeq = -1;
    const ExtStatus st = m_service->StartDownload(7, a, &nSeq);
    EXPECT_EQ(st.result, ExtResult::kForwarded);
    EXPECT_EQ(st.nForwarded, VORTA_ERR_CHANNEL_OFFLINE);
    EXPECT_EQ(nSeq, -1);
    EXPECT_TRUE(m_service->DownloadsForTest().empty());
}

// The phase alone says what an expiry of a download's timer reports, whatever interval the timer
// was armed with; the timers are not opened here (each call on them is a no-op), the expiry is
// called as the timer thread calls it. The interval is what the timer was last armed with: once
// the end block came, later data does not put the end off.
TEST(DownloadSupervision, ThePhaseSaysWhatAnExpiryReports)
{
    using EExpiry = CDownloadSupervision::EExpiry;
    struct Case {
        const char* name;
        void (*steps)(CDownloadSupervision&);
        EExpiry expiry;
        uint32_t nInterval;
    };
    const Case cases[] = {
        {"the end block with a 3 s disconnect interval", [](CDownloadSupervision& s) { s.ArmEnd(); },
         EExpiry::kFinished, kDownloadEndMs},
        {"silence", [](CDownloadSupervision& s) { s.OnData(false, 3000); }, EExpiry::kSilent, 3000},
        {"silence after the interval went from 3 s to 6 s", [](CDownloadSupervision& s) { s.OnData(false, 6000); },
         EExpiry::kSilent, 6000},
        {"a cascaded camera's block arms the end", [](CDownloadSupervision& s) { s.OnData(true, 3000); },
         EExpiry::kFinished, kDownloadEndMs},
        {"data after the end block", [](CDownloadSupervision& s) { s.ArmEnd(), s.OnData(false, 6000); },
         EExpiry::kFinished, kDownloadEndMs},
        {"an expiry that races with a pause", [](CDownloadSupervision& s) { s.Pause(); }, EExpiry::kNothing, 3000},
        {"paused, then the end block", [](CDownloadSupervision& s) { s.OnData(false, 6000), s.Pause(), s.ArmEnd(); },
         EExpiry::kNothing, kDownloadEndMs},
        {"paused, the end block, resumed", [](CDownloadSupervision& s) { s.Pause(), s.ArmEnd(), s.Resume(true, 6000); },
         EExpiry::kFinished, kDownloadEndMs},
        {"paused and resumed without an end", [](CDownloadSupervision& s) { s.Pause(), s.Resume(false, 6000); },
         EExpiry::kSilent, 6000},
    };
    CTimerService timers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDownloadSupervision s;
        s.Start(timers, nullptr, 3000);
        c.steps(s);
        EXPECT_EQ(s.Interval(), c.nInterval);
        EXPECT_EQ(s.Expire(), c.expiry);
        // An end is reported once: later expiries and end blocks report nothing.
        if (c.expiry != EExpiry::kNothing) {
            EXPECT_EQ(s.Phase(), DownloadPhase::kEnded);
            EXPECT_EQ(s.Expire(), EExpiry::kNothing);
            EXPECT_FALSE(s.ArmEnd());
        }
    }
}

// What an AVI download loses never reaches its file, so it is checked by what the stream brought: the
// pictures of a block the parser refused are not given to the recording player, and the end of the
// stream finds them among the input that no record taken holds: the net error comes before the finish.
TEST_F(RecordServiceTest, AnAviDownloadReportsThePicturesOfARefusedBlockAsLost)
{
    VortaDllExt.m_IntervalTime = 5000;
    const struct {
        int nBrokenAt;
        std::vector<std::string> reports;
    } cases[] = {{0, {"finished 1"}}, {10, {"net error 2", "finished 2"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nBrokenAt);
        g_reports.clear();
        const std::vector<std::vector<uint8_t>> blocks = RtspInterleavedBlocks(c.nBrokenAt);
        ASSERT_GT(blocks.size(), 20u) << "ffmpeg wrote no stream";
        VORTA_RECORD_FILE_ENTRY entry{};
        entry.nSizeKB = 100;
        DownloadStart a;
        a.szCameraId = "cam-1";
        a.pFile = &entry;
        const std::string path = m_dir.File(std::to_string(c.nBrokenAt));
        a.szFileName = path.c_str();
        a.nFormat = VORTA_FORMAT_AVI;
        int32_t nSeq = -1;
        ASSERT_TRUE(m_service->StartDownload(7, a, &nSeq).Ok());
        const FakeCore::Stream s = m_core.streams.at(SeqKey{7, nSeq});
        for (const auto& b : blocks) s.fn(7, nSeq, 2, nullptr, 0, b.data(), static_cast<int32_t>(b.size()), s.pUser);
        s.fn(7, nSeq, 2, nullptr, 0, nullptr, 0, s.pUser);
        Advance(3000);
        EXPECT_EQ(g_reports, c.reports);
    }
}

}  // namespace
