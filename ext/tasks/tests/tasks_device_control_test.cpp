// Asynchronous PTZ commands, snapshots by camera id and switch plans on the embedded platform.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/EmulatorSession.h"
#include "tests/support/ExtTestSupport.h"
#include "tasks/TaskService.h"
#include "Vorta_SimPattern.h"

namespace {

using namespace std::chrono_literals;

// Drives the exported C functions for PTZ, snapshots, switch plans and bad input against one
// embedded platform, and checks what they return together with what the platform's journal
// recorded. One login, made before the first test and kept in g_h, serves the whole program, so
// tests clear the journal or set counters before they rely on them. PTZ results come back through
// a callback into an object on the test's stack. Snapshot tests replace the pause between capture
// attempts with functions that count the pauses and break the stream at a chosen moment. Pictures
// are judged by reading the frame number out of the image and comparing its colour with that
// frame's.
int32_t g_h = 0;

// The default platform with cam-101 answering PTZ commands after 300 ms (cam-201 answers at once,
// cam-102 has no PTZ), logged in once for the program.
class PlatformEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        nlohmann::json cfg;
        ASSERT_TRUE(DefaultPlatformConfig(cfg));
        // Only cam-101 is slowed. The gap of 300 ms is what lets a PTZ test expect its result
        // after those of commands that were sent later.
        for (auto& cam : cfg["cameras"]) {
            if (cam["id"] == "cam-101") cam["ptz"]["delayMs"] = 300;
        }
        g_h = LoginPlatform(cfg);
        ASSERT_GT(g_h, 0);
    }
    void TearDown() override
    {
        VORTA_UnitExt();
        VORTA_InitExt();
        VORTA_Logout(g_h);
        VORTA_Cleanup();
    }
};
// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment and deletes it, so nothing here may.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new PlatformEnv);

// Collects callback results for a test. Its address is handed over as pUser while it lives on the
// test's stack, so a test waits for all the results it asked for before it ends. The mutex guards
// got on both sides.
struct PtzResults {
    std::mutex mtx;
    std::condition_variable cv;
    std::vector<std::pair<int32_t, int32_t>> got;  // request id, result, in arrival order

    // Returns false if fewer than n results are there after 10 seconds. The predicate is tested
    // before the first wait, so results that arrived earlier count and a missed notification does
    // no harm.
    bool WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mtx);
        return cv.wait_for(lock, 10s, [&] { return got.size() >= n; });
    }
};

void OnPtzResult(int32_t nPDLLHandle, int32_t nRequestId, int32_t nResult, void* pUser)
{
    EXPECT_EQ(nPDLLHandle, g_h);
    auto* r = static_cast<PtzResults*>(pUser);
    std::lock_guard<std::mutex> lock(r->mtx);
    r->got.emplace_back(nRequestId, nResult);
    r->cv.notify_all();
}

VORTA_PTZ_PARAM Ptz(const char* szCamera)
{
    VORTA_PTZ_PARAM p{};
    std::snprintf(p.szCameraId, sizeof p.szCameraId, "%s", szCamera);
    p.nCommand = VORTA_PTZ_LEFT;
    p.nSpeed = 5;
    return p;
}

// Reads a text through a getter that is called twice: with a null buffer it reports the size in n,
// then it fills a buffer of that size. The final resize cuts the string at its first NUL, so that
// no padding reaches the JSON parser or a search.
std::string SimText(int32_t (*get)(char*, int32_t, int32_t*))
{
    int32_t n = 0;
    get(nullptr, 0, &n);
    std::string s(static_cast<size_t>(n), '\0');
    get(s.data(), n, &n);
    s.resize(std::strlen(s.c_str()));
    return s;
}

// Core calls of one operation in the journal, as parsed objects.
std::vector<nlohmann::json> JournalOps(const std::string& op)
{
    std::vector<nlohmann::json> out;
    // The whole journal is fetched and parsed anew at each call, so two calls can give different
    // counts. Matching entries are copied out in journal order, because the parsed document is
    // gone once the loop ends.
    for (const auto& e : nlohmann::json::parse(SimText(VSIM_GetJournal))) {
        if (e["op"] == op) out.push_back(e);
    }
    return out;
}

class PtzTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GT(g_h, 0);
        VSIM_ClearCaptures();
    }
    // Runs after the test body, when the PtzResults that pUser pointed to is already destroyed.
    // Without this a later command would report into dead stack memory.
    void TearDown() override { VORTA_SetPtzDirectionResultCallback(nullptr, nullptr); }
};

// Ids are handed out by the calls themselves, results come when the camera has answered. The calls
// give 1, 2, 3, while the result of id 1 arrives third because its camera needs 300 ms.
TEST_F(PtzTest, IdsInCallOrderResultsInCompletionOrder)
{
    PtzResults res;
    VORTA_SetPtzDirectionResultCallback(OnPtzResult, &res);
    TaskService().SetPtzRequestIdForTest(0);
    int32_t id[3] = {0, 0, 0};
    const VORTA_PTZ_PARAM slow = Ptz("cam-101"), fast = Ptz("cam-201"), none = Ptz("cam-102");
    ASSERT_EQ(VORTA_AsyncPtzDirection(g_h, &id[0], &slow), 0);
    ASSERT_EQ(VORTA_AsyncPtzDirection(g_h, &id[1], &fast), 0);
    ASSERT_EQ(VORTA_AsyncPtzDirection(g_h, &id[2], &none), 0);
    EXPECT_EQ(std::vector<int32_t>(id, id + 3), (std::vector<int32_t>{1, 2, 3}));
    ASSERT_TRUE(res.WaitFor(3));
    std::lock_guard<std::mutex> lock(res.mtx);
    // The slow camera's result comes last; the other two each with the id its call reported.
    EXPECT_EQ(res.got[2], std::make_pair(1, 0));
    // The fast camera and the one without PTZ may finish in either order, so their two results are
    // sorted by id before they are compared. Only the last place in got is fixed.
    std::vector<std::pair<int32_t, int32_t>> first(res.got.begin(), res.got.begin() + 2);
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first[0], std::make_pair(2, 0));
    EXPECT_EQ(first[1], std::make_pair(3, static_cast<int32_t>(VORTA_ERR_UNSUPPORTED)));
}

// The counter holds the last id used. From 2147483645 the next call gets 2147483646, then the
// count starts again at 1, so neither 0 nor 2147483647 appears among the ids.
TEST_F(PtzTest, IdAfter2147483646IsOne)
{
    PtzResults res;
    VORTA_SetPtzDirectionResultCallback(OnPtzResult, &res);
    TaskService().SetPtzRequestIdForTest(2147483645);
    const VORTA_PTZ_PARAM p = Ptz("cam-201");
    std::vector<int32_t> ids;
    for (int i = 0; i < 3; ++i) {
        int32_t id = 0;
        ASSERT_EQ(VORTA_AsyncPtzDirection(g_h, &id, &p), 0);
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<int32_t>{2147483646, 1, 2}));
    ASSERT_TRUE(res.WaitFor(3));
    std::lock_guard<std::mutex> lock(res.mtx);
    // Arrival order is not part of this check. Sorting a copy by id puts the two ids after the
    // restart, 1 and 2, ahead of 2147483646.
    std::vector<std::pair<int32_t, int32_t>> got = res.got;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}, {2, 0}, {2147483646, 0}}));
}

TEST_F(PtzTest, WithoutCallbackTheCommandStillRuns)
{
    // A start value of 40 makes id use visible: the two refused calls must leave it at 40, and the
    // first accepted one then gets 41.
    TaskService().SetPtzRequestIdForTest(40);
    const VORTA_PTZ_PARAM p = Ptz("cam-201");
    int32_t id = 0;
    EXPECT_EQ(VORTA_AsyncPtzDirection(g_h, nullptr, &p), 1009);
    EXPECT_EQ(VORTA_AsyncPtzDirection(g_h, &id, nullptr), 1009);
    EXPECT_EQ(TaskService().PtzRequestIdForTest(), 40);  // refused calls use no id
    ASSERT_EQ(VORTA_AsyncPtzDirection(g_h, &id, &p), 0);
    EXPECT_EQ(id, 41);
    std::string cmds;
    // With no callback set there is no signal to wait for, so the platform's command list is
    // polled, for at most 500 rounds of 10 ms, about 5 seconds. The loop ends as soon as the
    // camera's id shows up.
    for (int i = 0; i < 500 && cmds.find("cam-201") == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
        cmds = SimText(VSIM_GetPtzCommands);
    }
    EXPECT_NE(cmds.find("\"cam-201\""), std::string::npos) << cmds;
}

