// Faults of the platform while streams run, for every streaming family on the embedded platform and
// the real player: a stalled stream and an offline camera are each reported once through the
// disconnect callback with the family's play mode (downloads: the net error callback, then the
// disconnect callback, then they stop themselves with a file holding exactly the bytes that came);
// corrupted bytes are played through without a report, and a corrupted download is either
// byte-exact or reports its loss. Nothing hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <nxo/nxo_log.h>

#include "core/tests/EmulatorSession.h"
#include "core/PDLLVortaExt.h"
#include "record/RecordService.h"
#include "core/tests/RegistryProbe.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kIntervalMs = 300;

// Reports per seq, as the callbacks give them.
struct Reports {
    std::mutex mtx;
    std::map<int32_t, std::vector<int32_t>> disconnects;  // seq -> play modes reported
    std::map<int32_t, int> firstFrames, netErrors, finished, completes;
    std::map<int32_t, std::string> downloadEvents;  // seq -> 'e' net error, 'f' finished, in order
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mtx);
        downloadEvents.clear();
        disconnects.clear();
        firstFrames.clear();
        netErrors.clear();
        finished.clear();
        completes.clear();
    }
    int Count(std::map<int32_t, int>& m, int32_t seq)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return m.count(seq) ? m[seq] : 0;
    }
    std::vector<int32_t> Disconnects(int32_t seq)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return disconnects.count(seq) ? disconnects[seq] : std::vector<int32_t>{};
    }
} g_reports;

void OnDisconnect(int32_t, int32_t seq, const char*, uint32_t, int32_t mode, void*)
{
    std::lock_guard<std::mutex> lock(g_reports.mtx);
    g_reports.disconnects[seq].push_back(mode);
}
// Set while a test wants each stream held by the platform from its first frame on: a record is sent
// as fast as the player takes it (a second or so for a whole file), so a fault applied a moment
// after the first frame may meet a playback that has already ended on a busy machine. Held from
// inside the data path, the stream is in progress, with its player open, when the fault comes.
std::atomic<bool> g_holdAtFirstFrame{false};

void OnFirstFrame(int32_t h, int32_t seq, const char*, uint32_t, int32_t, int32_t, void*)
{
    if (g_holdAtFirstFrame) VSIM_StallStream(h, seq, 1);
    std::lock_guard<std::mutex> lock(g_reports.mtx);
    ++g_reports.firstFrames[seq];
}
// Downloads come as fast as they are written, too: one is held, once, from inside its data path when
// its progress first reaches this percentage (of the size the test announces).
constexpr int32_t kHoldDownloadAtPercent = 3;
std::mutex g_heldMtx;
std::set<int32_t> g_heldDownloads;
void OnProgressHold(int32_t h, int32_t seq, int32_t nPercent, void*)
{
    if (nPercent < kHoldDownloadAtPercent) return;
    std::lock_guard<std::mutex> lock(g_heldMtx);
    if (g_heldDownloads.insert(seq).second) VSIM_StallStream(h, seq, 1);
}
void OnComplete(int32_t, int32_t seq, int32_t, void*, int32_t, void*)
{
    std::lock_guard<std::mutex> lock(g_reports.mtx);
    ++g_reports.completes[seq];
}
void OnNetError(int32_t, int32_t seq, void*)
{
    std::lock_guard<std::mutex> lock(g_reports.mtx);
    ++g_reports.netErrors[seq];
    g_reports.downloadEvents[seq] += 'e';
}
void OnFinished(int32_t, int32_t seq, void*)
{
    std::lock_guard<std::mutex> lock(g_reports.mtx);
    ++g_reports.finished[seq];
    g_reports.downloadEvents[seq] += 'f';
}

enum class Fault { Stall, Offline, Corrupt };
const char* FaultName(Fault f)
{
    return f == Fault::Stall ? "stall" : f == Fault::Offline ? "offline" : "corrupt";
}

uint64_t DeliveredBytes(int32_t h, int32_t seq)
{
    VSIM_STREAM_STATS st{};
    VSIM_GetStreamStats(h, seq, &st);
    return st.nBytes;
}

