#include "ReplayFeeder.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>

namespace rtsptest {

ReplayFeeder::ReplayFeeder(GstElement* pAppSrc, const Recording& recording)
    : m_pSrc(GST_ELEMENT(gst_object_ref(pAppSrc))), m_rec(recording)
{
    g_object_set(m_pSrc, "caps", m_rec.pClip->pCaps, "format", GST_FORMAT_TIME, "stream-type",
                 GST_APP_STREAM_TYPE_SEEKABLE, nullptr);
    PlanFrom(0, UINT64_MAX, false);
    GstAppSrcCallbacks callbacks = {};
    callbacks.need_data = &ReplayFeeder::OnNeedData;
    callbacks.seek_data = &ReplayFeeder::OnSeekData;
    gst_app_src_set_callbacks(GST_APP_SRC(m_pSrc), &callbacks, this, nullptr);
    GstPad* pPad = gst_element_get_static_pad(m_pSrc, "src");
    m_nProbe =
        gst_pad_add_probe(pPad, GST_PAD_PROBE_TYPE_EVENT_UPSTREAM, &ReplayFeeder::OnUpstreamEvent, this, nullptr);
    gst_object_unref(pPad);
}

ReplayFeeder::~ReplayFeeder()
{
    GstPad* pPad = gst_element_get_static_pad(m_pSrc, "src");
    gst_pad_remove_probe(pPad, m_nProbe);
    gst_object_unref(pPad);
    GstAppSrcCallbacks none = {};
    gst_app_src_set_callbacks(GST_APP_SRC(m_pSrc), &none, nullptr, nullptr);
    gst_object_unref(m_pSrc);
}

GstPadProbeReturn ReplayFeeder::OnUpstreamEvent(GstPad*, GstPadProbeInfo* pInfo, gpointer pUser)
{
    GstEvent* pEvent = GST_PAD_PROBE_INFO_EVENT(pInfo);
    if (GST_EVENT_TYPE(pEvent) != GST_EVENT_SEEK) return GST_PAD_PROBE_OK;
    GstEvent* pOut = static_cast<ReplayFeeder*>(pUser)->TranslateSeek(pEvent);
    if (pOut != nullptr) {
        gst_event_unref(pEvent);
        GST_PAD_PROBE_INFO_DATA(pInfo) = pOut;
    }
    return GST_PAD_PROBE_OK;
}

GstEvent* ReplayFeeder::TranslateSeek(GstEvent* pSeek)
{
    gdouble dRate = 1.0;
    GstFormat eFormat;
    GstSeekFlags eFlags;
    GstSeekType eStartType, eStopType;
    gint64 nStart = 0, nStop = 0;
    gst_event_parse_seek(pSeek, &dRate, &eFormat, &eFlags, &eStartType, &nStart, &eStopType, &nStop);
    if (eFormat != GST_FORMAT_TIME) return nullptr;
    const uint64_t nEnd = m_rec.Frames() * m_rec.pClip->nUnitDuration;
    // A position given in wall-clock time (since 1900) becomes recording time, clamped to it.
    auto toRecording = [&](gint64 n) -> uint64_t {
        const uint64_t v = static_cast<uint64_t>(n);
        if (v >= m_rec.nBeginNtpNs) return std::min<uint64_t>(v - m_rec.nBeginNtpNs, nEnd);
        return v < nEnd ? v : 0;  // already in recording time (a seek without a clock range)
    };
    const bool bHasStart = eStartType == GST_SEEK_TYPE_SET && nStart >= 0;
    const bool bHasStop = eStopType == GST_SEEK_TYPE_SET && nStop >= 0;
    uint64_t nLo, nHi;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only a client's clock range places the recording. A seek without one is the server's own
        // when only the Scale changes (a PLAY without a Range): it then seeks without a start, or to
        // a position of its pipeline's running time, which is not the recording's. The recording goes
        // on from the picture next in line instead of starting over.
        const bool bClientStart = bHasStart && static_cast<uint64_t>(nStart) >= m_rec.nBeginNtpNs;
        const uint64_t nNext = std::min<uint64_t>(m_nNext * m_rec.pClip->nUnitDuration, nEnd);
        const uint64_t nA = bClientStart ? toRecording(nStart) : nNext;
        const uint64_t nB = bHasStop ? toRecording(nStop) : (dRate < 0 ? 0 : nEnd);
        // Backward, the range may come either way round: it runs from its later end to its earlier one.
        nLo = std::min(nA, nB);
        nHi = std::max(nA, nB);
        m_nSeekLo = nLo;
        m_nSeekHi = nHi;
        m_bReverse = dRate < 0;
    }
    // The segment begins at the key picture the feeder starts with (forward) or ends with (backward),
    // so that no picture it sends falls before it. Backward, a source ends the stream at the first
    // picture at or before the segment's start: there the pictures are 1 ns late (OnNeedData), so the
    // group's key picture, sent first, does not end it.
    const uint64_t nGroup = m_rec.pClip->nUnitDuration * m_rec.pClip->nKeyInterval;
    const uint64_t nSegmentStart = nLo - nLo % nGroup;
    GstEvent* pOut =
        gst_event_new_seek(dRate, GST_FORMAT_TIME, eFlags, GST_SEEK_TYPE_SET, static_cast<gint64>(nSegmentStart),
                           GST_SEEK_TYPE_SET, static_cast<gint64>(nHi));
    gst_event_set_seqnum(pOut, gst_event_get_seqnum(pSeek));
    return pOut;
}