// ---- snapshots by camera id

std::atomic<int> g_nPauses{0};
// Off by default, so that PauseOffline then only counts pauses. The fixture does not reset it; a
// test that sets it must clear it again.
std::atomic<bool> g_bTakeOffline{false};
// Takes cam-101 offline at the first pause, right after its stream opened: it never delivers.
void PauseOffline(uint32_t)
{
    // The counter stands on the left of the && and so goes up at each call, whatever the flag
    // says. The old value is 0 only at the first pause after SetUp cleared it, so the camera is
    // switched off once.
    if (g_nPauses++ == 0 && g_bTakeOffline) VSIM_SetCameraOnline("cam-101", 0);
}
// The seq of the stream whose player exists, or 0.
int32_t StreamWithPlayer()
{
    // The lock is held for the whole walk because streams can be added and players created
    // meanwhile. An entry may be there with a null pPlayer; such a stream is passed over.
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    for (const auto& e : VortaDllExt.m_mapSeqToPlayer) {
        if (e.second.pPlayer != nullptr) return e.first.nSeq;
    }
    return 0;
}
// Waits for real only until the stream's player exists; then the stream is stalled (nothing more is
// fed) and every attempt follows at once.
std::atomic<bool> g_bStalled{false};
// Works in two phases. As long as no player exists it really sleeps, which gives the stream time
// to deliver its first data. At the first pause that finds a player it stalls the stream and sets
// the flag, and from then on it returns at once, so thousands of attempts take little time.
void PauseUntilPlayer(uint32_t nMs)
{
    ++g_nPauses;
    if (g_bStalled) return;
    const int32_t nSeq = StreamWithPlayer();
    if (nSeq == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
        return;
    }
    VSIM_StallStream(g_h, nSeq, 1);
    g_bStalled = true;
}

// Runs snapshots on the scripted player, with a journal cleared for each test and a picture path
// of its own, so that stream counts and the presence of the file speak for that test alone.
class SnapshotTest : public ScriptedExtTest {
protected:
    void SetUp() override
    {
        ScriptedExtTest::SetUp();
        ASSERT_GT(g_h, 0);
        g_nPauses = 0;
        VSIM_ClearJournal();
        // The test's name in the path keeps the tests from sharing a file. A file left by an
        // earlier run is removed first, since it would look like a picture taken now.
        m_path = ::testing::TempDir() + "snap_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::remove(m_path.c_str());
    }
    void TearDown() override
    {
        // The pause function and the camera's online state belong to objects shared by the program
        // and would carry over into later tests. The base class is torn down last, the reverse of
        // SetUp.
        TaskService().SetSnapshotSleepForTest(nullptr);
        VSIM_SetCameraOnline("cam-101", 1);
        std::remove(m_path.c_str());
        ScriptedExtTest::TearDown();
    }
    // The snapshot's live stream was opened once and closed again, locally and in the core.
    static void ExpectStreamClosed()
    {
        // The size checks are fatal so that index 0 is valid below them. They leave only this
        // helper, and the calling test goes on. Comparing the seqs shows that the stream closed is
        // the one that was opened.
        const auto opens = JournalOps("GetRealStream");
        ASSERT_EQ(opens.size(), 1u);
        const auto closes = JournalOps("CloseRealStreamBySeq");
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0]["seq"], opens[0]["seq"]);
        EXPECT_EQ(closes[0]["result"], 0);
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        EXPECT_TRUE(VortaDllExt.m_mapSeqToPlayer.empty());
    }
    std::string m_path;
};

