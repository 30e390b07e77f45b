// The composition of the extension: the one extension object of the process, its family services
// in teardown order, each family's accessor, the narrow interfaces one family offers another, and
// the sinks of the media data path. The only file that includes every family's service header.
#include <cstdio>
#include <memory>

#include "core/PDLLVortaExt.h"
#include "core/WindowViews.h"
#include "live/LiveService.h"
#include "live/PlayerSink.h"
#include "overlay/OverlayService.h"
#include "playback/PlaybackService.h"
#include "overlay/StatusText.h"
#include "record/ConverterRecord.h"
#include "record/RecordService.h"
#include "stream/MediaDataPath.h"
#include "tasks/TaskService.h"
#include "voice/VoiceService.h"

namespace {

// The live views of the tours and snapshots: the live exports, and the overlay's status texts.
class CLiveWindowViews : public CWindowViews {
public:
    int32_t Start(int32_t nPDLLHandle, const VORTA_REALPLAY_REQUEST& req, HWND hWnd, int32_t nTimeout,
                  int32_t* pnSeq) override
    {
        return VORTA_StartRealplay(nPDLLHandle, pnSeq, &req, hWnd, nTimeout);
    }
    int32_t Stop(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout) override
    {
        return VORTA_StopRealplayBySeq(nPDLLHandle, nSeq, nTimeout);
    }
    int32_t Capture(int32_t nPDLLHandle, int32_t nSeq, int32_t nPicType, const char* szFilePath) override
    {
        return VORTA_PicCapture(nPDLLHandle, nSeq, nPicType, szFilePath);
    }
    void ShowFailure(HWND hWnd, int32_t nResult) override
    {
        char szText[kStatusTextSize];
        FormatStatusText(nResult, szText);
        DrawStatusText(hWnd, szText);
    }
    void ShowRequesting(HWND hWnd) override { DrawStatusText(hWnd, StatusTextRequesting()); }
};

CLiveWindowViews g_liveViews;
CRecordService* g_pRecord = nullptr;
CVoiceService* g_pVoice = nullptr;
CTaskService* g_pTasks = nullptr;
COverlayService* g_pOverlay = nullptr;
CPlaybackService* g_pPlayback = nullptr;
CLiveService* g_pLive = nullptr;

void ComposeServices(CPDLLVortaExt& root, const ExtPlatform& platform)
{
    auto record = std::make_unique<CRecordService>(platform);
    g_pRecord = record.get();
    root.AddService(std::move(record));
    auto voice = std::make_unique<CVoiceService>(platform);
    g_pVoice = voice.get();
    root.SetTalkStreams(voice.get());
    root.AddService(std::move(voice));
    auto playback = std::make_unique<CPlaybackService>(platform, root);
    g_pPlayback = playback.get();
    root.SetPlaybackFlows(g_pPlayback);
    root.AddService(std::move(playback));
    auto tasks = std::make_unique<CTaskService>(platform, g_liveViews);
    g_pTasks = tasks.get();
    root.AddService(std::move(tasks));
    auto overlay = std::make_unique<COverlayService>(platform, root);
    g_pOverlay = overlay.get();
    root.SetStreamOverlay(g_pOverlay);
    root.AddService(std::move(overlay));
    // After the tasks: a task's shutdown stops its windows' live streams through the live exports.
    auto live = std::make_unique<CLiveService>(platform);
    g_pLive = live.get();
    root.AddService(std::move(live));
}

// A play record's frames go to its player first, then its blocks to its converter recording.
// Registered before the extension object below is made (same file: in order).
const bool g_bPlaySinks = [] {
    RegisterPlaySink(PlayerSink());
    RegisterPlaySink(ConverterRecordingSink());
    return true;
}();

}  // namespace

CPDLLVortaExt VortaDllExt{ComposeServices};

CVoiceService& VoiceService()
{
    return *g_pVoice;
}

CRecordService& RecordService()
{
    return *g_pRecord;
}

CTaskService& TaskService()
{
    return *g_pTasks;
}

COverlayService& OverlayService()
{
    return *g_pOverlay;
}

CPlaybackService& PlaybackService()
{
    return *g_pPlayback;
}

CLiveService& LiveService()
{
    return *g_pLive;
}
