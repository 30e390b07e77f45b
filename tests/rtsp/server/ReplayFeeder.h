// Serves one replay session of the test server's recording: the clip repeated into a recording that
// began at a fixed wall-clock time, seekable by that time. The RTSP layer hands the client's
// "Range: clock=" on as a seek in nanoseconds since 1900; the feeder turns it into the recording's
// own time (0 at its beginning), starts at the key picture at or before the start, and sends the
// pictures up to the end of the range, forward or (negative rate) group of pictures by group of
// pictures backward, each group in decoding order. The payloader's ONVIF timestamper adds the
// recording's begin back, so every packet carries its picture's wall-clock time.
#pragma once

#include "ClipLibrary.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cstdint>
#include <mutex>

namespace rtsptest {

struct Recording {
    const Clip* pClip = nullptr;
    uint32_t nRepeat = 1;
    uint64_t nBeginNtpNs = 0;  // the first picture's time, nanoseconds since 1900-01-01 UTC
    uint64_t Frames() const { return pClip->vecUnits.size() * nRepeat; }
};

class ReplayFeeder {
public:
    ReplayFeeder(GstElement* pAppSrc, const Recording& recording);
    ~ReplayFeeder();
    ReplayFeeder(const ReplayFeeder&) = delete;
    ReplayFeeder& operator=(const ReplayFeeder&) = delete;

private:
    static GstPadProbeReturn OnUpstreamEvent(GstPad* pPad, GstPadProbeInfo* pInfo, gpointer pUser);
    static void OnNeedData(GstAppSrc* pSrc, guint nLength, gpointer pUser);
    static gboolean OnSeekData(GstAppSrc* pSrc, guint64 nOffset, gpointer pUser);
    GstEvent* TranslateSeek(GstEvent* pSeek);
    void PlanFrom(uint64_t nLo, uint64_t nHi, bool bReverse);
    bool NextFrame(uint64_t& nFrame, bool& bDiscont);

    GstElement* m_pSrc;
    Recording m_rec;
    gulong m_nProbe = 0;
    std::mutex m_mutex;
    // The range of the last seek in recording time and its direction.
    uint64_t m_nSeekLo = 0;
    uint64_t m_nSeekHi = UINT64_MAX;
    bool m_bReverse = false;
    // What is left to send: frames [m_nFirst, m_nLast]; forward from m_nNext, or backward from the
    // group that begins at m_nGroup, at m_nNext inside it.
    uint64_t m_nFirst = 0;
    uint64_t m_nLast = 0;
    uint64_t m_nGroup = 0;
    uint64_t m_nNext = 0;
    bool m_bDone = false;
};

}  // namespace rtsptest
