/*
 * Plays a camera live, records the running stream into a file and judges that file by what ffprobe
 * reads from it. RunRecording starts the stream, then waits on a counter that OnPicture raises for
 * each decode callback. Recording, stopping and probing follow in that order, and the result codes
 * and the frame count together decide the verdict.
 */
#include "DemoRecording.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "DemoProbe.h"

namespace {

constexpr int kRecordMs = 2000;

void OnPicture(int32_t, int32_t, const uint8_t*, int32_t, const VORTA_FRAME_INFO*, void* pUser)
{
    static_cast<std::atomic<int>*>(pUser)->fetch_add(1);
}

}  // namespace

DemoResult RunRecording(int32_t nPDLLHandle, const char* szCameraId, HWND hWnd, const std::string& strPath)
{
    DemoResult res{"local recording", "", false, ""};
    res.strWhat = DemoFormat("%s live, %d ms into FLV", szCameraId, kRecordMs);
    std::printf("\nlocal recording of %s into %s:\n", szCameraId, strPath.c_str());
    // A file left by an earlier run must not pass for this one's when the recording writes
    // nothing.
    std::remove(strPath.c_str());
    VORTA_REALPLAY_REQUEST req;
    std::memset(&req, 0, sizeof req);
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    int32_t seq = 0;
    const int32_t r = VORTA_StartRealplay(nPDLLHandle, &seq, &req, hWnd, 5000);
    if (r != 0) {
        res.strFigure = DemoFormat("VORTA_StartRealplay = %d", r);
        return res;
    }
    // Recording needs the stream's player, which the first frame creates: wait for a picture.
    std::atomic<int> pictures{0};
    VORTA_SetDecCallback(nPDLLHandle, seq, OnPicture, &pictures);
    // Waits at most 500 times 10 ms, about 5 s; without a picture it goes on, and the start and
    // probe results tell the outcome.
    for (int i = 0; i < 500 && pictures == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t rs = VORTA_StartRecordToFLV(nPDLLHandle, seq, strPath.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(kRecordMs));
    const int32_t rt = VORTA_StopRecordToFLV(nPDLLHandle, seq);
    const double recordedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    VORTA_StopRealplayBySeq(nPDLLHandle, seq, 5000);
    // Probed after the recording has stopped, so that ffprobe reads the finished file. At 25
    // pictures a second, a start one second late still leaves about 25 frames, above the 20 asked
    // for.
    const DemoProbeResult probe = ProbeVideo(strPath);
    // The recording starts at a key picture, at most a second after the start call.
    res.bOk = rs == 0 && rt == 0 && probe.bOk && probe.nFrames >= 20;
    res.strFigure = DemoFormat("start %d, stop %d after %.1f s; ffprobe: %s, %d frames, %.1f s", rs, rt, recordedS,
                               probe.bOk ? probe.strCodec.c_str() : "unreadable", probe.nFrames, probe.dSeconds);
    std::printf("  %s\n", res.strFigure.c_str());
    return res;
}
