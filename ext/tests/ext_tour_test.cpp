// Tours on the embedded platform with the scripted player, their timers on the manual clock.
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/PlatformExtTest.h"
#include "overlay/StatusText.h"
#include "tasks/TaskService.h"
#include "tasks/tests/TaskCamera.h"
#include "TestWindow.h"

namespace {

using namespace std::chrono_literals;
using vwin_test::TestWindow;

// A task of the given windows, each a list of cameras.
struct Task {
    // The window entries hold pointers into these inner lists, so no list may be resized after the
    // constructor has run.
    std::vector<std::vector<VORTA_TASK_CAMERA>> cams;
    std::vector<VORTA_TASK_WINDOW> wnds;
    VORTA_TASK_REQUEST req{};

    explicit Task(std::vector<std::vector<VORTA_TASK_CAMERA>> c) : cams(std::move(c))
    {
        for (auto& list : cams) wnds.push_back({list.data(), static_cast<int32_t>(list.size()), 0});
        req.nTaskId = 77;
        // Taken only once the loop is done, since push_back may move the array. The request points
        // at wnds itself, so a test can still change an entry after construction.
        req.pWindows = wnds.data();
        req.nWindowCount = static_cast<int32_t>(wnds.size());
    }
};

class TourTest : public PlatformExtTest {
protected:
    void TearDown() override
    {
        VORTA_StopTask(s_h, 10000);
        TaskService().SetThreadStarterForTest(nullptr);
        ScriptedExtTest::TearDown();
    }
    // Waits (real time) until n windows have their task record.
    static bool WaitForWindows(size_t n)
    {
        // The window threads run in real time, which the manual clock does not move: 500 tries of
        // 10 ms give them about 5 s. More records than n also pass.
        for (int i = 0; i < 500; ++i) {
            if (TaskService().TasksForTest().size() >= n) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    static TaskInfo Window(HWND hWnd)
    {
        const std::map<HWND, TaskInfo> tasks = TaskService().TasksForTest();
        auto it = tasks.find(hWnd);
        // A window without a record reads as a default TaskInfo, whose null hWnd one test takes as
        // proof that there is none.
        return it == tasks.end() ? TaskInfo{} : it->second;
    }
    // The camera the window shows now ("" when none), checking it is the window's only stream.
    static std::string Showing(HWND hWnd)
    {
        // Copied before the stream map's lock is taken, so the task service is not called with
        // that lock held.
        const TaskInfo rec = Window(hWnd);
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        std::string cam;
        int n = 0;
        for (const auto& e : VortaDllExt.m_mapSeqToPlayer) {
            if (e.second.hWnd != hWnd) continue;
            ++n;
            // Every stream of the window counts towards n, but only the one with the task record's
            // seq names the camera. A stream left from an earlier camera thus fails the check
            // below instead of passing for the current one.
            if (e.first.nSeq == rec.nSeq) cam = e.second.strCameraId;
        }
        EXPECT_LE(n, 1) << "an earlier camera's stream is still open";
        return cam;
    }
    static size_t Ops(const std::string& op)
    {
        int32_t n = 0;
        // The first call only asks for the length, the second fills the buffer. Parsing from
        // c_str() stops at the first NUL, so a terminator counted in n does no harm.
        VSIM_GetJournal(nullptr, 0, &n);
        std::string s(static_cast<size_t>(n), '\0');
        VSIM_GetJournal(s.data(), n, &n);
        size_t count = 0;
        for (const auto& e : nlohmann::json::parse(s.c_str())) count += e["op"] == op ? 1 : 0;
        return count;
    }
    HWND A = reinterpret_cast<HWND>(0xA0);
    HWND B = reinterpret_cast<HWND>(0xB0);
};

// Window A's round is 2 + 5 + 3 = 10 s, so its switches fall at 2, 7, 10 and 12 s of the manual
// clock.
TEST_F(TourTest, CamerasInOrderEachForItsDwellThenFromTheStart)
{
    Task task({{Cam("cam-101", 2), Cam("cam-201", 5), Cam("cam-301", 3)}, {Cam("cam-102", 4)}});
    const HWND wnds[2] = {A, B};
    ASSERT_EQ(VORTA_StartTask(s_h, &task.req, wnds), 0);
    ASSERT_TRUE(WaitForWindows(2));
    EXPECT_EQ(Showing(A), "cam-101");
    EXPECT_EQ(Showing(B), "cam-102");
    const int32_t seqB = Window(B).nSeq;
    EXPECT_EQ(Window(B).nTimerId, kNoTimer);  // one camera: never switched
    Advance(2000);
    EXPECT_EQ(Showing(A), "cam-201");
    Advance(4999);  // cam-201 stays its own 5 s
    EXPECT_EQ(Showing(A), "cam-201");
    Advance(1);
    EXPECT_EQ(Showing(A), "cam-301");
    Advance(3000);
    EXPECT_EQ(Showing(A), "cam-101");  // after the last camera, the first again
    Advance(2000);
    EXPECT_EQ(Showing(A), "cam-201");
    Advance(60000);
    // An equal seq shows that B's stream was not reopened, though its 4 s dwell has passed 15
    // times in this last minute alone.
    EXPECT_EQ(Window(B).nSeq, seqB);
    EXPECT_EQ(Showing(B), "cam-102");
}

TEST_F(TourTest, FailingCameraShowsItsStatusTextAndTheTourGoesOn)
{
    TestWindow w(352, 288);
    Task task({{Cam("cam-101", 2), Cam("cam-103", 2), Cam("cam-201", 2)}});
    const HWND wnds[1] = {w.hwnd()};
    ASSERT_EQ(VORTA_StartTask(s_h, &task.req, wnds), 0);
    ASSERT_TRUE(WaitForWindows(1));
    Advance(2000);  // cam-103 is offline
    EXPECT_EQ(Window(w.hwnd()).nSeq, -1);
    // The expected picture is drawn by the same functions into a second window of the same size,
    // so the comparison holds whatever the font.
    TestWindow want(352, 288);
    char text[kStatusTextSize];
    FormatStatusText(VORTA_ERR_CHANNEL_OFFLINE, text);
    DrawStatusText(want.hwnd(), text);
    EXPECT_EQ(w.Pixels(), want.Pixels()) << "the window does not show \"channel offline\"";
    // The failed camera keeps its place for its own 2 s; its nSeq of -1 does not end the tour.
    Advance(2000);
    EXPECT_EQ(Showing(w.hwnd()), "cam-201");
    // Switching away from a shown camera first shows "requesting".
    InvalidateRect(want.hwnd(), nullptr, TRUE);
    DrawStatusText(want.hwnd(), StatusTextRequesting());
    Advance(2000);
    EXPECT_EQ(w.Pixels(), want.Pixels());
    EXPECT_EQ(Showing(w.hwnd()), "cam-101");
}

// Without a free player port the core has opened the camera's stream all the same: the tour closes it.
TEST_F(TourTest, ACameraWithoutAFreePortLeavesNoCoreStreamOpen)
{
    std::vector<uint32_t> taken;
    // Empties the port pool, so both cameras of the tour fail to get a port.
    for (uint32_t p = VortaDllExt.AllocPort(); p != kNoPort; p = VortaDllExt.AllocPort()) taken.push_back(p);
    const size_t nOpened = Ops("GetRealStream"), nClosed = Ops("CloseRealStreamBySeq");
    Task task({{Cam("cam-101", 2), Cam("cam-201", 2)}});
    const HWND wnds[1] = {A};
    ASSERT_EQ(VORTA_StartTask(s_h, &task.req, wnds), 0);
    ASSERT_TRUE(WaitForWindows(1));
    EXPECT_EQ(Window(A).nSeq, -1);
    Advance(2000);
    EXPECT_EQ(Window(A).nSeq, -1);
    // One camera is tried at the start and one after 2 s: two opens, and each must have its close.
    EXPECT_EQ(Ops("GetRealStream") - nOpened, 2u);
    EXPECT_EQ(Ops("CloseRealStreamBySeq") - nClosed, 2u);
    for (uint32_t p : taken) VortaDllExt.FreePort(p);
}

TEST_F(TourTest, StopTaskEndsTheTasksOfEveryHandle)
{
    Task task({{Cam("cam-101", 2), Cam("cam-201", 2)}, {Cam("cam-301", 2)}});
    const HWND wnds[2] = {A, B};
    ASSERT_EQ(VORTA_StartTask(s_h, &task.req, wnds), 0);
    ASSERT_TRUE(WaitForWindows(2));
    const uint32_t nTimer = Window(A).nTimerId;
    ASSERT_EQ(VORTA_StopTask(s_h + 1000, 1000), 0);  // another handle's stop ends this task too
    EXPECT_TRUE(TaskService().TasksForTest().empty());
    EXPECT_EQ(Ops("CloseRealStreamBySeq"), 2u);
    {
        // The block drops the lock before the clock advances, as a timer that fires may need it.
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        EXPECT_TRUE(VortaDllExt.m_mapSeqToPlayer.empty());
    }
    EXPECT_FALSE(VortaDllExt.m_timers.Pause(nTimer));  // destroyed
    Advance(10000);
    EXPECT_EQ(Ops("GetRealStream"), 2u);  // nothing opened again
}

TEST_F(TourTest, StartingATaskReplacesTheRunningOne)
{
    Task first({{Cam("cam-101", 2), Cam("cam-201", 2)}});
    Task second({{Cam("cam-301", 2)}});
    const HWND wnds[1] = {A};
    ASSERT_EQ(VORTA_StartTask(s_h, &first.req, wnds), 0);
    ASSERT_TRUE(WaitForWindows(1));
    ASSERT_EQ(VORTA_StartTask(s_h, &second.req, wnds), 0);
    ASSERT_TRUE(WaitForWindows(1));
    // A record alone does not tell which task it belongs to or that its camera is open yet, so the
    // stream is polled for as well.
    for (int i = 0; i < 500 && Showing(A).empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(Showing(A), "cam-301");
    // Five dwells of the first task: a timer left from it would have switched A by now.
    Advance(10000);
    EXPECT_EQ(Showing(A), "cam-301");
}

// The start of one window's thread fails; another's runs only after the task was stopped.
std::vector<std::pair<_beginthreadex_proc_type, void*>> g_held;
int g_nStarts = 0;
HANDLE FailSecond(_beginthreadex_proc_type proc, void* arg)
{
    if (++g_nStarts == 2) return nullptr;
    return _beginthreadex(nullptr, 0, proc, arg, 0, nullptr);
}
// Keeps the thread's work for the test to run later, but returns the handle of a real thread that
// ends at once, so the service sees a successful start with a handle it can wait on.
HANDLE Hold(_beginthreadex_proc_type proc, void* arg)
{
    g_held.emplace_back(proc, arg);
    return _beginthreadex(
        nullptr, 0, [](void*) -> unsigned { return 0; }, nullptr, 0, nullptr);
}

TEST_F(TourTest, WindowWhoseThreadCannotStartGetsNoTourAndLateThreadsDoNothing)
{
    Task task({{Cam("cam-101", 2)}, {Cam("cam-201", 2)}, {Cam("cam-301", 2)}});
    const HWND wnds[3] = {A, B, reinterpret_cast<HWND>(0xC0)};
    g_nStarts = 0;
    TaskService().SetThreadStarterForTest(FailSecond);
    EXPECT_EQ(VORTA_StartTask(s_h, &task.req, wnds), VORTA_EXT_E_TASK_THREAD);
    ASSERT_TRUE(WaitForWindows(2));
    // B's start was the second and failed. The error is returned although A and the third window
    // go on with their tours.
    EXPECT_EQ(Window(B).hWnd, nullptr);
    EXPECT_EQ(Showing(A), "cam-101");

    g_held.clear();
    TaskService().SetThreadStarterForTest(Hold);
    EXPECT_EQ(VORTA_StartTask(s_h, &task.req, wnds), 0);
    ASSERT_EQ(g_held.size(), 3u);
    VORTA_StopTask(s_h, 10000);
    const size_t nOpened = Ops("GetRealStream");
    // Run on the test's own thread, so their work is complete when the checks below are made;
    // their arguments must still be valid after the stop.
    for (auto& h : g_held) h.first(h.second);  // the threads run now, after the stop
    EXPECT_TRUE(TaskService().TasksForTest().empty());
    EXPECT_EQ(Ops("GetRealStream"), nOpened);
}

TEST_F(TourTest, BadRequestsAreRefusedAndLeaveTheRunningTask)
{
    Task good({{Cam("cam-101", 2), Cam("cam-201", 2)}});
    const HWND wnds[2] = {A, B};
    ASSERT_EQ(VORTA_StartTask(s_h, &good.req, wnds), 0);
    ASSERT_TRUE(WaitForWindows(1));
    VORTA_TASK_CAMERA longId = Cam("x", 2);
    // Fills the whole array, leaving no room for a terminating NUL.
    std::memset(longId.szCameraId, 'c', sizeof longId.szCameraId);
    Task unterminated({{Cam("cam-101", 2), longId}});
    Task noDwell({{Cam("cam-101", 2), Cam("cam-201", 0)}});
    Task negative({{Cam("cam-101", 2)}});
    negative.wnds[0].nCameraCount = -1;
    Task nullCams({{Cam("cam-101", 2)}});
    nullCams.wnds[0].pCameras = nullptr;
    Task nullWnds({{Cam("cam-101", 2)}});
    nullWnds.req.pWindows = nullptr;
    Task negWnds({{Cam("cam-101", 2)}});
    negWnds.req.nWindowCount = -2;
    struct Case {
        const char* name;
        const VORTA_TASK_REQUEST* req;
        const HWND* wnds;
    } cases[] = {
        {"null request", nullptr, wnds},
        {"null windows", &good.req, nullptr},
        {"unterminated id", &unterminated.req, wnds},
        {"dwell 0", &noDwell.req, wnds},
        {"negative cameras", &negative.req, wnds},
        {"null cameras", &nullCams.req, wnds},
        {"null window list", &nullWnds.req, wnds},
        {"negative windows", &negWnds.req, wnds},
    };
    // The running task must survive all eight refusals, so a request has to be checked before the
    // old task is stopped.
    for (const Case& c : cases) EXPECT_EQ(VORTA_StartTask(s_h, c.req, c.wnds), 1009) << c.name;
    EXPECT_EQ(Showing(A), "cam-101");
    Advance(2000);
    EXPECT_EQ(Showing(A), "cam-201");  // still touring
    // A window of one camera needs no dwell time.
    Task single({{Cam("cam-301", 0)}});
    EXPECT_EQ(VORTA_StartTask(s_h, &single.req, wnds), 0);
}

}  // namespace