TEST_F(SnapshotTest, CameraThatNeverDeliversGivesTheLastErrorAfter5001Attempts)
{
    g_bTakeOffline = true;
    TaskService().SetSnapshotSleepForTest(PauseOffline);
    // A non-fatal check on purpose of order: the line after it must run even on a mismatch, or the
    // flag would stay set and PauseOffline would take the camera offline in a later test too.
    EXPECT_EQ(VORTA_SnapPictureByCameraId(g_h, "cam-101", 0, m_path.c_str()), VORTA_EXT_E_NO_STREAM);
    g_bTakeOffline = false;
    // One pause before the first attempt, one after each of the 5000 failures that are retried.
    EXPECT_EQ(g_nPauses.load(), 5001);
    ExpectStreamClosed();
    EXPECT_EQ(access(m_path.c_str(), F_OK), -1);
}

TEST_F(SnapshotTest, PlayerThatCannotCaptureGivesItsError)
{
    CLumoScript::SetResult("getPic", 0);
    CLumoScript::SetPictureSize(16, 16);  // a small capture buffer for each of the 5001 attempts
    // The fixture leaves this flag alone, so it is cleared here before the pause function is
    // installed. Left at true, no pause would really wait and the player might never come into
    // being.
    g_bStalled = false;
    TaskService().SetSnapshotSleepForTest(PauseUntilPlayer);
    EXPECT_EQ(VORTA_SnapPictureByCameraId(g_h, "cam-101", 1, m_path.c_str()), VORTA_EXT_E_PICTURE);
    EXPECT_EQ(g_nPauses.load(), 5001);
    // Attempts made before the player exists fail without calling getPic, and their number depends
    // on timing. The bound leaves room for up to 1001 of them out of 5001.
    EXPECT_GE(CLumoScript::Count("getPic"), 4000u);  // most attempts reached the player
    ExpectStreamClosed();
}

TEST_F(SnapshotTest, RefusedIdsAndFailedStartsOpenNothing)
{
    // The two lengths lie on either side of the limit: an id of 63 characters still leaves room
    // for the terminator in a field of 64 bytes, one of 64 does not and is refused.
    const std::string id63(63, 'c'), id64(64, 'c');
    TaskService().SetSnapshotSleepForTest(PauseOffline);
    EXPECT_EQ(VORTA_SnapPictureByCameraId(g_h, id64.c_str(), 0, m_path.c_str()), 1009);
    EXPECT_EQ(VORTA_SnapPictureByCameraId(g_h, nullptr, 0, m_path.c_str()), 1009);
    EXPECT_EQ(VORTA_SnapPictureByCameraId(g_h, "cam-101", 0, nullptr), 1009);
    EXPECT_TRUE(JournalOps("GetRealStream").empty());
    // 63 characters reach the core whole: an unknown camera.
    EXPECT_EQ(VORTA_SnapPictureByCameraId(g_h, id63.c_str(), 0, m_path.c_str()), VORTA_ERR_NO_CAMERA);
    ASSERT_EQ(JournalOps("GetRealStream").size(), 1u);
    EXPECT_EQ(JournalOps("GetRealStream")[0]["args"]["camera"], id63);
    EXPECT_EQ(VORTA_SnapPictureByCameraId(g_h, "cam-103", 0, m_path.c_str()), VORTA_ERR_CHANNEL_OFFLINE);
    // The pause function runs only once a stream has started. Neither the refused arguments nor
    // the two starts that the core turned down got that far.
    EXPECT_EQ(g_nPauses.load(), 0);  // nothing was captured
    EXPECT_EQ(CLumoScript::Count("ctor"), 0u);
    // No free player port: the core stream the start opened all the same is closed again.
    std::vector<uint32_t> taken;
    // Takes ports until the pool answers kNoPort, so that the next start finds none. All of them
    // must be given back afterwards, or later tests could not create a player.
    for (uint32_t p = VortaDllExt.AllocPort(); p != kNoPort; p = VortaDllExt.AllocPort()) taken.push_back(p);
    EXPECT_EQ(VORTA_SnapPictureByCameraId(g_h, "cam-101", 0, m_path.c_str()), VORTA_EXT_E_NO_PORT);
    for (uint32_t p : taken) VortaDllExt.FreePort(p);
    // The journal has gathered the starts since SetUp: the unknown camera, the offline camera and
    // the one without a port. Only the last was really opened by the core, hence a single close.
    EXPECT_EQ(JournalOps("GetRealStream").size(), 3u);
    EXPECT_EQ(JournalOps("CloseRealStreamBySeq").size(), 1u);
}

