// Live views on the embedded platform through the real player: decoded pictures in frame order for
// every packaging, snapshots, asynchronous start and stop, start failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/tests/PlatformSuite.h"
#include "Vorta_Ext.h"
#include "Vorta_SimPattern.h"

namespace {

using namespace std::chrono_literals;

// Filled by OnDecode and read by the tests, with both maps guarded by mtx. Nothing clears them
// between tests, so entries are told apart by seq alone.
struct Pictures {
    std::mutex mtx;
    std::condition_variable cv;
    std::map<int32_t, std::vector<int32_t>> frames;  // seq -> frame numbers read from the pictures
    // Pictures whose pattern read came back negative, counted apart so that frames holds only
    // numbers from 0 up.
    std::map<int32_t, int32_t> unreadable;
};
Pictures g_pics;

void OnDecode(int32_t, int32_t nSeq, const uint8_t* pBuf, int32_t nSize, const VORTA_FRAME_INFO* pInfo, void*)
{
    // The pattern read covers width * height bytes of luma, for 352x288 that is 101376, so a
    // shorter buffer must not reach it. Anything skipped here is not counted as unreadable either.
    if (pInfo->nType != 3 || nSize < pInfo->nWidth * pInfo->nHeight) return;  // I420 pictures only
    const int32_t n = VSIM_PatternRead(pBuf, pInfo->nWidth, pInfo->nWidth, pInfo->nHeight);
    std::lock_guard<std::mutex> lock(g_pics.mtx);
    if (n < 0) {
        ++g_pics.unreadable[nSeq];
    } else {
        g_pics.frames[nSeq].push_back(n);
    }
    g_pics.cv.notify_all();
}

class RealplayIT : public PlatformSuite<> {};

struct Result {
    std::mutex mtx;
    std::condition_variable cv;
    std::vector<std::vector<int32_t>> started;  // handle, id, seq, result
    std::vector<std::vector<int32_t>> stopped;  // handle, seq, result
};
Result g_res;
void OnStarted(int32_t h, uint32_t id, int32_t seq, int32_t r, void*)
{
    std::lock_guard<std::mutex> lock(g_res.mtx);
    // The tests index these columns by position: 1 is the request id, 2 the seq, 3 the result.
    g_res.started.push_back({h, static_cast<int32_t>(id), seq, r});
    g_res.cv.notify_all();
}
void OnStopped(int32_t h, int32_t seq, int32_t r, void*)
{
    std::lock_guard<std::mutex> lock(g_res.mtx);
    g_res.stopped.push_back({h, seq, r});
    g_res.cv.notify_all();
}

// First in this program: the first asynchronous request gets id 1.
TEST_F(RealplayIT, AsyncStartAndStopReportThroughTheirCallbacks)
{
    // Both callbacks are set before the first request, so no result can arrive unheard.
    ASSERT_EQ(VORTA_SetRealPlayResultCallback(OnStarted, nullptr), 0);
    ASSERT_EQ(VORTA_SetStopRealPlayResultCallback(OnStopped, nullptr), 0);
    const VORTA_REALPLAY_REQUEST good = LiveRequest("cam-101");
    const VORTA_REALPLAY_REQUEST offline = LiveRequest("cam-103");
    uint32_t id1 = 0, id2 = 0;
    ASSERT_EQ(VORTA_StartRealplayAsync(s_h, &id1, &good, nullptr), 0);
    // A request for an offline camera is still accepted with 0; its failure arrives only through
    // OnStarted, with seq 0.
    ASSERT_EQ(VORTA_StartRealplayAsync(s_h, &id2, &offline, nullptr), 0);
    EXPECT_EQ(id1, 1u);
    EXPECT_EQ(id2, 2u);
    EXPECT_EQ(VORTA_StartRealplayAsync(s_h, nullptr, &good, nullptr), VORTA_EXT_E_NULL_ARG);
    std::unique_lock<std::mutex> lock(g_res.mtx);
    ASSERT_TRUE(g_res.cv.wait_for(lock, 20s, [] { return g_res.started.size() == 2; }));
    std::map<int32_t, std::vector<int32_t>> byId;
    // The two results may arrive in either order, so they are looked up by request id and not by
    // position.
    for (auto& r : g_res.started) byId[r[1]] = r;
    EXPECT_EQ(byId[1][3], 0);
    EXPECT_GT(byId[1][2], 0);
    EXPECT_EQ(byId[2][2], 0);
    EXPECT_EQ(byId[2][3], VORTA_ERR_CHANNEL_OFFLINE);
    const int32_t seq = byId[1][2];
    // OnStopped takes this mutex, so it is released across the stop call; holding it would block a
    // callback that arrives meanwhile.
    lock.unlock();
    ASSERT_EQ(VORTA_StopRealplayBySeqAsync(s_h, seq), 0);
    lock.lock();
    ASSERT_TRUE(g_res.cv.wait_for(lock, 20s, [] { return g_res.stopped.size() == 1; }));
    EXPECT_EQ(g_res.stopped[0], (std::vector<int32_t>{s_h, seq, 0}));
    lock.unlock();
    VORTA_SetRealPlayResultCallback(nullptr, nullptr);
    VORTA_SetStopRealPlayResultCallback(nullptr, nullptr);
}

TEST_F(RealplayIT, EveryPackagingDeliversDecodedPicturesInFrameOrder)
{
    const char* cameras[] = {"cam-101", "cam-201", "cam-301", "cam-1801"};  // VOVU, PS, TS, type-18 fragments
    std::map<int32_t, std::string> seqs;
    for (const char* cam : cameras) {
        const VORTA_REALPLAY_REQUEST req = LiveRequest(cam);
        int32_t seq = 0;
        ASSERT_EQ(VORTA_GetRealYUVStream(s_h, &seq, &req, OnDecode, nullptr, 5000), 0) << cam;
        seqs[seq] = cam;
    }
    {
        std::unique_lock<std::mutex> lock(g_pics.mtx);
        // The outcome is kept and asserted only after the loop below, so that a timeout first
        // reports which camera fell short.
        const bool all = g_pics.cv.wait_for(lock, 30s, [&] {
            for (auto& [seq, cam] : seqs) {
                // A seq without pictures gets an empty vector from operator[], and size 0 keeps
                // the wait going.
                if (g_pics.frames[seq].size() < 12) return false;
            }
            return true;
        });
        for (auto& [seq, cam] : seqs) {
            const auto& f = g_pics.frames[seq];
            EXPECT_GE(f.size(), 12u) << cam;
            EXPECT_EQ(g_pics.unreadable[seq], 0) << cam;
            // The camera's clip loops: only after its last picture do the numbers start again at 0.
            const int32_t nClip = ClipFrames(cam.c_str());
            // Without a positive clip length the wrap check below means nothing: with 0 it would
            // look for a previous number of -1, which OnDecode never stores.
            ASSERT_GT(nClip, 0) << cam;
            for (size_t i = 1; i < f.size(); ++i) {
                // A view may join the clip anywhere, so the first number is not checked, only each
                // step. With a clip of 50 pictures, 48, 49, 0, 1 passes, while 47, 49 (a gap), 49,
                // 49 (a repeat) and 48, 0 (an early restart) fail.
                EXPECT_TRUE(f[i] == f[i - 1] + 1 || (f[i] == 0 && f[i - 1] == nClip - 1))
                    << cam << " picture " << i << ": " << f[i - 1] << " then " << f[i];
            }
        }
        ASSERT_TRUE(all);
    }
    // Closed after the lock is released: OnDecode needs g_pics.mtx, and a close that waits for a
    // running callback could not finish while this thread held it.
    for (auto& [seq, cam] : seqs) EXPECT_EQ(VORTA_CloseRealYUVStreamBySeq(s_h, seq, 5000), 0) << cam;
}

TEST_F(RealplayIT, SnapshotIsTheCurrentPicture)
{
    HWND wnd = VWIN_CreateWindow(352, 288);
    ASSERT_NE(wnd, nullptr);
    const VORTA_REALPLAY_REQUEST req = LiveRequest("cam-101");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_StartRealplayEx(s_h, &seq, &req, wnd, 1, 5000), 0);
    ASSERT_EQ(VORTA_SetDecCallback(s_h, seq, OnDecode, nullptr), 0);
    int32_t nLastBefore;
    size_t nLastIndex;
    {
        std::unique_lock<std::mutex> lock(g_pics.mtx);
        ASSERT_TRUE(g_pics.cv.wait_for(lock, 20s, [&] { return g_pics.frames[seq].size() >= 3; }));
        // An index is kept, not an iterator, because later push_back calls may move the vector's
        // storage. The numbers are only ever appended, so the index goes on naming the same
        // picture.
        nLastIndex = g_pics.frames[seq].size() - 1;
        nLastBefore = g_pics.frames[seq].back();
    }
    int32_t w = 0, h = 0;
    ASSERT_EQ(VORTA_GetPictureSize(s_h, seq, &w, &h), 0);
    ASSERT_EQ(w, 352);
    ASSERT_EQ(h, 288);
    const std::string path = ::testing::TempDir() + "/snap.bmp";
    ASSERT_EQ(VORTA_PicCapture(s_h, seq, 0, path.c_str()), 0);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // 54 bytes of BMP headers, then 352 * 288 pixels of 4 bytes: 405558 in all. A shorter file
    // fails the size check below.
    std::vector<uint8_t> bmp(54 + 352 * 288 * 4);
    const size_t n = std::fread(bmp.data(), 1, bmp.size(), f);
    std::fclose(f);
    ASSERT_EQ(n, bmp.size());
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    int32_t bw, bh;
    // Width and height sit at offsets 18 and 22 of a BMP, neither a multiple of 4, so they are
    // copied out and not read through an int32_t pointer.
    std::memcpy(&bw, &bmp[18], 4);
    std::memcpy(&bh, &bmp[22], 4);
    EXPECT_EQ(bw, 352);
    // The sign of the height gives only the row order: positive is bottom-up, negative top-down.
    // Both are accepted.
    EXPECT_EQ(std::abs(bh), 288);
    // Luma of the bottom-up BGR0 rows, top row first, then the frame number pattern.
    std::vector<uint8_t> luma(352 * 288);
    for (int y = 0; y < 288; ++y) {
        // For a bottom-up file, y = 0 takes stored row 287, at 54 + 287 * 1408 = 404150. Rows of
        // 1408 bytes are already a multiple of 4, so there is no padding to skip.
        const uint8_t* row = &bmp[54 + static_cast<size_t>(bh > 0 ? 287 - y : y) * 352 * 4];
        for (int x = 0; x < 352; ++x) {
            // Bytes are in blue, green, red order. The weights 29, 150 and 77 add up to 256, so
            // white gives 255 * 256 >> 8 = 255 and the result always fits a byte.
            luma[y * 352 + x] =
                static_cast<uint8_t>((29 * row[x * 4] + 150 * row[x * 4 + 1] + 77 * row[x * 4 + 2]) >> 8);
        }
    }
    // The snapshot is a picture just decoded: the last one before the capture or one after it.
    const int32_t nShown = VSIM_PatternRead(luma.data(), 352, 352, 288);
    ASSERT_GE(nShown, 0);
    {
        std::unique_lock<std::mutex> lock(g_pics.mtx);
        const auto& decoded = g_pics.frames[seq];
        // The picture in the snapshot may not have reached OnDecode yet, hence a wait and not a
        // single look. The reference stays valid meanwhile, since a std::map does not move its
        // values on insertion.
        EXPECT_TRUE(g_pics.cv.wait_for(lock, 5s,
                                       [&] {
                                           // The search starts at the last picture before the
                                           // capture, because the clip loops and an older pass
                                           // could hold the same number. begin() and end() are
                                           // taken afresh on each call, as the vector may have
                                           // grown.
                                           return std::find(decoded.begin() + static_cast<std::ptrdiff_t>(nLastIndex),
                                                            decoded.end(), nShown) != decoded.end();
                                       }))
            << "snapshot shows picture " << nShown << ", last decoded before the capture was " << nLastBefore;
    }
    std::remove(path.c_str());
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
    VWIN_DestroyWindow(wnd);
}

