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
    // Pictures after the speed change: their stream time stamps and when they arrived, so that the
    // speed shown is the stream time played over the time it took.
    std::atomic<bool> bFast{false};
    std::chrono::steady_clock::time_point tRef;
    std::atomic<int> nFastPictures{0};
    std::atomic<int64_t> nLastStampMs{-1};
    std::atomic<int64_t> nStreamMs{0};  // stream time from the first picture to the last
    std::atomic<int64_t> nFirstUs{-1};
    std::atomic<int64_t> nLastUs{-1};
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

void OnPicture(int32_t, int32_t, const uint8_t*, int32_t, const VORTA_FRAME_INFO* pInfo, void* pUser)
{
    auto* st = static_cast<PlaybackState*>(pUser);
    st->nPictures++;
    if (!st->bFast.load() || pInfo == nullptr || pInfo->nWidth == 0) return;
    const int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - st->tRef).count();
    int64_t none = -1;
    st->nFirstUs.compare_exchange_strong(none, us);
    const int64_t prev = st->nLastStampMs.exchange(pInfo->nStamp);
    if (prev >= 0) {
        // The own format's time stamp counts milliseconds in 16 bits: a step back is a wrap. A step
        // of 10 s or more is a jump in the recording, not time played.
        int64_t step = pInfo->nStamp - prev;
        if (step < 0) step += 65536;
        if (step > 0 && step < 10000) st->nStreamMs += step;
    }
    st->nLastUs = us;
    st->nFastPictures++;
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
    st.tRef = std::chrono::steady_clock::now();
    st.bFast = true;
    const bool ended = WaitUntil([&] { return st.bEnd.load(); }, 15000);
    if (!ended) std::printf("\n");
    const int32_t rstop = VORTA_StopPlaybackBySeq(nPDLLHandle, seq, 5000);
    VORTA_SetPlaybackPosCallback(nPDLLHandle, nullptr, nullptr, 100);
    st.bFast = false;
    // Stream time and arrival time from the first to the last picture after the speed change.
    const double streamS = st.nFastPictures > 1 ? st.nStreamMs / 1000.0 : 0.0;
    const double playedS = st.nFastPictures > 1 ? (st.nLastUs - st.nFirstUs) / 1e6 : 0.0;
    res.bOk = first && rs == 0 && ended && rstop == 0 && st.nBackwards == 0 && st.nPosition >= kSeconds - 2;
    res.strFigure = DemoFormat("position %d of %d s%s, %d pictures; at speed %.1f s of stream in %.1f s = %.1fx",
                               st.nPosition.load(), kSeconds, ended ? " + end" : ", no end", st.nPictures.load(),
                               streamS, playedS, playedS > 0 && streamS > 0 ? streamS / playedS : 0.0);
    std::printf("  %s\n", res.strFigure.c_str());
    return res;
}