// What a 32-bit BMP shows: the frame number of the emulator's pattern and the mean video-range
// chroma below the pattern's bands, over the pixels that no channel clipped.
struct BmpPicture {
    // Stays -1 when the file is missing, too short or has no usable width, which is how
    // ExpectCameraColour notices a picture that could not be read.
    int32_t nFrame = -1;
    double cb = 0, cr = 0;
};
BmpPicture ReadBmpPicture(const std::string& path)
{
    BmpPicture out;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), {});
    // A BMP starts with a file header of 14 bytes and an info header of 40, so the pixels begin at
    // byte 54 here. A file that could not be opened gives an empty vector and also leaves by this
    // line.
    if (bmp.size() < 54) return out;
    int32_t w = 0, h = 0;
    // Width and height are 32-bit values at offsets 18 and 22. They are copied because offset 18
    // is not aligned for a direct 32-bit read.
    std::memcpy(&w, &bmp[18], 4);
    std::memcpy(&h, &bmp[22], 4);
    const int32_t rows = std::abs(h);
    // The pixel loop has no checks of its own and depends on this one. At 4 bytes a pixel, a
    // picture of 352 by 288 needs 54 + 405504 = 405558 bytes.
    if (w <= 0 || bmp.size() < 54 + static_cast<size_t>(w) * rows * 4) return out;
    std::vector<uint8_t> luma(static_cast<size_t>(w) * rows);
    double sumCb = 0, sumCr = 0;
    size_t n = 0;
    const int32_t firstChromaRow = 3 * VSIM_PatternBlockSize(w);
    for (int32_t y = 0; y < rows; ++y) {
        // A positive height means that the rows are stored from the bottom up, a negative one from
        // the top down. With h = 288 the top row, y = 0, is therefore stored row 287.
        const uint8_t* row = &bmp[54 + static_cast<size_t>(h > 0 ? rows - 1 - y : y) * w * 4];
        for (int32_t x = 0; x < w; ++x) {
            const double b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2];
            // Pixels are stored as blue, green, red and a fourth byte. The weights 29, 150 and 77
            // add up to 256, so a grey pixel keeps its value. Luma is stored before the skip
            // below, since the frame number is read from the full picture.
            luma[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((29 * b + 150 * g + 77 * r) / 256);
            // A channel at 0 or 255 may have been cut off there, and the chroma worked out from it
            // would pull the mean away from the camera's. Such pixels and the rows of the bands
            // stay out of the sums.
            if (y < firstChromaRow || std::min({r, g, b}) == 0 || std::max({r, g, b}) == 255) continue;
            // Full-range chroma is scaled by 224/255 to video range around 128. Grey gives exactly
            // 128, as the factors cancel out; r = g = 100 with b = 200 gives 50 * 224 / 255, so cb
            // is about 172.
            sumCb += 128 + (-0.1687 * r - 0.3313 * g + 0.5 * b) * 224 / 255;
            sumCr += 128 + (0.5 * r - 0.4187 * g - 0.0813 * b) * 224 / 255;
            ++n;
        }
    }
    out.nFrame = VSIM_PatternRead(luma.data(), w, w, rows);
    if (n > 0) {
        out.cb = sumCb / n;
        out.cr = sumCr / n;
    }
    return out;
}

// The colour of the picture a BMP shows is the one the camera sent for that picture.
void ExpectCameraColour(const BmpPicture& pic, const char* what)
{
    // Fatal, because the frame number is cast to unsigned below and -1 would turn into a huge
    // frame. The expected chroma follows from the number alone, so the test need not know when the
    // picture was taken.
    ASSERT_GE(pic.nFrame, 0) << what;
    uint8_t cb = 0, cr = 0;
    VSIM_PatternChroma(static_cast<uint32_t>(pic.nFrame), &cb, &cr);
    EXPECT_NEAR(pic.cb, cb, 3.0) << what << " frame " << pic.nFrame;
    EXPECT_NEAR(pic.cr, cr, 3.0) << what << " frame " << pic.nFrame;
}