// Applications stop a view from its own callbacks (say on an error frame). The stop returns there,
// the player is deleted once the callback has returned, and the engine must not run on in freed
// memory (the address sanitizer build catches that).
struct StopInsideState {
    std::mutex mtx;
    std::condition_variable cv;
    int32_t h = 0;
    std::map<int32_t, int> calls;  // seq -> callbacks seen
    // An entry appears only once the stop has returned inside the callback, so the size of this
    // map is the number of streams that stopped themselves.
    std::map<int32_t, int32_t> stopResult;
};
StopInsideState g_stopInside;
// Runs on the thread that calls back. It counts each callback of the stream and makes the third
// one stop it.
void StopInside(int32_t nSeq)
{
    int32_t h;
    {
        std::lock_guard<std::mutex> lock(g_stopInside.mtx);
        // Compared with != so that the stop is made once per stream, while a callback arriving
        // after it would still raise the count to 4 and be noticed by the test.
        if (++g_stopInside.calls[nSeq] != 3) return;  // the third picture
        h = g_stopInside.h;
    }
    // Called without the lock: the other stream's callbacks and the waiting test need the same
    // mutex, and a stop can take a while.
    const int32_t r = VORTA_StopRealplayBySeq(h, nSeq, 5000);
    std::lock_guard<std::mutex> lock(g_stopInside.mtx);
    g_stopInside.stopResult[nSeq] = r;
    g_stopInside.cv.notify_all();
}
void StopOnDecode(int32_t, int32_t nSeq, const uint8_t*, int32_t, const VORTA_FRAME_INFO*, void*)
{
    StopInside(nSeq);
}
void StopOnDraw(int32_t, int32_t nSeq, HDC, void*)
{
    StopInside(nSeq);
}