int32_t StreamState(int32_t h, int32_t seq)
{
    VSIM_STREAM_STATS st{};
    VSIM_GetStreamStats(h, seq, &st);
    return st.nState;
}

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> CapturedBytes(int32_t h, int32_t seq)
{
    uint64_t total = 0;
    VSIM_GetStreamData(h, seq, nullptr, 0, &total);
    std::vector<uint8_t> bytes(total);
    VSIM_GetStreamData(h, seq, bytes.data(), bytes.size(), &total);
    return bytes;
}

class FaultTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("VORTA_AUDIO_SOURCE", "tone:1000", 1);
        s_h = LoginDefaultPlatform();
    }
    static void TearDownTestSuite()
    {
        VORTA_Logout(s_h);
        VORTA_Cleanup();
    }
    void SetUp() override
    {
        ASSERT_GT(s_h, 0);
        g_reports.Clear();
        ASSERT_EQ(VORTA_SetMediaDataDisconnectCallback(OnDisconnect, nullptr), 0);
        ASSERT_EQ(VORTA_SetMediaDataFirstFrameCallback(OnFirstFrame, nullptr), 0);
        ASSERT_EQ(VORTA_SetMediaDataCompleteCallback(s_h, OnComplete, nullptr), 0);
        ASSERT_EQ(VORTA_SetDownloadNetErrorCallback(s_h, OnNetError, nullptr), 0);
        ASSERT_EQ(VORTA_SetDownloadFinishedCallback(s_h, OnFinished, nullptr), 0);
        VORTA_SetMediaDataDisconnectTimer(kIntervalMs);
    }
    void TearDown() override
    {
        g_holdAtFirstFrame = false;
        VORTA_SetMediaDataDisconnectTimer(30000);
        VORTA_SetMediaDataCompleteCallback(s_h, nullptr, nullptr);
        VORTA_SetDownloadNetErrorCallback(s_h, nullptr, nullptr);
        VORTA_SetDownloadFinishedCallback(s_h, nullptr, nullptr);
        VORTA_SetDownloadProgressCallback(s_h, nullptr, nullptr);
        VSIM_CaptureStreamData(0);
        registry_probe::ExpectNothingHeld("after the fault run");
    }

    // Applies the fault to a stream that is delivering; a corruption hits bytes not yet sent (the
    // stream is held while the bytes are chosen).
    static void Inflict(Fault f, int32_t seq, const char* szCamera, uint32_t nCorrupt = 300)
    {
        switch (f) {
            case Fault::Stall: ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0); break;
            case Fault::Offline: ASSERT_EQ(VSIM_SetCameraOnline(szCamera, 0), 0); break;
            case Fault::Corrupt:
                ASSERT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
                // 300 bytes by default: less than a disconnect interval of the slowest stream (talk
                // audio, 8000 bytes a second), so the frames lost with them leave no silence to report.
                s_nCorruptEnd = DeliveredBytes(s_h, seq) + 500 + nCorrupt;
                ASSERT_EQ(VSIM_CorruptStream(s_h, seq, s_nCorruptEnd - nCorrupt, nCorrupt, 0x5A), 0);
                ASSERT_EQ(VSIM_StallStream(s_h, seq, 0), 0);
                break;
        }
    }
    static void Heal(Fault f, int32_t seq, const char* szCamera)
    {
        if (f == Fault::Stall) VSIM_StallStream(s_h, seq, 0);
        if (f == Fault::Offline) VSIM_SetCameraOnline(szCamera, 1);
    }
    // A stall or an offline camera gives one disconnect report with the play mode, and no second one
    // however long the silence lasts; a corruption gives none while the stream goes on.
    static void ExpectReportedOnce(Fault f, int32_t seq, int32_t nPlayMode)
    {
        if (f == Fault::Corrupt) {
            // Until the corrupted bytes and a little more have come, or the stream has ended.
            EXPECT_TRUE(WaitUntil([&] {
                VSIM_STREAM_STATS st{};
                VSIM_GetStreamStats(s_h, seq, &st);
                return st.nBytes > s_nCorruptEnd + 20000 || st.nEndBlocks > 0;
            }));
            std::this_thread::sleep_for(std::chrono::milliseconds(kIntervalMs));
            EXPECT_TRUE(g_reports.Disconnects(seq).empty());
            return;
        }
        EXPECT_TRUE(WaitUntil([&] { return !g_reports.Disconnects(seq).empty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * kIntervalMs));
        EXPECT_EQ(g_reports.Disconnects(seq), std::vector<int32_t>{nPlayMode});
    }
    static bool HasPlayer(int32_t seq)
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{s_h, seq});
        return it != VortaDllExt.m_mapSeqToPlayer.end() && it->second.pPlayer != nullptr;
    }

    static int32_t s_h;
    static uint64_t s_nCorruptEnd;  // the stream's byte count once the last corrupted byte has come
};
int32_t FaultTest::s_h = 0;
uint64_t FaultTest::s_nCorruptEnd = 0;