void ReplayFeeder::PlanFrom(uint64_t nLo, uint64_t nHi, bool bReverse)
{
    const uint64_t nDur = m_rec.pClip->nUnitDuration;
    const uint64_t nGop = m_rec.pClip->nKeyInterval;
    const uint64_t nFrames = m_rec.Frames();
    const uint64_t nLoFrame = std::min(nLo / nDur, nFrames - 1);
    // The range is [lo, hi): a picture at hi itself would lie beyond the segment (backward even 1 ns).
    const uint64_t nHiFrame =
        nHi == UINT64_MAX || nHi == 0 ? (nHi == 0 ? 0 : nFrames - 1) : std::min((nHi - 1) / nDur, nFrames - 1);
    // Decoding needs the key picture at or before the first one asked for.
    m_nFirst = nLoFrame - nLoFrame % nGop;
    m_nLast = std::max(nHiFrame, m_nFirst);
    m_bReverse = bReverse;
    m_nGroup = m_nLast - m_nLast % nGop;
    m_nNext = bReverse ? m_nGroup : m_nFirst;
    m_bDone = false;
}

bool ReplayFeeder::NextFrame(uint64_t& nFrame, bool& bDiscont)
{
    if (m_bDone) return false;
    nFrame = m_nNext;
    bDiscont = false;
    if (!m_bReverse) {
        m_bDone = m_nNext >= m_nLast;
        ++m_nNext;
        return true;
    }
    const uint64_t nGop = m_rec.pClip->nKeyInterval;
    bDiscont = m_nNext == m_nGroup;
    const uint64_t nGroupEnd = std::min(m_nGroup + nGop - 1, m_nLast);
    if (m_nNext < nGroupEnd) {
        ++m_nNext;
    } else if (m_nGroup <= m_nFirst) {
        m_bDone = true;
    } else {
        m_nGroup -= nGop;
        m_nNext = m_nGroup;
    }
    return true;
}

gboolean ReplayFeeder::OnSeekData(GstAppSrc*, guint64, gpointer pUser)
{
    auto* self = static_cast<ReplayFeeder*>(pUser);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    self->PlanFrom(self->m_nSeekLo, self->m_nSeekHi, self->m_bReverse);
    return TRUE;
}

void ReplayFeeder::OnNeedData(GstAppSrc* pSrc, guint, gpointer pUser)
{
    auto* self = static_cast<ReplayFeeder*>(pUser);
    uint64_t nFrame = 0;
    bool bDiscont = false;
    bool bHave, bReverse;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        bHave = self->NextFrame(nFrame, bDiscont);
        bReverse = self->m_bReverse;
    }
    if (!bHave) {
        gst_app_src_end_of_stream(pSrc);
        return;
    }
    const Clip& clip = *self->m_rec.pClip;
    GstBuffer* pBuf = gst_buffer_copy(clip.vecUnits[nFrame % clip.vecUnits.size()]);
    const GstClockTime nPts = nFrame * clip.nUnitDuration + (bReverse ? 1 : 0);
    GST_BUFFER_PTS(pBuf) = nPts;
    GST_BUFFER_DTS(pBuf) = nPts;
    GST_BUFFER_DURATION(pBuf) = clip.nUnitDuration;
    if (bDiscont) GST_BUFFER_FLAG_SET(pBuf, GST_BUFFER_FLAG_DISCONT);
    gst_app_src_push_buffer(pSrc, pBuf);
}

}  // namespace rtsptest