TEST_F(RealplayIT, StopFromInsideDecodeAndDrawCallbacks)
{
    // Set before either stream exists, so no callback can read it too early.
    g_stopInside.h = s_h;
    HWND wnd = VWIN_CreateWindow(352, 288);
    ASSERT_NE(wnd, nullptr);
    const VORTA_REALPLAY_REQUEST req = LiveRequest("cam-101");
    int32_t decodeSeq = 0, drawSeq = 0;
    ASSERT_EQ(VORTA_GetRealYUVStream(s_h, &decodeSeq, &req, StopOnDecode, nullptr, 5000), 0);
    ASSERT_EQ(VORTA_StartRealplay(s_h, &drawSeq, &req, wnd, 5000), 0);
    ASSERT_EQ(VORTA_RegisterDrawFun(s_h, drawSeq, StopOnDraw, nullptr), 0);
    {
        std::unique_lock<std::mutex> lock(g_stopInside.mtx);
        ASSERT_TRUE(g_stopInside.cv.wait_for(lock, 20s, [] { return g_stopInside.stopResult.size() == 2; }));
        EXPECT_EQ(g_stopInside.stopResult[decodeSeq], 0);
        EXPECT_EQ(g_stopInside.stopResult[drawSeq], 0);
    }
    for (int32_t seq : {decodeSeq, drawSeq}) EXPECT_EQ(VORTA_Play(s_h, seq), VORTA_EXT_E_NO_STREAM);
    // The players are deleted off their threads: a new view on the same camera still gets pictures.
    std::this_thread::sleep_for(200ms);
    int32_t seq = 0;
    // Uses OnDecode, which does not stop its stream, so this view runs on until the test ends it.
    ASSERT_EQ(VORTA_GetRealYUVStream(s_h, &seq, &req, OnDecode, nullptr, 5000), 0);
    {
        std::unique_lock<std::mutex> lock(g_pics.mtx);
        EXPECT_TRUE(g_pics.cv.wait_for(lock, 20s, [&] { return g_pics.frames[seq].size() >= 3; }));
    }
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
    std::lock_guard<std::mutex> lock(g_stopInside.mtx);
    // Checked last, after the pause and the new view, which gives a late callback time to show up.
    EXPECT_EQ(g_stopInside.calls[decodeSeq], 3) << "a decode callback ran after the stop";
    EXPECT_EQ(g_stopInside.calls[drawSeq], 3) << "a draw callback ran after the stop";
    VWIN_DestroyWindow(wnd);
}