struct FaultRun {
    Fault fault;
    const char* camera;
};

// Live views: the player keeps playing through corrupted bytes and after the fault is healed.
TEST_F(FaultTest, LiveViewLossesAreReportedOnceAndPlayResumes)
{
    for (const FaultRun& r : {FaultRun{Fault::Stall, "cam-101"}, FaultRun{Fault::Offline, "cam-301"},
                              FaultRun{Fault::Corrupt, "cam-201"}}) {
        SCOPED_TRACE(FaultName(r.fault));
        const VORTA_REALPLAY_REQUEST req = LiveRequest(r.camera);
        int32_t seq = 0;
        ASSERT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), 0);
        ASSERT_TRUE(WaitUntil([&] { return HasPlayer(seq); }));
        Inflict(r.fault, seq, r.camera);
        ExpectReportedOnce(r.fault, seq, 1);
        Heal(r.fault, seq, r.camera);
        const uint64_t before = DeliveredBytes(s_h, seq);
        EXPECT_TRUE(WaitUntil([&] { return DeliveredBytes(s_h, seq) > before; })) << "the stream goes on";
        EXPECT_EQ(g_reports.Count(g_reports.firstFrames, seq), 1);
        EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
    }
}

// Remote playbacks: losses are reported with play mode 2; a corrupted playback still ends once.
TEST_F(FaultTest, PlaybackLossesAreReportedOnceAndACorruptedOneEnds)
{
    g_holdAtFirstFrame = true;
    for (const FaultRun& r : {FaultRun{Fault::Stall, "cam-101"}, FaultRun{Fault::Offline, "cam-201"},
                              FaultRun{Fault::Corrupt, "cam-301"}}) {
        SCOPED_TRACE(FaultName(r.fault));
        VORTA_PLAYBACK_REQUEST req{};
        snprintf(req.szCameraId, sizeof req.szCameraId, "%s", r.camera);
        req.nFlag = 1;
        req.nSource = 1;
        int32_t seq = 0;
        ASSERT_EQ(VORTA_StartPlaybackByFile(s_h, &seq, &req, nullptr, 5000), 0);
        ASSERT_TRUE(WaitUntil([&] { return HasPlayer(seq); }));
        ASSERT_EQ(StreamState(s_h, seq), 3) << "held at its first frame";
        Inflict(r.fault, seq, r.camera);
        // An offline camera alone keeps the stream silent (a stall is let go by Heal, a corruption
        // lets it go itself).
        if (r.fault == Fault::Offline) {
            ASSERT_EQ(VSIM_StallStream(s_h, seq, 0), 0);
        }
        ExpectReportedOnce(r.fault, seq, 2);
        Heal(r.fault, seq, r.camera);
        if (r.fault == Fault::Corrupt) {
            EXPECT_TRUE(WaitUntil([&] { return g_reports.Count(g_reports.completes, seq) > 0; }, 20000));
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * kIntervalMs));
            EXPECT_EQ(g_reports.Count(g_reports.completes, seq), 1);
            EXPECT_TRUE(g_reports.Disconnects(seq).empty()) << "an ended playback is not reported as lost";
        }
        EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seq, 5000), 0);
    }
}

