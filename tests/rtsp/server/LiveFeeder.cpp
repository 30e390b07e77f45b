/*
 * Plays clips in a loop into appsrc elements from one worker thread. Run polls the pipeline state,
 * restarts both tracks together when playing begins, and then sleeps until the next unit of either
 * track is due. Push stamps a copy of that unit with the current running time. Stop ends the
 * thread through a flag and condition variable guarded by one mutex.
 */
#include "LiveFeeder.h"

#include <gst/app/gstappsrc.h>

#include <chrono>

namespace rtsptest {

// The elements are referenced, but the clips are only borrowed and must outlive the feeder.
LiveFeeder::LiveFeeder(GstElement* pVideoSrc, const Clip* pVideo, GstElement* pAudioSrc, const Clip* pAudio,
                       LiveOptions options)
    : m_pVideoSrc(pVideoSrc != nullptr ? GST_ELEMENT(gst_object_ref(pVideoSrc)) : nullptr), m_pVideo(pVideo),
      m_pAudioSrc(pAudioSrc != nullptr ? GST_ELEMENT(gst_object_ref(pAudioSrc)) : nullptr), m_pAudio(pAudio),
      m_options(std::move(options))
{
    m_thread = std::thread([this] { Run(); });
}

LiveFeeder::~LiveFeeder()
{
    Stop();
    if (m_pVideoSrc != nullptr) gst_object_unref(m_pVideoSrc);
    if (m_pAudioSrc != nullptr) gst_object_unref(m_pAudioSrc);
}

void LiveFeeder::Stop()
{
    {
        // Setting the flag under the mutex keeps Run from missing it between its check and its
        // sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cvStop.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool LiveFeeder::Playing(GstElement* pSrc) const
{
    GST_OBJECT_LOCK(pSrc);
    const bool bPlaying = GST_STATE(pSrc) == GST_STATE_PLAYING;
    GST_OBJECT_UNLOCK(pSrc);
    return bPlaying;
}

void LiveFeeder::Push(GstElement* pSrc, const Clip& clip, size_t nIndex)
{
    // The unit's time is the pipeline's running time now: the packets leave as they are made.
    GstClock* pClock = gst_element_get_clock(pSrc);
    if (pClock == nullptr) return;
    // With the clock at 105 s and a base time of 100 s, the unit is stamped 5 s.
    const GstClockTime nNow = gst_clock_get_time(pClock) - gst_element_get_base_time(pSrc);
    gst_object_unref(pClock);
    // Stamping a copy leaves the clip's buffer unchanged for the next round.
    GstBuffer* pBuf = gst_buffer_copy(clip.vecUnits[nIndex]);
    GST_BUFFER_PTS(pBuf) = nNow;
    GST_BUFFER_DTS(pBuf) = nNow;
    GST_BUFFER_DURATION(pBuf) = clip.nUnitDuration;
    // Runs on the feeder thread, so the callback must not call Stop, which would join its own
    // thread.
    if (&clip == m_pVideo && m_options.fnVideoPushed) m_options.fnVideoPushed(static_cast<uint32_t>(nIndex), nNow);
    gst_app_src_push_buffer(GST_APP_SRC(pSrc), pBuf);
}

void LiveFeeder::Run()
{
    using Clock = std::chrono::steady_clock;
    struct Track {
        GstElement* pSrc;
        const Clip* pClip;
        size_t nIndex = 0;
        Clock::time_point tNext;
    };
    Track tracks[2] = {{m_pVideoSrc, m_pVideo, 0, {}}, {m_pAudioSrc, m_pAudio, 0, {}}};
    GstElement* pAny = m_pVideoSrc != nullptr ? m_pVideoSrc : m_pAudioSrc;
    bool bWasPlaying = false;
    Clock::time_point tStart;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        const bool bPlaying = Playing(pAny);
        const Clock::time_point tNow = Clock::now();
        if (!bPlaying) {
            // Not sending yet (or any more): look again shortly.
            bWasPlaying = false;
            m_cvStop.wait_for(lock, std::chrono::milliseconds(5));
            continue;
        }
        if (!bWasPlaying) {
            bWasPlaying = true;
            tStart = tNow;
            for (Track& t : tracks) {
                t.nIndex = 0;
                t.tNext = tNow;
            }
        }
        const bool bStalled =
            m_options.nStallAfterMs > 0 && tNow - tStart >= std::chrono::milliseconds(m_options.nStallAfterMs);
        // Sleeping at most 100 ms bounds how late a change of the pipeline state is noticed.
        Clock::time_point tWake = tNow + std::chrono::milliseconds(100);
        for (Track& t : tracks) {
            if (t.pSrc == nullptr || t.pClip == nullptr) continue;
            if (t.tNext <= tNow) {
                // Released while pushing, so Stop can set its flag meanwhile.
                lock.unlock();
                if (!bStalled) Push(t.pSrc, *t.pClip, t.nIndex);
                lock.lock();
                // Advances during a stall too; in a clip of 50 units, 49 is followed by 0.
                t.nIndex = (t.nIndex + 1) % t.pClip->vecUnits.size();
                // Counting from the due time rather than from now keeps late wake-ups from adding
                // up: overdue units go out one per pass without sleeping.
                t.tNext += std::chrono::nanoseconds(t.pClip->nUnitDuration);
            }
            if (t.tNext < tWake) tWake = t.tNext;
        }
        m_cvStop.wait_until(lock, tWake, [this] { return m_bStop; });
    }
}

}  // namespace rtsptest
