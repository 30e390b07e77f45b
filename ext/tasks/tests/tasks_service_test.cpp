// The tasks service built on fakes: live views and the core SDK scripted here, its timers on a
// manual clock of their own, no extension object and no platform involved.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nxo/DClock.h>

#include "tasks/TaskService.h"
#include "tasks/tests/TaskCamera.h"

namespace {

// Records every call as one line; starts succeed with seqs 1, 2, ... unless scripted per camera.
class FakeViews : public CWindowViews {
public:
    std::vector<std::string> calls;
    std::map<std::string, int32_t> startResult;  // by camera id
    // Returned by each Stop until a test changes it. The call is recorded either way, so a failed
    // stop still shows in calls.
    int32_t nStopResult = 0;
    int32_t nCaptureFailures = 0;  // captures that fail before one succeeds
    int32_t nNextSeq = 1;

    // A seq is handed out even when the scripted result is a failure. The service needs it in the
    // case of no free port, where it must close the stream that was opened all the same.
    int32_t Start(int32_t nPDLLHandle, const VORTA_REALPLAY_REQUEST& req, HWND hWnd, int32_t, int32_t* pnSeq) override
    {
        *pnSeq = nNextSeq++;
        calls.push_back("start " + std::string(req.szCameraId) + " h" + std::to_string(nPDLLHandle) + " w" +
                        std::to_string(reinterpret_cast<uintptr_t>(hWnd)) + " seq" + std::to_string(*pnSeq));
        auto it = startResult.find(req.szCameraId);
        return it == startResult.end() ? 0 : it->second;
    }
    int32_t Stop(int32_t, int32_t nSeq, int32_t) override
    {
        calls.push_back("stop seq" + std::to_string(nSeq));
        return nStopResult;
    }
    int32_t Capture(int32_t, int32_t nSeq, int32_t, const char*) override
    {
        calls.push_back("capture seq" + std::to_string(nSeq));
        // Counts down at each call: with 2 the first two captures give 1017 and the third
        // succeeds. Below zero it goes on succeeding.
        return nCaptureFailures-- > 0 ? 1017 : 0;
    }
    void ShowFailure(HWND, int32_t nResult) override { calls.push_back("show " + std::to_string(nResult)); }
    void ShowRequesting(HWND) override { calls.push_back("show requesting"); }
    // Empties the list as it returns it, so each check sees only the calls made since the one
    // before.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }
};

class FakeCore : public CExtCoreSdk {
public:
    int32_t PtzDirection(int32_t nPDLLHandle, const VORTA_PTZ_PARAM* pParam, int32_t) override
    {
        // Packs both arguments into the result: handle 3 with command 5 gives 305, which a test
        // can tell from swapped or lost values.
        return nPDLLHandle * 100 + pParam->nCommand;
    }
};

// Start threads run at once on the caller's thread.
HANDLE RunInline(_beginthreadex_proc_type proc, void* pArg)
{
    proc(pArg);
    // The work is done by now, but StartTask still needs a handle it can close. Null would count
    // as a failed start and make StartTask delete the argument that StartTaskProc has already
    // freed.
    return _beginthreadex(
        nullptr, 0, [](void*) -> unsigned { return 0; }, nullptr, 0, nullptr);
}

class TaskServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        nxo::SetClock(m_clock);
        m_timers.Open();
        m_service.SetThreadStarterForTest(RunInline);
        m_service.SetSnapshotSleepForTest([](uint32_t) {});
    }
    void TearDown() override
    {
        // The timers are closed while the manual clock is still installed, the reverse of SetUp.
        m_timers.Close();
        nxo::SetClock(nullptr);
    }
    void Advance(uint64_t ms)
    {
        // Moving the clock makes timers due, and their handlers run elsewhere. Waiting until the
        // timer service is idle means the calls they make are recorded before the test looks.
        m_clock->Advance(ms);
        ASSERT_TRUE(m_timers.WaitIdleForTest());
    }
    // One window of cameras, started for handle h in window hWnd.
    ExtResult Start(int32_t h, std::vector<VORTA_TASK_CAMERA> cams, HWND hWnd)
    {
        // The request points into locals of this function. That is enough, because StartTask
        // copies the cameras into the thread argument and RunInline finishes the start before it
        // returns.
        VORTA_TASK_WINDOW wnd{cams.data(), static_cast<int32_t>(cams.size()), 0};
        VORTA_TASK_REQUEST req{};
        req.pWindows = &wnd;
        req.nWindowCount = 1;
        return m_service.StartTask(h, req, &hWnd);
    }

    std::shared_ptr<nxo::DManualClock> m_clock = std::make_shared<nxo::DManualClock>(1000);
    FakeCore m_core;
    CExtPlayerFactory m_players;
    CTimerService m_timers;
    FakeViews m_views;
    // Declared after the objects it is given, so it is built after them and destroyed before them.
    CTaskService m_service{ExtPlatform{m_core, m_players, m_timers}, m_views};
    HWND A = reinterpret_cast<HWND>(0xA);
};

