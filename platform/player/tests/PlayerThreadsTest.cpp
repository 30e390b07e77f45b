// Threads and teardown: methods called under a lock the callbacks take, stop from inside a callback,
// players fed and deleted from several threads at once.

#include <LumoPlayer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "TestClip.h"

using namespace lumotest;

namespace {

// Stands for the extension's mutex that the draw callback path takes.
struct Shared {
    std::recursive_mutex callbackMutex;
    std::atomic<bool> stopped{false};
    std::atomic<int> lateCallbacks{0};
    std::atomic<int> callbacks{0};
    CLumoPlayer* player = nullptr;
    Collector seen;
};

void OnDraw(int32_t, HDC, void* pUser)
{
    Shared* s = static_cast<Shared*>(pUser);
    if (s->stopped) ++s->lateCallbacks;
    std::lock_guard<std::recursive_mutex> lock(s->callbackMutex);
    // What the overlay drawing asks the player from inside the callback.
    uint32_t t = 0;
    int32_t n = 0;
    s->player->queryPlayInfo(LUMO_QUERY_FRAME_TIME, &t, 4, &n);
    ++s->callbacks;
    s->seen.Add(1);
}

void OnDecode(int32_t, const char*, int32_t, const LUMO_FRAME_INFO*, void* pUser, int32_t)
{
    Shared* s = static_cast<Shared*>(pUser);
    if (s->stopped) ++s->lateCallbacks;
    std::lock_guard<std::recursive_mutex> lock(s->callbackMutex);
    ++s->callbacks;
    s->seen.Add(2);
}

void OnCapture(const char*, int32_t, void* pUser)
{
    Shared* s = static_cast<Shared*>(pUser);
    if (s->stopped) ++s->lateCallbacks;
    std::lock_guard<std::recursive_mutex> lock(s->callbackMutex);
}

void Feed(CLumoPlayer& p, const std::vector<uint8_t>& bytes, size_t piece)
{
    for (size_t at = 0; at < bytes.size(); at += piece) {
        size_t n = std::min(piece, bytes.size() - at);
        p.inputData(bytes.data() + at, static_cast<uint32_t>(n));
    }
}

// Runs fn on another thread and reports whether it returned within the watchdog.
template <typename Fn>
bool Returns(Fn fn)
{
    auto f = std::async(std::launch::async, fn);
    return f.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(PlayerThreads, MethodsCalledUnderTheCallbackLockNeverWaitAndStopEndsEveryCallback)
{
    setenv("VORTA_AUDIO_SOURCE", "tone:440", 1);
    std::vector<uint8_t> bytes = Concat(Clip(30, 10));
    HWND wnd = VWIN_CreateWindow(176, 144);
    HWND other = VWIN_CreateWindow(176, 144);
    Shared s;
    CLumoPlayer p(120, 1);
    s.player = &p;
    p.setStreamOpenMode(STREAME_FILE);
    p.openStream(nullptr, 0, LUMO_SOURCE_BUFFER_FILE);
    p.registerDrawFun(&OnDraw, &s);
    p.SetVisibleDecCallBack(&OnDecode, &s);
    p.play(wnd);
    Feed(p, bytes, 4096);
    ASSERT_TRUE(s.seen.WaitFor(1));
    {
        // While this thread holds the lock the engine's callback blocks on it; every method except the
        // teardown ones must still return.
        std::lock_guard<std::recursive_mutex> lock(s.callbackMutex);
        ASSERT_TRUE(Returns([&] {
            for (int i = 0; i < 3; ++i) {
                p.Pause(1);
                p.Pause(0);
                p.fast();
                p.slow();
                p.SetPlayDirection(i % 2);
                p.inputData(bytes.data(), 1000);
                p.getSourceBufferRemain();
                p.play(i % 2 ? wnd : other);
                p.setIVSCallBack(nullptr, nullptr);
                p.playOneByOne();
                p.playOneByOneBack();
                std::vector<uint8_t> pic(176 * 144 * 4 + 54);
                uint32_t len = 0;
                int32_t w, h, n;
                uint32_t t;
                p.getPictureSize(&w, &h);
                p.getPic(pic.data(), static_cast<uint32_t>(pic.size()), &len, LUMO_PIC_I420);
                p.queryPlayInfo(LUMO_QUERY_FRAME_TIME, &t, 4, &n);
                p.OpenAudioRecord(&OnCapture, 16, 8000, 320, 320, &s);
                p.CloseAudioRecord();
                p.openSound();
                p.closeSound();
            }
            p.OpenAudioRecord(&OnCapture, 16, 8000, 320, 320, &s);
        }));
    }
    p.Pause(0);
    ASSERT_TRUE(Returns([&] { p.stop(); }));
    s.stopped = true;
    // Give a wrongly still running thread the chance to show itself; the engine and capture threads
    // are joined, so nothing may arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s.lateCallbacks.load(), 0);
    VWIN_DestroyWindow(wnd);
    VWIN_DestroyWindow(other);
}

struct SelfStop {
    CLumoPlayer* player = nullptr;
    std::atomic<int> calls{0};
    Collector stopped;
    bool bClose = false;
};

void StopInside(int32_t, const char*, int32_t, const LUMO_FRAME_INFO*, void* pUser, int32_t)
{
    SelfStop* s = static_cast<SelfStop*>(pUser);
    if (++s->calls == 3) {
        // Does not wait for itself: the engine ends once this callback returns.
        int32_t r = s->bClose ? s->player->closeStream() : s->player->stop();
        s->stopped.Add(r);
    }
}

TEST(PlayerThreads, StopOrCloseFromInsideItsOwnCallbackEndsTheEngineAfterIt)
{
    std::vector<uint8_t> bytes = Concat(Clip(30, 10));
    for (bool bClose : {false, true}) {
        SelfStop s;
        s.bClose = bClose;
        auto p = std::make_unique<CLumoPlayer>(121, 1);
        s.player = p.get();
        p->openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME);
        p->SetVisibleDecCallBack(&StopInside, &s);
        p->play(nullptr);
        Feed(*p, bytes, bytes.size());
        ASSERT_TRUE(s.stopped.WaitFor(1));
        EXPECT_EQ(s.stopped.Values()[0], 1);
        ASSERT_TRUE(Returns([&] { p->stop(); }));
        EXPECT_EQ(s.calls.load(), 3) << "no callback after the one that stopped";
        // Playing again after the stop starts a new engine.
        if (!bClose) {
            ASSERT_TRUE(p->play(nullptr));
            Feed(*p, bytes, bytes.size());
        }
        ASSERT_TRUE(Returns([&] { p.reset(); }));
    }
}

TEST(PlayerThreads, PlayersFedAndDeletedFromManyThreads)
{
    std::vector<uint8_t> bytes = Concat(Clip(30, 10, true));
    std::vector<std::thread> threads;
    std::atomic<int> total{0};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                Shared s;
                auto p = std::make_unique<CLumoPlayer>(130 + t, 1);
                s.player = p.get();
                p->setStreamOpenMode(t % 2 ? STREAME_FILE : STREAME_REALTIME);
                p->openStream(nullptr, 0, LUMO_SOURCE_BUFFER_REALTIME);
                p->SetDecCallBackEx(&OnDecode, &s);
                if (t % 3 == 0) p->openSoundShare();
                p->play(nullptr);
                Feed(*p, bytes, 1500 + 500 * t);
                // Deleted while decoding (or at once in odd rounds): the destructor ends the engine first.
                if (round % 2 == 0) {
                    EXPECT_TRUE(s.seen.WaitFor(2));
                }
                p.reset();
                s.stopped = true;
                total += s.callbacks;
                EXPECT_EQ(s.lateCallbacks.load(), 0);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_GT(total.load(), 0);
}

}  // namespace