// Talks: losses are reported with play mode 3; corrupted device voice plays on without a report.
TEST_F(FaultTest, TalkLossesAreReportedOnce)
{
    for (const FaultRun& r : {FaultRun{Fault::Stall, "cam-2101"}, FaultRun{Fault::Offline, "cam-2501"},
                              FaultRun{Fault::Corrupt, "cam-2101"}}) {
        SCOPED_TRACE(FaultName(r.fault));
        VORTA_TALK_REQUEST req{};
        snprintf(req.szCameraId, sizeof req.szCameraId, "%s", r.camera);
        req.nAudioType = 2;
        req.nAudioBit = 16;
        req.nSampleRate = 8000;
        int32_t seq = 0;
        ASSERT_EQ(VORTA_StartTalk(s_h, &seq, &req, 5000), 0);
        ASSERT_TRUE(WaitUntil([&] { return HasPlayer(seq); }));
        Inflict(r.fault, seq, r.camera);
        ExpectReportedOnce(r.fault, seq, 3);
        Heal(r.fault, seq, r.camera);
        EXPECT_EQ(VORTA_StopTalkBySeq(s_h, seq, 5000), 0);
    }
}

// Downloads: a lost download reports its net error and its disconnect (play mode 7) once each, never
// finishes, removes itself and keeps what came (the file is the sent bytes up to the last whole
// frame; own-format cameras only: a transport stream's packets are written frame by frame, so a cut
// one need not be a prefix). A download whose bytes were corrupted on the way (own format, transport
// stream, hikvision program stream) finishes once and either holds exactly the bytes the platform
// sent with no error, or reports the net error before its finished report. The downloads run side
// by side, so that the end timers of all of them take one wait.
TEST_F(FaultTest, DownloadsAreByteExactOrReportedAsFailed)
{
    VSIM_CaptureStreamData(1);
    {
        std::lock_guard<std::mutex> lock(g_heldMtx);
        g_heldDownloads.clear();
    }
    ASSERT_EQ(VORTA_SetDownloadProgressCallback(s_h, OnProgressHold, nullptr), 0);
    struct Run {
        Fault fault;
        const char* camera;
        int32_t seq;
        std::string path;
    };
    std::vector<Run> runs;
    for (const FaultRun& f :
         {FaultRun{Fault::Stall, "cam-101"}, FaultRun{Fault::Offline, "cam-102"}, FaultRun{Fault::Corrupt, "cam-101"},
          FaultRun{Fault::Corrupt, "cam-301"}, FaultRun{Fault::Corrupt, "cam-201"}}) {
        runs.push_back(Run{f.fault, f.camera, 0,
                           "/tmp/vorta-fault-dl-" + std::to_string(getpid()) + "-" + std::to_string(runs.size())});
    }
    for (Run& r : runs) {
        VORTA_RECORD_FILE_ENTRY file{};
        file.nIndex = 1;
        file.nSizeKB = 4000;
        ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &r.seq, r.camera, &file, r.path.c_str()), 0);
        // Held by its progress callback once part of it has come, so that the fault meets a
        // download in progress.
        ASSERT_TRUE(WaitUntil([&] { return StreamState(s_h, r.seq) == 3; })) << "held in progress";
        // Corruption: 3000 bytes, many packets and frames of each packaging.
        Inflict(r.fault, r.seq, r.camera, 3000);
        if (r.fault == Fault::Offline) {
            ASSERT_EQ(VSIM_StallStream(s_h, r.seq, 0), 0);
        }
    }
    auto inRegistry = [&](int32_t seq) { return RecordService().DownloadsForTest().count(SeqKey{s_h, seq}) > 0; };
    for (Run& r : runs) {
        SCOPED_TRACE(std::string(FaultName(r.fault)) + " " + r.camera);
        EXPECT_TRUE(WaitUntil([&] { return !inRegistry(r.seq); }, 20000)) << "a download ends by itself";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kIntervalMs));
    for (Run& r : runs) {
        SCOPED_TRACE(std::string(FaultName(r.fault)) + " " + r.camera);
        Heal(r.fault, r.seq, r.camera);
        const std::vector<uint8_t> sent = CapturedBytes(s_h, r.seq);
        const std::vector<uint8_t> written = ReadFile(r.path);
        std::string events;
        {
            std::lock_guard<std::mutex> lock(g_reports.mtx);
            events = g_reports.downloadEvents[r.seq];
        }
        if (r.fault == Fault::Corrupt) {
            EXPECT_TRUE(g_reports.Disconnects(r.seq).empty());
            // Program and transport streams keep a damaged packet in the record after it: their
            // files stay byte-exact. An own-format frame with a damaged header cannot be kept.
            const bool bContainer = std::string(r.camera) != "cam-101";
            if (bContainer) {
                EXPECT_TRUE(written == sent) << "wrote " << written.size() << " of " << sent.size();
            }
            if (written == sent) {
                EXPECT_EQ(events, "f") << "a byte-exact download reports no error";
            } else {
                EXPECT_EQ(events, "ef") << "wrote " << written.size() << " of " << sent.size()
                                        << " bytes sent: the loss must be reported before finished";
            }
        } else {
            EXPECT_EQ(events, "e") << "one net error, no finished report";
            EXPECT_EQ(g_reports.Disconnects(r.seq), std::vector<int32_t>{7});
            EXPECT_GT(written.size(), 50000u);
            ASSERT_LE(written.size(), sent.size());
            EXPECT_TRUE(std::equal(written.begin(), written.end(), sent.begin())) << "the file is not what was sent";
        }
        std::remove(r.path.c_str());
    }
}