// The real player: the file holds the camera's picture.
TEST(SnapshotRealPlayer, PictureFileOfTheCamera)
{
    ASSERT_GT(g_h, 0);
    VSIM_ClearJournal();
    const std::string bmp = ::testing::TempDir() + "snap_real.bmp", jpg = ::testing::TempDir() + "snap_real.jpg";
    ASSERT_EQ(VORTA_SnapPictureByCameraId(g_h, "cam-101", 0, bmp.c_str()), 0);
    ASSERT_EQ(VORTA_SnapPictureByCameraId(g_h, "cam-201", 1, jpg.c_str()), 0);
    std::ifstream b(bmp, std::ios::binary), j(jpg, std::ios::binary);
    std::vector<uint8_t> vb((std::istreambuf_iterator<char>(b)), {}), vj((std::istreambuf_iterator<char>(j)), {});
    // Counts 3 bytes a pixel, the least a true-colour BMP of this size can have: 54 + 304128 =
    // 304182. It also covers the header fields read below.
    ASSERT_GE(vb.size(), 54u + 352u * 288u * 3u);
    EXPECT_EQ(vb[0], 'B');
    EXPECT_EQ(vb[1], 'M');
    int32_t w = 0, h = 0;
    std::memcpy(&w, &vb[18], 4);
    std::memcpy(&h, &vb[22], 4);
    EXPECT_EQ(w, 352);
    EXPECT_EQ(std::abs(h), 288);
    // Without a window the picture is decoded on request from the last key frame: in colour too.
    ExpectCameraColour(ReadBmpPicture(bmp), "snapshot by camera id");
    ASSERT_GT(vj.size(), 1000u);
    // FF D8 is the marker that opens a JPEG file, so picture type 1 gave a JPEG where type 0 gave
    // a BMP.
    EXPECT_EQ(vj[0], 0xFF);
    EXPECT_EQ(vj[1], 0xD8);
    EXPECT_EQ(JournalOps("CloseRealStreamBySeq").size(), 2u);
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    EXPECT_TRUE(VortaDllExt.m_mapSeqToPlayer.empty());
    std::remove(bmp.c_str());
    std::remove(jpg.c_str());
}

TEST(SnapshotRealPlayer, WindowedViewHasTheCameraColourToo)
{
    ASSERT_GT(g_h, 0);
    HWND wnd = VWIN_CreateWindow(352, 288);
    ASSERT_NE(wnd, nullptr);
    const VORTA_REALPLAY_REQUEST req = LiveRequest("cam-101");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRealplay(g_h, &seq, &req, wnd, 5000), 0);
    const std::string bmp = ::testing::TempDir() + "snap_windowed.bmp";
    // A picture a few frames past the key frame, whose colour differs from the key frame's.
    BmpPicture pic;
    // Captures again and again until the picture shows frame 3 or later. A failed capture leaves
    // pic as it was. The check is not fatal, so the stream is still stopped and the window
    // destroyed after a timeout.
    EXPECT_TRUE(WaitUntil(
        [&] {
            if (VORTA_PicCapture(g_h, seq, 0, bmp.c_str()) == 0) pic = ReadBmpPicture(bmp);
            return pic.nFrame >= 3;
        },
        20000));
    EXPECT_EQ(VORTA_StopRealplayBySeq(g_h, seq, 5000), 0);
    ExpectCameraColour(pic, "snapshot of a windowed view");
    VWIN_DestroyWindow(wnd);
    std::remove(bmp.c_str());
}

}  // namespace