TEST_F(TaskServiceTest, TourSwitchesOnItsTimerShowsFailuresAndEndsWithItsHandle)
{
    m_views.startResult["cam-2"] = VORTA_EXT_E_NO_PORT;
    ASSERT_EQ(Start(7, {Cam("cam-1", 2), Cam("cam-2", 3), Cam("cam-3", 1)}, A), ExtResult::kOk);
    EXPECT_EQ(m_views.Take(), (std::vector<std::string>{"start cam-1 h7 w10 seq1"}));
    // The first dwell time is 2 seconds: after 1999 ms nothing may happen, and one more
    // millisecond brings the switch.
    Advance(1999);
    EXPECT_TRUE(m_views.Take().empty());
    Advance(1);
    // Without a free port the core stream was opened all the same: the tour closes it.
    EXPECT_EQ(m_views.Take(), (std::vector<std::string>{"stop seq1", "show requesting", "start cam-2 h7 w10 seq2",
                                                        "stop seq2", "show 1016"}));
    Advance(3000);  // cam-2's own dwell; nothing was shown, so nothing is stopped
    EXPECT_EQ(m_views.Take(), (std::vector<std::string>{"show requesting", "start cam-3 h7 w10 seq3"}));
    // A failed stop puts its code in place of the requesting text, yet the tour goes on. After the
    // third camera nNext is 3, equal to the number of cameras, so it returns to 0 and cam-1
    // follows.
    m_views.nStopResult = VORTA_ERR_CHANNEL_OFFLINE;
    Advance(1000);
    EXPECT_EQ(m_views.Take(), (std::vector<std::string>{"stop seq3", "show 1000557", "start cam-1 h7 w10 seq4"}));

    // Read before the task is closed, because its record, and with it the timer id, is gone
    // afterwards.
    const uint32_t nTimer = m_service.TasksForTest().at(A).nTimerId;
    m_service.CloseHandle(8);  // another handle's: the tour goes on
    EXPECT_EQ(m_service.TasksForTest().size(), 1u);
    m_service.CloseHandle(7);
    EXPECT_TRUE(m_service.TasksForTest().empty());
    EXPECT_FALSE(m_timers.Pause(nTimer));  // destroyed
    Advance(10000);
    EXPECT_TRUE(m_views.Take().empty());  // its stream is left to the core SDK
}