// A download whose file cannot be created (its folder does not exist) loses every block, one whose
// file refuses the writes (a full disk) loses what it cannot write: each says so through the net
// error callback, once, before its finished report.
TEST_F(FaultTest, DownloadIntoAFileThatCannotTakeItReportsTheLoss)
{
    std::map<int32_t, std::string> seqs;
    for (const std::string path : {"/tmp/vorta-no-such-folder/x.dat", "/dev/full"}) {
        VORTA_RECORD_FILE_ENTRY file{};
        file.nIndex = 3;
        file.nSizeKB = 2000;
        int32_t seq = 0;
        ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seq, "cam-101", &file, path.c_str()), 0);
        seqs[seq] = path;
    }
    for (const auto& [seq, path] : seqs)
        ASSERT_TRUE(WaitUntil([&] { return g_reports.Count(g_reports.finished, seq) > 0; }, 20000)) << path;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kIntervalMs));
    for (const auto& [seq, path] : seqs) {
        SCOPED_TRACE(path);
        {
            std::lock_guard<std::mutex> lock(g_reports.mtx);
            EXPECT_EQ(g_reports.downloadEvents[seq], "ef");
        }
        EXPECT_TRUE(g_reports.Disconnects(seq).empty());
    }
    EXPECT_TRUE(WaitUntil([&] { return RecordService().DownloadsForTest().empty(); }));
}

// The failure lines of the extension's log, as the application's log callback receives them.
struct FailureLog {
    std::mutex mtx;
    std::vector<std::string> lines;
    static void On(int level, const char* text, void* pUser)
    {
        auto* self = static_cast<FailureLog*>(pUser);
        if (level < 6) return;
        std::lock_guard<std::mutex> lock(self->mtx);
        self->lines.emplace_back(text);
    }
    size_t Count(const std::string& a, const std::string& b)
    {
        std::lock_guard<std::mutex> lock(mtx);
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(a) != std::string::npos && l.find(b) != std::string::npos;
        }));
    }
};