namespace {

// Every switch-plan export reaches the core SDK with its arguments in their places.
TEST(SwitchPlans, EachExportPassesItsArgumentsThrough)
{
    ASSERT_GT(g_h, 0);
    // Two plans are kept side by side, one for the plain exports and one for the Ex exports with
    // an interval. Querying each by its own id shows that a change reached the plan it was meant
    // for.
    int32_t id = 0, idEx = 0;
    ASSERT_EQ(VORTA_AddSwitch(g_h, &id, "Doors", "cam-101,cam-201", "wall-2", 1000), 0);
    ASSERT_EQ(VORTA_AddSwitchEx(g_h, &idEx, "Yard", 7, "cam-301", "wall-3", 1000), 0);
    VORTA_SWITCH_INFO info{};
    ASSERT_EQ(VORTA_QuerySwitchInfo(g_h, idEx, &info), 0);
    EXPECT_STREQ(info.szName, "Yard");
    EXPECT_EQ(info.nInterval, 7);
    EXPECT_STREQ(info.szCameraIds, "cam-301");
    EXPECT_STREQ(info.szMonitorId, "wall-3");
    ASSERT_EQ(VORTA_ModifySwitch(g_h, id, "Doors 2", "cam-201", "wall-4", 1000), 0);
    ASSERT_EQ(VORTA_ModifySwitchEx(g_h, idEx, "Yard 2", 9, "cam-101", "wall-5", 1000), 0);
    ASSERT_EQ(VORTA_QuerySwitchInfo(g_h, id, &info), 0);
    EXPECT_STREQ(info.szName, "Doors 2");
    EXPECT_STREQ(info.szCameraIds, "cam-201");
    EXPECT_STREQ(info.szMonitorId, "wall-4");
    ASSERT_EQ(VORTA_QuerySwitchInfo(g_h, idEx, &info), 0);
    EXPECT_EQ(info.nInterval, 9);
    EXPECT_STREQ(info.szMonitorId, "wall-5");
    std::vector<VORTA_SWITCH_INFO> plans(8);
    // Capacity 8, a count of 0 that the query fills in, and the array to write to. The vector must
    // outlive both queries, since the list only points to it.
    VORTA_SWITCH_LIST list{static_cast<int32_t>(plans.size()), 0, plans.data()};
    ASSERT_EQ(VORTA_QuerySwitchList(g_h, &list, 1000), 0);
    // The number of plans is compared with itself before and after the delete, so plans that were
    // already on the platform do not matter.
    const int32_t nBefore = list.nCount;
    ASSERT_EQ(VORTA_DelSwitch(g_h, id, 1000), 0);
    EXPECT_EQ(VORTA_DelSwitch(g_h, id, 1000), VORTA_ERR_NO_SWITCH);
    EXPECT_EQ(VORTA_QuerySwitchInfo(g_h, id, &info), VORTA_ERR_NO_SWITCH);
    ASSERT_EQ(VORTA_QuerySwitchList(g_h, &list, 1000), 0);
    EXPECT_EQ(list.nCount, nBefore - 1);
    // The core's own refusals come back unchanged.
    EXPECT_EQ(VORTA_AddSwitch(g_h, &id, "Bad", "cam-999", "wall-1", 1000), VORTA_ERR_NO_CAMERA);
    EXPECT_EQ(VORTA_QuerySwitchList(g_h + 99, &list, 1000), VORTA_ERR_INVALID_HANDLE);
}

}  // namespace

