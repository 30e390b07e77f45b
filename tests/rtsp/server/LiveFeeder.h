// Feeds one live media of the test server like a camera: its clips' units pushed into the media's
// appsrc elements at their real pace on a thread of its own, from the clip's first (key) picture each
// time the pipeline starts playing. Pictures keep their clip frame number, so a receiver can tell the
// order; a stalled feeder keeps the session but stops sending (a camera that stops).
#pragma once

#include "ClipLibrary.h"

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace rtsptest {

struct LiveOptions {
    int nStallAfterMs = 0;  // > 0: send only this long after the start of playing, then nothing
    // Called for each video unit as it is pushed: the clip frame number and the buffer's PTS.
    std::function<void(uint32_t nFrame, GstClockTime nPts)> fnVideoPushed;
};

class LiveFeeder {
public:
    // pVideoSrc / pAudioSrc: the media's appsrc elements (either may be null, not both).
    LiveFeeder(GstElement* pVideoSrc, const Clip* pVideo, GstElement* pAudioSrc, const Clip* pAudio,
               LiveOptions options);
    ~LiveFeeder();
    LiveFeeder(const LiveFeeder&) = delete;
    LiveFeeder& operator=(const LiveFeeder&) = delete;

    void Stop();

private:
    void Run();
    bool Playing(GstElement* pSrc) const;
    void Push(GstElement* pSrc, const Clip& clip, size_t nIndex);

    GstElement* m_pVideoSrc;
    const Clip* m_pVideo;
    GstElement* m_pAudioSrc;
    const Clip* m_pAudio;
    LiveOptions m_options;
    std::mutex m_mutex;
    std::condition_variable m_cvStop;
    bool m_bStop = false;
    std::thread m_thread;
};

}  // namespace rtsptest