// A record-by-camera file has no callback: what it loses (bytes the parser skipped in a corrupted
// own-format stream, writes a full disk refused) is logged as a failure once per block that lost
// data, and its total once at the stop. A clean file logs nothing.
TEST_F(FaultTest, RecordByCameraLossesAreLoggedOncePerBlockAndAtTheStop)
{
    struct Run {
        const char* what;
        std::string path;
        bool bCorrupt;
        bool bLoses;
    };
    const std::string dir = "/tmp/vorta-fault-rec-" + std::to_string(getpid());
    const Run runs[] = {{"clean", dir + "-clean.vovu", false, false},
                        {"corrupted", dir + "-corrupt.vovu", true, true},
                        {"full disk", "/dev/full", false, true}};
    FailureLog log;
    nxo_log_set_callback(&FailureLog::On, &log);
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        int32_t seq = 0;
        ASSERT_EQ(VORTA_StartRecordByCameraId(s_h, "cam-101", r.path.c_str(), &seq), 0);
        while (DeliveredBytes(s_h, seq) < 20000) std::this_thread::yield();
        if (r.bCorrupt) Inflict(Fault::Corrupt, seq, "cam-101", 3000);
        const uint64_t until = (r.bCorrupt ? s_nCorruptEnd : DeliveredBytes(s_h, seq)) + 20000;
        ASSERT_TRUE(WaitUntil([&] { return DeliveredBytes(s_h, seq) > until; }));
        EXPECT_EQ(VORTA_StopRecordCameraIdBySeq(s_h, seq, 0), 0);
        VSIM_STREAM_STATS st{};
        VSIM_GetStreamStats(s_h, seq, &st);
        const std::string tag = "nSeq=" + std::to_string(seq) + " ";
        const size_t perBlock = log.Count(tag, "in this block");
        if (r.bLoses) {
            EXPECT_GE(perBlock, 1u);
            EXPECT_LT(perBlock, st.nBlocks) << "once per block that lost data, not per byte or per frame";
        } else {
            EXPECT_EQ(perBlock, 0u);
        }
        EXPECT_EQ(log.Count(tag, "is incomplete"), r.bLoses ? 1u : 0u);
        if (r.path != "/dev/full") std::remove(r.path.c_str());
    }
    nxo_log_set_callback(nullptr, nullptr);
}

// A stream of each family stopped while the platform holds it (stalled, or its camera offline):
// every stop returns without waiting for data that will not come.
TEST_F(FaultTest, StopsDuringAFaultReturn)
{
    const VORTA_REALPLAY_REQUEST live = LiveRequest("cam-101");
    VORTA_PLAYBACK_REQUEST pb{};
    snprintf(pb.szCameraId, sizeof pb.szCameraId, "%s", "cam-201");
    pb.nFlag = 1;
    pb.nSource = 1;
    VORTA_TALK_REQUEST talk{};
    snprintf(talk.szCameraId, sizeof talk.szCameraId, "%s", "cam-2101");
    talk.nAudioType = 2;
    talk.nAudioBit = 16;
    talk.nSampleRate = 8000;
    VORTA_RECORD_FILE_ENTRY file{};
    file.nIndex = 1;
    const std::string path = "/tmp/vorta-fault-stop-" + std::to_string(getpid()) + ".dat";
    int32_t seqLive = 0, seqPb = 0, seqTalk = 0, seqDl = 0, seqRec = 0;
    ASSERT_EQ(VORTA_StartRealplay(s_h, &seqLive, &live, nullptr, 5000), 0);
    ASSERT_EQ(VORTA_StartPlaybackByFile(s_h, &seqPb, &pb, nullptr, 5000), 0);
    ASSERT_EQ(VORTA_StartTalk(s_h, &seqTalk, &talk, 5000), 0);
    ASSERT_EQ(VORTA_DownloadRecordByFile(s_h, &seqDl, "cam-101", &file, path.c_str()), 0);
    ASSERT_EQ(VORTA_StartRecordByCameraId(s_h, "cam-301", (path + ".rec").c_str(), &seqRec), 0);
    ASSERT_TRUE(WaitUntil([&] { return HasPlayer(seqLive) && HasPlayer(seqPb) && HasPlayer(seqTalk); }));
    for (int32_t seq : {seqLive, seqPb, seqTalk, seqDl}) EXPECT_EQ(VSIM_StallStream(s_h, seq, 1), 0);
    EXPECT_EQ(VSIM_SetCameraOnline("cam-301", 0), 0);
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seqLive, 5000), 0);
    EXPECT_EQ(VORTA_StopPlaybackBySeq(s_h, seqPb, 5000), 0);
    EXPECT_EQ(VORTA_StopTalkBySeq(s_h, seqTalk, 5000), 0);
    EXPECT_EQ(VORTA_StopDownloadRecord(s_h, seqDl), 0);
    EXPECT_EQ(VORTA_StopRecordCameraIdBySeq(s_h, seqRec, 0), 0);
    EXPECT_EQ(VSIM_SetCameraOnline("cam-301", 1), 0);
    std::remove(path.c_str());
    std::remove((path + ".rec").c_str());
}

}  // namespace