// A stop from another thread returns only when no callback of the stream runs any more.
std::atomic<bool> g_stopped{false};
std::atomic<int> g_afterStop{0};
std::atomic<int> g_beforeStop{0};
void CountAroundStop(int32_t, int32_t, const uint8_t*, int32_t, const VORTA_FRAME_INFO*, void*)
{
    // The conditional picks one of the two counters by reference and increments it. The flag is
    // read on entry, so a callback that began before the stop returned counts as before, even if
    // it is still sleeping.
    ++(g_stopped.load() ? g_afterStop : g_beforeStop);
    std::this_thread::sleep_for(2ms);  // widen the window in which a stop meets a running callback
}

TEST_F(RealplayIT, NoCallbackRunsAfterAStopFromAnotherThreadReturns)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("cam-201");
    int32_t seq = 0;
    ASSERT_EQ(VORTA_GetRealYUVStream(s_h, &seq, &req, CountAroundStop, nullptr, 5000), 0);
    // Polls for up to 400 * 10 ms, about 4 seconds, so that the stop meets a stream that is
    // already calling back.
    for (int i = 0; i < 400 && g_beforeStop.load() < 5; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(g_beforeStop.load(), 5);
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, seq, 5000), 0);
    // Set only after the stop has returned; set earlier, it would count callbacks that may still
    // run during the stop.
    g_stopped = true;
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(g_afterStop.load(), 0);
}

TEST_F(RealplayIT, CoreFailuresPassThroughAndLeaveNothingBehind)
{
    const VORTA_REALPLAY_REQUEST req = LiveRequest("cam-101");
    int32_t seq = 0;
    ASSERT_EQ(VSIM_ScriptResult("GetRealStream", VORTA_ERR_TOO_MANY_STREAMS, 1), 0);
    // The result scripted for the core call must come back unchanged from the start.
    EXPECT_EQ(VORTA_StartRealplay(s_h, &seq, &req, nullptr, 5000), VORTA_ERR_TOO_MANY_STREAMS);
    // The failed start must not have left a stream that can be found under the value in seq.
    EXPECT_EQ(VORTA_Play(s_h, seq), VORTA_EXT_E_NO_STREAM);
    EXPECT_EQ(VORTA_StartRealplay(s_h, nullptr, &req, nullptr, 5000), VORTA_EXT_E_NULL_ARG);
    // A seq that was never started: the core's answer, nothing changes here.
    EXPECT_EQ(VORTA_StopRealplayBySeq(s_h, 987654, 5000), VORTA_ERR_INVALID_SEQ);
}

}  // namespace