TEST_F(TaskServiceTest, UninitializeStopsTheShownStreamsAndALateStartThreadDoesNothing)
{
    ASSERT_EQ(Start(7, {Cam("cam-1", 2)}, A), ExtResult::kOk);
    m_views.Take();
    m_service.Uninitialize();
    EXPECT_EQ(m_views.Take(), (std::vector<std::string>{"stop seq1"}));
    TaskThreadArg late{&m_service, 7, A, {{"cam-9", 1, 2}}, 0};  // of the generation before the stop
    // StartWindowTask compares the generation before it opens anything, so a stale argument leaves
    // neither a task nor a start of cam-9 in the calls.
    m_service.StartWindowTask(late);
    EXPECT_TRUE(m_service.TasksForTest().empty());
    EXPECT_TRUE(m_views.Take().empty());
    // A dwell time of 0 is refused only where a window has several cameras. The valid first camera
    // does not help: the request is turned down as a whole.
    VORTA_TASK_CAMERA noDwell = Cam("cam-2", 0);
    EXPECT_EQ(Start(7, {Cam("cam-1", 2), noDwell}, A), ExtResult::kBadArgument);
}

struct PtzResults {
    std::mutex mtx;
    std::condition_variable cv;
    std::vector<std::vector<int32_t>> got;  // handle, id, result
};

TEST_F(TaskServiceTest, PtzResultOfTheCoreSdkReachesTheCallbackWithItsId)
{
    PtzResults res;
    // A lambda without captures converts to the plain function pointer the service takes, so the
    // results travel through pUser.
    m_service.SetPtzResultCallback(
        [](int32_t h, int32_t id, int32_t result, void* pUser) {
            auto* r = static_cast<PtzResults*>(pUser);
            std::lock_guard<std::mutex> lock(r->mtx);
            r->got.push_back({h, id, result});
            r->cv.notify_all();
        },
        &res);
    m_service.SetPtzRequestIdForTest(2147483646);
    VORTA_PTZ_PARAM param{};
    param.nCommand = 5;
    int32_t nId = 0;
    ASSERT_EQ(m_service.StartPtzDirection(3, param, &nId), ExtResult::kOk);
    EXPECT_EQ(nId, 1);  // after 2147483646 comes 1
    std::unique_lock<std::mutex> lock(res.mtx);
    ASSERT_TRUE(res.cv.wait_for(lock, std::chrono::seconds(10), [&] { return !res.got.empty(); }));
    EXPECT_EQ(res.got[0], (std::vector<int32_t>{3, 1, 305}));
    lock.unlock();
    // Cleared while res still exists, as the service holds its address until then.
    m_service.SetPtzResultCallback(nullptr, nullptr);
}

TEST_F(TaskServiceTest, SnapshotRetriesTheCaptureThenClosesItsStream)
{
    m_views.nCaptureFailures = 2;
    // Two failures and one success make three captures on the same seq, then the single stop. No
    // window is passed, which the record shows as w0.
    const ExtStatus ok = m_service.SnapPicture(4, "cam-1", 0, "/tmp/x.jpg");
    EXPECT_TRUE(ok.Ok());
    EXPECT_EQ(m_views.Take(), (std::vector<std::string>{"start cam-1 h4 w0 seq1", "capture seq1", "capture seq1",
                                                        "capture seq1", "stop seq1"}));
    m_views.startResult["cam-2"] = VORTA_EXT_E_NO_PORT;
    const ExtStatus noPort = m_service.SnapPicture(4, "cam-2", 0, "/tmp/x.jpg");
    // The code of the live view travels unchanged in nForwarded, while result only says that there
    // is one. No capture is tried, but the opened stream is still stopped.
    EXPECT_EQ(noPort.result, ExtResult::kForwarded);
    EXPECT_EQ(noPort.nForwarded, VORTA_EXT_E_NO_PORT);
    EXPECT_EQ(m_views.Take(), (std::vector<std::string>{"start cam-2 h4 w0 seq2", "stop seq2"}));
    const std::string longId(64, 'c');
    EXPECT_EQ(m_service.SnapPicture(4, longId.c_str(), 0, "/tmp/x.jpg").result, ExtResult::kBadArgument);
    EXPECT_TRUE(m_views.Take().empty());
}

}  // namespace
