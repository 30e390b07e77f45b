// VORTA_CloseTasksByDLLHandle leaves no record, timer or port of the handle in any registry, and
// everything of the other handles as it was.
#include <set>
#include <vector>

#include "record/RecordService.h"
#include "voice/VoiceService.h"
#include "tests/support/ExtTestSupport.h"
#include "overlay/OverlayService.h"
#include "live/LiveService.h"
#include "playback/PlaybackService.h"
#include "tasks/TaskService.h"

namespace {

void OnDraw(int32_t, int32_t, HDC, void*) {}
void OnDecode(int32_t, int32_t, const uint8_t*, int32_t, const VORTA_FRAME_INFO*, void*) {}
void OnPos(int32_t, int32_t, uint32_t, int32_t, void*) {}

class CloseHandleTest : public ScriptedExtTest {
protected:
    // One entry of every kind for handle h: a live stream with its player, a playback with its flow
    // record, callbacks of a stream that does not exist, camera entries, a position record, a speed
    // restore, a talk, a download, a record-by-camera stream, an OSD text, a tour window.
    void Populate(int32_t h)
    {
        ASSERT_EQ(AddStream(h, 1, reinterpret_cast<HWND>(0x100 + h)), 0);
        FeedFrame(h, 1);
        ASSERT_EQ(VortaDllExt.AddPlayInfo({.nPDLLHandle = h, .nSeq = 2, .bPlayback = true, .szCameraId = "cam-p"}), 0);
        VORTA_RegisterDrawFun(h, 9, OnDraw, nullptr);
        VORTA_SetDecCallback(h, 9, OnDecode, nullptr);
        {
            nxo::DMutexGuard guard(VortaDllExt.m_mtxFileDataCB);
            VortaDllExt.m_mapFileDataCB[SeqKey{h, 9}] = {};
        }
        LiveService().AdoptRealPlayCameraForTest(SeqKey{h, 1}, "cam-1");
        PlaybackService().AdoptPlaybackCameraForTest(SeqKey{h, 2}, "cam-p");
        ASSERT_EQ(VORTA_SetPlaybackPosCallback(h, OnPos, nullptr, 1000), 0);
        PlaybackService().ScheduleSpeedRestoreForTest(h, 2, 8);
        PlayInfo talk;
        talk.nPort = 99;
        talk.nPlayMode = 3;
        VoiceService().StoreTalkPlayInfo(SeqKey{h, 3}, std::move(talk));
        VoiceService().RememberTalkCameraForTest(SeqKey{h, 3}, "cam-t");
        {
            auto dl = std::make_shared<DownloadInfo>();
            dl->nPDLLHandle = h;
            dl->nSeq = 4;
            dl->supervision.Start(VortaDllExt.m_timers, new CDownloadRecordTimerHandler(&RecordService()), 3000);
            RecordService().AdoptDownloadForTest(SeqKey{h, 4}, dl);
        }
        {
            auto rec = std::make_shared<CameraRecordInfo>();
            rec->nPDLLHandle = h;
            rec->nSeq = 5;
            RecordService().AdoptCameraRecordForTest(SeqKey{h, 5}, rec);
        }
        ASSERT_EQ(VORTA_SetOsdTxt(h, 1, "osd"), 0);
        TaskInfo tour;
        tour.pHandler = new CStartTaskInfoTimerHandler(&TaskService());
        tour.nTimerId = VortaDllExt.CreateTimerFor(tour.pHandler.get());
        VortaDllExt.StartTimer(tour.nTimerId, 5000);
        tour.cameras = {{"cam-1", 1, 5}, {"cam-2", 1, 5}};
        tour.hWnd = reinterpret_cast<HWND>(0x100 + h);
        tour.nSeq = 1;
        tour.nPDLLHandle = h;
        TaskService().AdoptTaskForTest(std::move(tour));
    }