namespace {

// The 18 exports of the overlay, task and PTZ families with bad input: each refuses with its code
// and nothing is left behind.
TEST(BadInput, EveryExportOfTheOverlayTaskAndPtzFamilies)
{
    ASSERT_GT(g_h, 0);
    VSIM_ClearJournal();
    const std::string t256(256, 'a'), id64(64, 'c');
    int32_t n = 0;
    const VORTA_PTZ_PARAM ptz = Ptz("cam-201");
    VORTA_TASK_REQUEST task{};
    task.nWindowCount = 1;  // a window without its list
    // A made-up number, not a real window. The request counts one window but has a null list, and
    // ValidRequest refuses it before the handle is looked at.
    const HWND wnd = reinterpret_cast<HWND>(0x99);
    struct Case {
        const char* name;
        int32_t got;
        int32_t want;
    } cases[] = {
        {"SetOsdTxt null text", VORTA_SetOsdTxt(g_h, 1, nullptr), 1009},
        {"SetOsdTxt no stream", VORTA_SetOsdTxt(g_h, 1, "x"), 1017},
        {"SetOsdTxtEx 256 bytes", VORTA_SetOsdTxtEx(g_h, 1, t256.c_str(), 10, 10, "", 1, 0, 1, 1, 0), 1009003},
        {"SetOsdTxtEx null font", VORTA_SetOsdTxtEx(g_h, 1, "x", 10, 10, nullptr, 1, 0, 1, 1, 0), 1009},
        {"SetOsdTxtEx width 0", VORTA_SetOsdTxtEx(g_h, 1, "x", 10, 0, "", 1, 0, 1, 1, 0), 1009},
        {"SetOsdTxtEx no stream", VORTA_SetOsdTxtEx(g_h, 1, "x", 10, 10, "", 1, 0, 1, 1, 0), 1017},
        {"CleanUpOsdInfo no record", VORTA_CleanUpOsdInfo(g_h, 1), 1017},
        {"SetIvsShowFlag no stream", VORTA_SetIvsShowFlag(g_h, 1, 1, 1), -1},
        {"SetIVSAlarmInfo null data", VORTA_SetIVSAlarmInfo(g_h, 1, 302, nullptr, 4), -1},
        {"SetIVSAlarmInfo no stream", VORTA_SetIVSAlarmInfo(g_h, 1, 302, "abcd", 4), -1},
        {"StartTask null request", VORTA_StartTask(g_h, nullptr, &wnd), 1009},
        {"StartTask null windows", VORTA_StartTask(g_h, &task, nullptr), 1009},
        {"StartTask window without list", VORTA_StartTask(g_h, &task, &wnd), 1009},
        {"StopTask no task", VORTA_StopTask(g_h, 10), 0},
        {"CloseTasksByDLLHandle unknown", VORTA_CloseTasksByDLLHandle(-5), 0},
        {"AddSwitch null id", VORTA_AddSwitch(g_h, nullptr, "a", "cam-101", "w", 10), VORTA_ERR_PARAM},
        {"AddSwitchEx unknown camera", VORTA_AddSwitchEx(g_h, &n, "a", 5, "cam-999", "w", 10), VORTA_ERR_NO_CAMERA},
        {"ModifySwitch unknown plan", VORTA_ModifySwitch(g_h, 98765, "a", nullptr, nullptr, 10), VORTA_ERR_NO_SWITCH},
        {"ModifySwitchEx unknown plan", VORTA_ModifySwitchEx(g_h, 98765, "a", 5, nullptr, nullptr, 10),
         VORTA_ERR_NO_SWITCH},
        {"DelSwitch unknown plan", VORTA_DelSwitch(g_h, 98765, 10), VORTA_ERR_NO_SWITCH},
        {"QuerySwitchList null list", VORTA_QuerySwitchList(g_h, nullptr, 10), VORTA_ERR_PARAM},
        {"QuerySwitchInfo null info", VORTA_QuerySwitchInfo(g_h, 1, nullptr), VORTA_ERR_PARAM},
        {"AsyncPtzDirection null id", VORTA_AsyncPtzDirection(g_h, nullptr, &ptz), 1009},
        {"AsyncPtzDirection null command", VORTA_AsyncPtzDirection(g_h, &n, nullptr), 1009},
        {"SetPtzDirectionResultCallback null", VORTA_SetPtzDirectionResultCallback(nullptr, nullptr), 0},
        {"SnapPictureByCameraId null id", VORTA_SnapPictureByCameraId(g_h, nullptr, 0, "/tmp/x"), 1009},
        {"SnapPictureByCameraId null path", VORTA_SnapPictureByCameraId(g_h, "cam-101", 0, nullptr), 1009},
        {"SnapPictureByCameraId 64 characters", VORTA_SnapPictureByCameraId(g_h, id64.c_str(), 0, "/tmp/x"), 1009},
        {"SnapPictureByCameraId unknown handle", VORTA_SnapPictureByCameraId(g_h + 99, "cam-101", 0, "/tmp/x"),
         VORTA_ERR_INVALID_HANDLE},
    };
    // The calls have already been made: the braces of the table evaluate them from top to bottom
    // while it is filled. This loop only compares, so a new row runs at its place in the list and
    // sees what the rows above it left.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_TRUE(JournalOps("GetRealStream").size() == 1u);  // only the unknown handle reached the core
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    EXPECT_TRUE(VortaDllExt.m_mapSeqToPlayer.empty());
    EXPECT_TRUE(TaskService().TasksForTest().empty());
}

}  // namespace
