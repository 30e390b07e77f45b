#include "DemoPlayback.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "DemoRecords.h"

namespace {

constexpr int kSeconds = 8;
constexpr int32_t kSpeed4x = 32;  // speed steps: 8 is the recorded pace, each doubling one step up

struct PlaybackState {
    std::atomic<int> nReports{0};
    std::atomic<int> nPosition{0};  // seconds since the range's start
    std::atomic<int> nBackwards{0};
    std::atomic<bool> bEnd{false};
    std::atomic<int> nPictures{0};
};

void OnPosition(int32_t, int32_t, uint32_t nPosition, int32_t bEnd, void* pUser)
{
    auto* st = static_cast<PlaybackState*>(pUser);
    if (st->nReports.fetch_add(1) > 0 && static_cast<int>(nPosition) < st->nPosition.load()) st->nBackwards++;
    st->nPosition = static_cast<int>(nPosition);
    const int percent = static_cast<int>(nPosition) * 100 / kSeconds;
    if (bEnd && !st->bEnd.exchange(true)) {
        DemoProgressBar("position", 100);
    } else if (!bEnd && !st->bEnd) {
        DemoProgressBar("position", percent > 99 ? 99 : percent);
    }
}

void OnPicture(int32_t, int32_t, const uint8_t*, int32_t, const VORTA_FRAME_INFO*, void* pUser)
{
    static_cast<PlaybackState*>(pUser)->nPictures++;
}

template <class Pred>
bool WaitUntil(Pred pred, int nTimeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

DemoResult RunPlayback(int32_t nPDLLHandle, const char* szCameraId, HWND hWnd)
{
    DemoResult res{"remote playback", "", false, ""};
    res.strWhat = DemoFormat("%s, %d s by time at 4x", szCameraId, kSeconds);
    int32_t queryResult = 0;
    const std::vector<VORTA_RECORD_FILE> files = FindRecordFiles(nPDLLHandle, szCameraId, 3, queryResult);
    if (files.empty()) {
        res.strFigure = DemoFormat("record query %d, no record file", queryResult);
        return res;
    }
    std::printf("\nremote playback of %s (%d s from its record file %d):\n", szCameraId, kSeconds, files[0].nIndex);
    PlaybackState st;
    VORTA_SetPlaybackPosCallback(nPDLLHandle, OnPosition, &st, 100);
    VORTA_PLAYBACK_REQUEST req;
    std::memset(&req, 0, sizeof req);
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nStartTime = files[0].nBeginTime + 5;
    req.nEndTime = req.nStartTime + kSeconds;
    int32_t seq = 0;
    const int32_t r = VORTA_StartPlaybackByTimeWithCallback(nPDLLHandle, &seq, &req, hWnd, nullptr, nullptr, 5000);
    if (r != 0) {
        res.strFigure = DemoFormat("VORTA_StartPlaybackByTimeWithCallback = %d", r);
        VORTA_SetPlaybackPosCallback(nPDLLHandle, nullptr, nullptr, 100);
        return res;
    }
    VORTA_SetDecCallback(nPDLLHandle, seq, OnPicture, &st);
    // The speed is the player's: it exists once the first picture has arrived.
    const bool first = WaitUntil([&] { return st.nPictures > 0; }, 5000);
    const int32_t rs = first ? VORTA_SetPlaybackSpeed(nPDLLHandle, seq, kSpeed4x, 5000) : -1;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ended = WaitUntil([&] { return st.bEnd.load(); }, 15000);
    const double playedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ended) std::printf("\n");
    const int32_t rstop = VORTA_StopPlaybackBySeq(nPDLLHandle, seq, 5000);
    VORTA_SetPlaybackPosCallback(nPDLLHandle, nullptr, nullptr, 100);
    // The camera records 25 pictures a second.
    const double recordedS = st.nPictures * 0.04;
    res.bOk = first && rs == 0 && ended && rstop == 0 && st.nBackwards == 0 && st.nPosition >= kSeconds - 2;
    res.strFigure = DemoFormat("position %d of %d s%s, %d pictures (%.1f s) in %.1f s = %.1fx", st.nPosition.load(),
                               kSeconds, ended ? " + end" : ", no end", st.nPictures.load(), recordedS, playedS,
                               playedS > 0 ? recordedS / playedS : 0.0);
    std::printf("  %s\n", res.strFigure.c_str());
    return res;
}