    struct Held {
        size_t entries = 0;  // registry entries of the handle, all registries together
        std::vector<uint32_t> timers;
        std::vector<uint32_t> ports;
    };
    template <class Map, class Of>
    static size_t Count(nxo::DMutex& mtx, const Map& map, int32_t h, Of handleOf)
    {
        nxo::DMutexGuard guard(mtx);
        size_t n = 0;
        for (const auto& e : map) n += handleOf(e) == h ? 1 : 0;
        return n;
    }
    // Count, for a registry whose entries each own a timer: the timers go into timers.
    template <class Map, class Of, class TimerOf>
    static size_t CountTimed(nxo::DMutex& mtx, const Map& map, int32_t h, Of handleOf, TimerOf timerOf,
                             std::vector<uint32_t>& timers)
    {
        nxo::DMutexGuard guard(mtx);
        size_t n = 0;
        for (const auto& e : map) {
            if (handleOf(e) != h) continue;
            ++n;
            timers.push_back(timerOf(e));
        }
        return n;
    }
    static Held HeldBy(int32_t h)
    {
        Held held;
        auto byKey = [](const auto& e) { return e.first.nPDLLHandle; };
        {
            nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
            for (const auto& e : VortaDllExt.m_mapSeqToPlayer) {
                if (e.first.nPDLLHandle != h) continue;
                ++held.entries;
                if (e.second.timer.Id() != kNoTimer) held.timers.push_back(e.second.timer.Id());
                if (e.second.nPort != kNoPort && e.second.nPort != 99) held.ports.push_back(e.second.nPort);
            }
        }
        held.entries += Count(VortaDllExt.m_mtxPortMap, VortaDllExt.m_mapPortToSeq, h,
                              [](const auto& e) { return e.second.nPDLLHandle; });
        held.entries += Count(VortaDllExt.m_mtxDrawCB, VortaDllExt.m_mapDrawCB, h, byKey);
        held.entries += Count(VortaDllExt.m_mtxDecodeCB, VortaDllExt.m_mapDecodeCB, h, byKey);
        held.entries += Count(VortaDllExt.m_mtxFileDataCB, VortaDllExt.m_mapFileDataCB, h, byKey);
        for (const auto& [key, cam] : LiveService().RealPlayCamerasForTest()) held.entries += key.nPDLLHandle == h;
        for (const auto& [key, cam] : PlaybackService().PlaybackCamerasForTest()) held.entries += key.nPDLLHandle == h;
        for (const auto& [key, cam] : VoiceService().TalkCamerasForTest()) held.entries += key.nPDLLHandle == h ? 1 : 0;
        for (const auto& [key, osd] : OverlayService().OsdForTest()) held.entries += key.nPDLLHandle == h ? 1 : 0;
        auto timed = [&](bool bOfHandle, uint32_t nTimerId) {
            if (!bOfHandle) return;
            ++held.entries;
            held.timers.push_back(nTimerId);
        };
        for (const auto& [key, id] : PlaybackService().FlowTimersForTest()) timed(key.nPDLLHandle == h, id);
        for (const auto& [key, rec] : RecordService().CameraRecordsForTest())
            held.entries += key.nPDLLHandle == h ? 1 : 0;
        for (const auto& [key, dl] : RecordService().DownloadsForTest())
            timed(key.nPDLLHandle == h, dl->supervision.TimerId());
        for (const auto& [handle, id] : PlaybackService().PositionTimersForTest()) timed(handle == h, id);
        for (const auto& [id, handle] : PlaybackService().ResumeSpeedsForTest()) timed(handle == h, id);
        for (const auto& [hWnd, rec] : TaskService().TasksForTest()) timed(rec.nPDLLHandle == h, rec.nTimerId);
        return held;
    }
    static bool TimerExists(uint32_t id)
    {
        // Pausing a paused timer does no harm; an unknown id is refused.
        return VortaDllExt.m_timers.Pause(id);
    }
    static bool PortUsed(uint32_t port)
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxPortPool);
        return VortaDllExt.m_setUsedPort.count(port) != 0;
    }
};

TEST_F(CloseHandleTest, NothingOfTheHandleIsLeftAndTheOtherHandleKeepsAll)
{
    Populate(5);
    Populate(6);
    const Held before5 = HeldBy(5), before6 = HeldBy(6);
    ASSERT_EQ(before5.entries, 18u);  // every registry above holds something of the handle
    ASSERT_EQ(before5.timers.size(), 7u);
    ASSERT_EQ(before5.ports.size(), 2u);
    ASSERT_EQ(CLumoScript::LivePlayers(), 2);

    EXPECT_EQ(VORTA_CloseTasksByDLLHandle(5), 0);

    const Held after5 = HeldBy(5), after6 = HeldBy(6);
    EXPECT_EQ(after5.entries, 0u);
    for (uint32_t id : before5.timers) EXPECT_FALSE(TimerExists(id)) << "timer " << id;
    for (uint32_t port : before5.ports) EXPECT_FALSE(PortUsed(port)) << "port " << port;
    EXPECT_EQ(CLumoScript::LivePlayers(), 1);
    EXPECT_EQ(after6.entries, before6.entries);
    for (uint32_t id : before6.timers) EXPECT_TRUE(TimerExists(id)) << "timer " << id;
    for (uint32_t port : before6.ports) EXPECT_TRUE(PortUsed(port)) << "port " << port;
    EXPECT_EQ(VORTA_CloseTasksByDLLHandle(5), 0);  // again: nothing left to do
    EXPECT_EQ(VORTA_CloseTasksByDLLHandle(0), 0);
}

}  // namespace
