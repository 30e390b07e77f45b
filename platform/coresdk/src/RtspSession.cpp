#include "RtspSession.h"

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <random>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/rtsp/gstrtspmessage.h>
#include <gst/sdp/gstsdpmessage.h>

#include "Log.h"
#include "OnvifReplay.h"
#include "RtpPassThrough.h"
#include "RtspPackaging.h"
#include "RtspResult.h"

namespace vcore {

namespace {

// rtspsrc's lower transports (GstRTSPLowerTrans).
constexpr int kTransUdp = 1;
constexpr int kTransTcp = 4;
// TEARDOWN waits this long for the device's answer: every close returns within a second.
constexpr guint64 kTeardownWaitNs = 200 * GST_MSECOND;
// A close waits this long for its session to stop.
constexpr int kCloseWaitMs = 900;

bool GstReady(std::string& strError)
{
    static std::once_flag once;
    static bool ok = false;
    static std::string error;
    std::call_once(once, [] {
        GError* err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (!ok) error = err ? err->message : "gst_init_check failed";
        if (err) g_error_free(err);
    });
    strError = error;
    return ok;
}

std::mutex g_teardownMutex;
std::condition_variable g_teardownCv;
int g_nTeardowns = 0;

const char* PurposeName(RtspPurpose p)
{
    return p == RtspPurpose::Live ? "live" : p == RtspPurpose::Record ? "replay" : "talk";
}

}  // namespace

struct RtspSession::SinkRef {
    RtspSession* self;
    uint8_t nChannel;
};

void WaitRtspTeardowns()
{
    std::unique_lock<std::mutex> lk(g_teardownMutex);
    if (!g_teardownCv.wait_for(lk, std::chrono::milliseconds(2 * kCloseWaitMs), [] { return g_nTeardowns == 0; }))
        VCORE_LOG(6, "%d RTSP clients have not stopped yet", g_nTeardowns);
}

RtspSession::RtspSession(RtspSessionParams p) : m_p(std::move(p)), m_nSpeed(m_p.nSpeed)
{
    if (m_p.ePurpose == RtspPurpose::Record) m_strNextRange = ClockRange(m_p.nStart, m_p.nEnd);
}

RtspSession::~RtspSession()
{
    Teardown();
    for (GstElement* sink : m_sinks) gst_object_unref(sink);  // added after the teardown began
}

int32_t RtspSession::Open(RtspSessionParams p, int32_t timeoutMs, std::shared_ptr<RtspSession>& out)
{
    std::shared_ptr<RtspSession> s(new RtspSession(std::move(p)));
    const int32_t r = s->Begin(timeoutMs);
    if (r != VORTA_OK) {
        s->Close();
        return r;
    }
    out = std::move(s);
    return VORTA_OK;
}

int32_t RtspSession::Begin(int32_t timeoutMs)
{
    std::string err;
    if (!GstReady(err)) {
        VCORE_LOG(6, "GStreamer cannot start: %s", err.c_str());
        return VORTA_ERR_UNSUPPORTED;
    }
    m_pipeline = gst_pipeline_new(nullptr);
    m_src = gst_element_factory_make("rtspsrc", nullptr);
    if (!m_pipeline || !m_src) {
        VCORE_LOG(6, "the RTSP client (GStreamer rtspsrc) is not installed");
        if (m_src) gst_object_unref(m_src);
        m_src = nullptr;
        return VORTA_ERR_UNSUPPORTED;
    }
    gst_bin_add(GST_BIN(m_pipeline), m_src);
    const RtspEndpoint& ep = m_p.endpoint;
    // No jitter-buffer latency: each packet goes on as it comes, the parser reorders nothing.
    g_object_set(m_src, "location", ep.strUri.c_str(), "latency", 0u, "protocols", ep.bUdp ? kTransUdp : kTransTcp,
                 "tcp-timeout", static_cast<guint64>(ep.nTimeoutMs) * 1000, "teardown-timeout", kTeardownWaitNs,
                 "do-rtsp-keep-alive", TRUE, nullptr);
    if (!ep.strUser.empty())
        g_object_set(m_src, "user-id", ep.strUser.c_str(), "user-pw", ep.strPassword.c_str(), nullptr);
    // A replay comes as fast as the device sends it: its packets must not wait in the jitter buffer
    // for the times their RTP clock gives them ("buffer-mode" none). Nor for a missing packet: a
    // seek or pause leaves gaps in the sequence numbers, and the jitter buffer holds everything
    // behind a gap until the pipeline clock reaches the gap's RTP time, which at a fast replay lies
    // seconds ahead. Without a clock, a gap is given up at once.
    if (m_p.ePurpose == RtspPurpose::Record) {
        g_object_set(m_src, "onvif-mode", TRUE, "onvif-rate-control", RateControlled(m_nSpeed) ? TRUE : FALSE,
                     "buffer-mode", 0, nullptr);
        gst_pipeline_use_clock(GST_PIPELINE(m_pipeline), nullptr);
        g_signal_connect(m_src, "new-manager", G_CALLBACK(&RtspSession::OnNewManager), this);
    }
    if (m_p.ePurpose == RtspPurpose::Talk) gst_util_set_object_arg(G_OBJECT(m_src), "backchannel", "onvif");
    // Live over TCP: no jitter buffer thread per stream (RtpPassThrough.h).
    if (m_p.ePurpose == RtspPurpose::Live && !ep.bUdp)
        g_signal_connect(m_src, "new-manager", G_CALLBACK(&RtspSession::OnNewLiveManager), nullptr);
    g_signal_connect(m_src, "pad-added", G_CALLBACK(&RtspSession::OnPadAdded), this);
    g_signal_connect(m_src, "on-sdp", G_CALLBACK(&RtspSession::OnSdp), this);
    g_signal_connect(m_src, "select-stream", G_CALLBACK(&RtspSession::OnSelectStream), this);
    g_signal_connect(m_src, "before-send", G_CALLBACK(&RtspSession::OnBeforeSend), this);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, reinterpret_cast<GstBusSyncHandler>(&RtspSession::OnBusMessage), this, nullptr);
    gst_object_unref(bus);
    m_control = std::thread([this] { ControlLoop(); });

    VCORE_LOG(4, "%s stream of camera %s: opening %s over %s", PurposeName(m_p.ePurpose), m_p.strCameraId.c_str(),
              ep.strUri.c_str(), ep.bUdp ? "UDP" : "TCP");
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        VCORE_LOG(6, "camera %s: the RTSP client did not start", m_p.strCameraId.c_str());
        return VORTA_ERR_CONNECT;
    }
    std::unique_lock<std::mutex> lk(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!m_cv.wait_until(lk, deadline, [&] { return m_bPlayed || m_nError != 0; })) {
        VCORE_LOG(6, "camera %s: no answer to PLAY within %d ms", m_p.strCameraId.c_str(), timeoutMs);
        return VORTA_ERR_TIMEOUT;
    }
    if (m_nError != 0) return m_nError;
    if (m_desc.empty()) {
        VCORE_LOG(6, "camera %s: the session has no description", m_p.strCameraId.c_str());
        return VORTA_ERR_PROTOCOL;
    }
    return VORTA_OK;
}

void RtspSession::Start(int32_t firstAfterMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_firstAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(firstAfterMs, 0));
    m_bStarted = true;
    m_cv.notify_all();
}

void RtspSession::Close()
{
    bool inside = false;
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        if (m_bClosed) return;
        m_bClosed = true;
        m_cv.notify_all();
        inside = m_bInCallback && m_cbThread == std::this_thread::get_id();
        if (!inside) WaitForDelivery(lk, [&] { return !m_bInCallback; });
    }
    // The teardown runs on a thread of its own that holds the session: a callback of this stream may
    // be the caller (its streaming thread must return before the pipeline can stop), and a pipeline
    // that does not stop (a device or the RTP session hanging) must not hold the caller longer than
    // the close's bound; it then stops on its own, or never, without touching the caller's data.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> stopped = done->get_future();
    {
        std::lock_guard<std::mutex> lock(g_teardownMutex);
        ++g_nTeardowns;
    }
    std::thread([self = shared_from_this(), done] {
        self->Teardown();
        done->set_value();
        std::lock_guard<std::mutex> lock(g_teardownMutex);
        --g_nTeardowns;
        g_teardownCv.notify_all();
    }).detach();
    if (!inside && stopped.wait_for(std::chrono::milliseconds(kCloseWaitMs)) != std::future_status::ready)
        VCORE_LOG(6, "camera %s: the RTSP client did not stop within %d ms; it is left to stop on its own",
                  m_p.strCameraId.c_str(), kCloseWaitMs);
}

void RtspSession::Teardown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
        m_bControlStop = true;
        m_cv.notify_all();
        m_cvCommands.notify_all();
    }
    if (m_control.joinable()) m_control.join();
    std::lock_guard<std::mutex> send(m_sendMutex);
    if (!m_pipeline) return;
    // The sinks stop first, out of the pipeline's steps: on its way down the pipeline pauses them
    // before the client, and a paused sink holds the thread that pushes into it until it plays
    // again; that thread (the client's own, or a jitter buffer's) holds the lock the client's own
    // state change then waits for. A stopped sink refuses the packet instead, and the thread lets go.
    std::vector<GstElement*> sinks;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sinks.swap(m_sinks);
    }
    for (GstElement* sink : sinks) {
        gst_element_set_locked_state(sink, TRUE);
        gst_element_set_state(sink, GST_STATE_NULL);
        gst_object_unref(sink);
    }
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(m_pipeline));
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_pipeline);
    m_pipeline = nullptr;
    m_src = nullptr;
    VCORE_LOG(4, "%s stream of camera %s closed: %llu packets delivered, %llu left out", PurposeName(m_p.ePurpose),
              m_p.strCameraId.c_str(), static_cast<unsigned long long>(m_nDelivered),
              static_cast<unsigned long long>(m_nLeftOut));
}

uint64_t RtspSession::Delivered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nDelivered;
}

// ---- control: state changes of the pipeline, in order, on the session's own thread

void RtspSession::Post(Command c)
{
    m_commands.push_back(c);
    m_cv.notify_all();  // a resume lets waiting packets go
    m_cvCommands.notify_one();
}

void RtspSession::ControlLoop()
{
    std::unique_lock<std::mutex> lk(m_mutex);
    for (;;) {
        m_cvCommands.wait(lk, [&] { return m_bControlStop || !m_commands.empty(); });
        if (m_bControlStop) return;
        const Command c = m_commands.front();
        m_commands.pop_front();
        lk.unlock();
        RunCommand(c);
        lk.lock();
    }
}

// rtspsrc keeps one pending request and drops a PAUSE or PLAY that a newer one overtakes: each
// state change waits for the device's answer (or the device timeout) before the next one.
void RtspSession::ChangeState(int state)
{
    if (state == m_nState) return;
    m_nState = state;
    std::unique_lock<std::mutex> lk(m_mutex);
    const uint64_t asked = m_nAnswered;
    lk.unlock();
    gst_element_set_state(m_pipeline, static_cast<GstState>(state));
    lk.lock();
    m_cv.wait_for(lk, std::chrono::milliseconds(m_p.endpoint.nTimeoutMs),
                  [&] { return m_nAnswered > asked || m_bControlStop || m_bFailed; });
}

void RtspSession::RunCommand(Command c)
{
    switch (c) {
        case Command::Pause: ChangeState(GST_STATE_PAUSED); break;
        case Command::Play: ChangeState(GST_STATE_PLAYING); break;
        case Command::Replay: {
            // PAUSE, then PLAY with the new range or scale (OnBeforeSend writes them). A PLAY takes
            // the newest range and scale: a replay asked for before it went out is done with it.
            bool ended;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_nReplayTaken == m_nReplayAsked) break;
                ended = m_bPipelineEnded;
            }
            if (ended) {
                FlushAndPlay();
                break;
            }
            ChangeState(GST_STATE_PAUSED);
            ChangeState(GST_STATE_PLAYING);
            // The old position's end may come while PAUSE and PLAY are on their way: the sinks then
            // refuse the new position's packets, and the seek goes again as a flushing one.
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_bStaleEnd) break;
                m_strNextRange = m_strLastRange;
                m_bDropStale = true;
            }
            FlushAndPlay();
            break;
        }
        case Command::Stop: break;
    }
}

// A sink that had the end takes no packet until a flush: a seek after the device's end goes out as
// rtspsrc's flushing seek, which sends PAUSE and PLAY (OnBeforeSend writes the range and scale)
// before it returns.
void RtspSession::FlushAndPlay()
{
    const gboolean sent =
        gst_element_send_event(m_src, gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                                                         0, GST_SEEK_TYPE_NONE, -1));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bPipelineEnded = m_bStaleEnd = m_bByeStale = false;
    // The flush took every packet of the old position out of the pipeline.
    if (sent && m_strNextRange.empty()) m_bDropStale = m_bHoldOld = false;
}

int32_t RtspSession::Pause(bool bPause)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed) return VORTA_ERR_INVALID_SEQ;
    if (bPause == m_bPaused) return VORTA_OK;
    m_bPaused = bPause;
    Post(bPause ? Command::Pause : Command::Play);
    return VORTA_OK;
}

int32_t RtspSession::SetSpeed(int32_t nSpeed)
{
    if (!ValidSpeed(nSpeed)) return VORTA_ERR_PARAM;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed) return VORTA_ERR_INVALID_SEQ;
    if (nSpeed == m_nSpeed) return VORTA_OK;
    m_nSpeed = nSpeed;
    ++m_nReplayAsked;
    // A paused stream takes the new scale with its resume.
    if (!m_bPaused) Post(Command::Replay);
    return VORTA_OK;
}

int32_t RtspSession::Seek(uint64_t nSeekTime, uint64_t nEndTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed) return VORTA_ERR_INVALID_SEQ;
    if (nSeekTime < m_p.nStart || nSeekTime >= m_p.nEnd) return VORTA_ERR_PARAM;
    const uint64_t end = nEndTime ? std::min(nEndTime, m_p.nEnd) : m_p.nEnd;
    if (end <= nSeekTime) return VORTA_ERR_PARAM;
    m_strNextRange = ClockRange(nSeekTime, end);
    m_bDropStale = true;
    m_bHoldOld = true;
    m_bSeekAnswered = false;
    m_mapFirstSeq.clear();
    m_bEndSent = false;
    m_nSinksEos = 0;
    ++m_nReplayAsked;
    if (!m_bPaused) Post(Command::Replay);
    return VORTA_OK;
}

// ---- delivery

void RtspSession::Deliver(uint8_t channel, const uint8_t* packet, size_t len, bool bEnd)
{
    static const uint8_t kNothing = 0;
    std::unique_lock<std::mutex> lk(m_mutex);
    WaitForDelivery(lk, [&] { return m_bClosed || (m_bStarted && !m_bPaused && !m_bInCallback); });
    // The first block (the description record with it) must not reach the opener before it has
    // registered the seq: dropped there, the parser would refuse every packet after it.
    while (!m_bClosed && !m_bDescSent && std::chrono::steady_clock::now() < m_firstAt) {
        ++m_nDeliveryWaiters;
        m_cv.wait_until(lk, m_firstAt);
        --m_nDeliveryWaiters;
        WaitForDelivery(lk, [&] { return m_bClosed || (!m_bPaused && !m_bInCallback); });
    }
    if (m_bClosed || m_bEndSent) return;
    if (!bEnd && (m_bDropStale || !AtNewPosition(channel, packet, len))) {
        ++m_nLeftOut;
        return;
    }
    // The description record goes first, in or before the first block.
    m_block.clear();
    if (!m_bDescSent) {
        m_block = m_desc;
        m_bDescSent = true;
    }
    if (!bEnd && !AppendInterleaved(m_block, channel, packet, len)) {
        ++m_nLeftOut;
        if (m_block.empty()) return;
    }
    m_bInCallback = true;
    m_cbThread = std::this_thread::get_id();
    auto call = [&](const uint8_t* data, size_t n, int32_t value) {
        lk.unlock();
        m_p.fnData(m_p.nHandle, m_p.nSeq, m_p.nMediaType, const_cast<char*>(m_p.strCameraId.c_str()), value, data,
                   static_cast<int32_t>(n), m_p.pUser);
        lk.lock();
    };
    if (!bEnd) {
        ++m_nDelivered;
        call(m_block.data(), m_block.size(), 0);
    } else {
        // The end block comes alone, after a description record that never went out.
        if (!m_block.empty()) call(m_block.data(), m_block.size(), 0);
        if (!m_bClosed) {
            m_bEndSent = true;
            call(&kNothing, 0, 1);
        }
    }
    m_bInCallback = false;
    m_cbThread = {};
    // Only a close or a packet of another stream can be waiting for this one; waking nobody per
    // packet keeps a stream's cost at its own thread.
    if (m_nDeliveryWaiters > 0) m_cv.notify_all();
}

void RtspSession::OnSinkEos()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bPipelineEnded = true;
        // Before the PLAY of a seek is answered, the end is the old position's: no end block.
        if (m_bDropStale || m_bByeStale) {
            m_bStaleEnd = true;
            return;
        }
        if (++m_nSinksEos < m_nSinks) return;
    }
    if (m_p.ePurpose == RtspPurpose::Record) {
        VCORE_LOG(4, "replay of camera %s reached its end", m_p.strCameraId.c_str());
        Deliver(0, nullptr, 0, true);
    } else {
        VCORE_LOG(5, "%s stream of camera %s ended by the device", PurposeName(m_p.ePurpose), m_p.strCameraId.c_str());
    }
}

int RtspSession::OnNewSample(GstAppSink* sink, void* ref)
{
    auto* r = static_cast<SinkRef*>(ref);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buf = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
        r->self->Deliver(r->nChannel, map.data, map.size, false);
        gst_buffer_unmap(buf, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void RtspSession::OnEos(GstAppSink*, void* ref)
{
    static_cast<SinkRef*>(ref)->self->OnSinkEos();
}

// ---- rtspsrc signals (on its threads)

void RtspSession::OnPadAdded(GstElement*, GstPad* pad, void* p)
{
    auto* self = static_cast<RtspSession*>(p);
    gchar* name = gst_pad_get_name(pad);
    unsigned id = 0, ssrc = 0, pt = 0;
    const bool rtp = name && std::sscanf(name, "recv_rtp_src_%u_%u_%u", &id, &ssrc, &pt) == 3;
    g_free(name);
    if (!rtp) return;
    bool deliver = false;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        auto it = self->m_mapChannelSsrc.find(id);
        if (id < 127 && it == self->m_mapChannelSsrc.end()) {
            self->m_mapChannelSsrc[id] = ssrc;
            deliver = true;
            ++self->m_nSinks;
        }
    }
    GstElement* sink = nullptr;
    if (deliver) {
        sink = gst_element_factory_make("appsink", nullptr);
        g_object_set(sink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, "emit-signals", FALSE,
                     "wait-on-eos", FALSE, nullptr);
        GstAppSinkCallbacks cb{};
        cb.new_sample = reinterpret_cast<GstFlowReturn (*)(GstAppSink*, gpointer)>(&RtspSession::OnNewSample);
        cb.eos = reinterpret_cast<void (*)(GstAppSink*, gpointer)>(&RtspSession::OnEos);
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, new SinkRef{self, static_cast<uint8_t>(2 * id)},
                                   [](gpointer r) { delete static_cast<SinkRef*>(r); });
    } else {
        // Another source on a channel that has one: its packets would mix two streams for the parser.
        VCORE_LOG(5, "camera %s: packets of a foreign SSRC %u on stream %u are left out", self->m_p.strCameraId.c_str(),
                  ssrc, id);
        sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_sinks.push_back(GST_ELEMENT(gst_object_ref(sink)));
    }
    gst_bin_add(GST_BIN(self->m_pipeline), sink);
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK)
        VCORE_LOG(6, "camera %s: stream %u cannot be received", self->m_p.strCameraId.c_str(), id);
    gst_object_unref(sinkPad);
}

void RtspSession::OnNewManager(GstElement*, GstElement* manager, void* self)
{
    g_signal_connect(manager, "new-jitterbuffer", G_CALLBACK(&RtspSession::OnNewJitterBuffer), self);
    g_signal_connect(manager, "on-bye-ssrc", G_CALLBACK(&RtspSession::OnBye), self);
}

// The device's end (RTCP BYE) reaches the sinks later, through the jitter buffer, and may reach them
// after the answer of a seek's PLAY: whether it is the old position's end is told here, where it
// comes in order with that answer (over TCP, on the same connection before it).
void RtspSession::OnBye(GstElement*, unsigned, unsigned, void* p)
{
    auto* self = static_cast<RtspSession*>(p);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    if (self->m_bDropStale) self->m_bByeStale = true;
}

// The jitter buffer estimates a replay's end from the range the device's PLAY answer gave
// ("npt-stop" in the stream's caps) and arms an end timer, again with every packet that moves the
// estimate. One armed after the device's end (RTCP BYE) has drained the timers is never served:
// the end waits for it and the stream stops before its end block. Without the range the jitter
// buffer ends the stream only at the device's end, which is the end a replay is given.
// The same probe tells the session each caps a stream gets (a seek's first sequence number).
void RtspSession::OnNewJitterBuffer(GstElement*, GstElement* jitterBuffer, unsigned session, unsigned, void* p)
{
    struct ProbeRef {
        RtspSession* self;
        unsigned id;
    };
    GstPad* pad = gst_element_get_static_pad(jitterBuffer, "sink");
    if (!pad) return;
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer ref) -> GstPadProbeReturn {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            auto* r = static_cast<ProbeRef*>(ref);
            if (caps) r->self->OnStreamCaps(r->id, caps);
            if (!caps || gst_caps_get_size(caps) == 0 ||
                !gst_structure_has_field(gst_caps_get_structure(caps, 0), "npt-stop"))
                return GST_PAD_PROBE_OK;
            GstCaps* open = gst_caps_copy(caps);
            gst_structure_remove_field(gst_caps_get_structure(open, 0), "npt-stop");
            GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(open);
            gst_caps_unref(open);
            gst_event_unref(event);
            return GST_PAD_PROBE_OK;
        },
        new ProbeRef{static_cast<RtspSession*>(p), session}, [](gpointer r) { delete static_cast<ProbeRef*>(r); });
    gst_object_unref(pad);
}

// The first caps after the seek's PLAY was answered carry the answer's RTP-Info: the packets before
// them are the old position's. A device that gives no sequence number lets the stream go on at once.
void RtspSession::OnStreamCaps(unsigned id, const GstCaps* caps)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bHoldOld || !m_bSeekAnswered || m_mapFirstSeq.count(id) || gst_caps_get_size(caps) == 0) return;
    guint seq = 0;
    m_mapFirstSeq[id] = gst_structure_get_uint(gst_caps_get_structure(caps, 0), "seqnum-base", &seq)
                            ? static_cast<int32_t>(seq & 0xFFFF)
                            : -1;
}

// Called with m_mutex held. The jitter buffer hands packets on in sequence order: once one of the
// new position has passed, every later one is new as well (sequence numbers wrap after 65536).
bool RtspSession::AtNewPosition(uint8_t channel, const uint8_t* packet, size_t len)
{
    if (!m_bHoldOld) return true;
    const auto it = m_mapFirstSeq.find(channel / 2u);
    if (it == m_mapFirstSeq.end()) return false;
    if (it->second < 0) return true;
    if (len < 4) return false;
    const uint16_t seq = static_cast<uint16_t>((packet[2] << 8) | packet[3]);
    if (static_cast<int16_t>(static_cast<uint16_t>(seq - it->second)) < 0) return false;
    it->second = -1;
    return true;
}

void RtspSession::OnSdp(GstElement*, void* sdp, void* p)
{
    auto* self = static_cast<RtspSession*>(p);
    gchar* text = gst_sdp_message_as_text(static_cast<const GstSDPMessage*>(sdp));
    const std::string sdpText = text ? text : "";
    g_free(text);
    std::vector<uint8_t> desc = DescriptionRecord(sdpText);
    std::lock_guard<std::mutex> lock(self->m_mutex);
    if (desc.empty()) {
        VCORE_LOG(6, "camera %s: the session description is too long (%zu bytes)", self->m_p.strCameraId.c_str(),
                  sdpText.size());
        self->m_nError = VORTA_ERR_PROTOCOL;
        self->m_cv.notify_all();
        return;
    }
    self->m_desc = std::move(desc);
    if (self->m_p.ePurpose != RtspPurpose::Talk) return;
    // The back channel: the sendonly audio m= line in the operator's encoding (2 A-law, 4 u-law,
    // 22 AAC: an "MPEG4-GENERIC" track). Other talk encodings (PCM, AMR-NB) have no place on it:
    // refused rather than sent unheard.
    const std::vector<SdpMedia> media = ParseSdpMedia(sdpText);
    const int32_t type = self->m_p.nTalkAudioType;
    const bool carried = type == 2 || type == 4 || type == kTalkAudioAac;
    const char* wanted = type == 4 ? "PCMU" : type == kTalkAudioAac ? "MPEG4-GENERIC" : "PCMA";
    for (size_t i = 0; i < media.size() && self->m_nBackChannelId < 0 && carried; ++i) {
        if (media[i].strMedia != "audio" || media[i].strDirection != "sendonly") continue;
        const SdpMedia::Format* pick = nullptr;
        // AAC talk frames are mono, at the operator's capture rate.
        for (const auto& f : media[i].formats)
            if (f.strEncoding == wanted &&
                (type != kTalkAudioAac || (f.nChannels == 1 && f.nClockRate == self->m_p.nTalkSampleRate)))
                pick = &f;
        if (!pick) continue;
        self->m_nBackChannelId = static_cast<int>(i);
        const int clock = pick->nClockRate ? pick->nClockRate : 8000;
        self->m_strBackChannelCaps = "application/x-rtp, media=(string)audio, payload=(int)" +
                                     std::to_string(pick->nPayloadType) + ", clock-rate=(int)" + std::to_string(clock) +
                                     ", encoding-name=(string)" + pick->strEncoding;
        std::random_device rd;
        self->m_packetizer = std::make_unique<BackChannelPacketizer>(pick->nPayloadType, clock, pick->strEncoding, rd(),
                                                                     static_cast<uint16_t>(rd()));
    }
    if (self->m_nBackChannelId < 0) {
        if (carried)
            VCORE_LOG(6, "camera %s: the device offers no back channel in %s", self->m_p.strCameraId.c_str(), wanted);
        else
            VCORE_LOG(6, "camera %s: talk audio type %d is neither G.711 nor AAC, which the back channel carries",
                      self->m_p.strCameraId.c_str(), type);
        self->m_nError = VORTA_ERR_UNSUPPORTED;
        self->m_cv.notify_all();
    }
}

void RtspSession::OnNewLiveManager(GstElement*, GstElement* manager, void*)
{
    g_signal_connect(manager, "request-jitterbuffer",
                     G_CALLBACK(+[](GstElement*, guint, gpointer) -> GstElement* { return NewRtpPassThrough(); }),
                     nullptr);
}

int RtspSession::OnSelectStream(GstElement*, unsigned, GstCaps* caps, void* p)
{
    auto* self = static_cast<RtspSession*>(p);
    if (self->m_p.ePurpose != RtspPurpose::Talk || !caps || gst_caps_get_size(caps) == 0) return TRUE;
    // Talk carries the device's voice (and the back channel), not its picture.
    const gchar* media = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
    return media && std::strcmp(media, "audio") == 0;
}

int RtspSession::OnBeforeSend(GstElement*, GstRTSPMessage* msg, void* p)
{
    auto* self = static_cast<RtspSession*>(p);
    if (gst_rtsp_message_get_type(msg) != GST_RTSP_MESSAGE_REQUEST) return TRUE;
    GstRTSPMethod method;
    const gchar* uri = nullptr;
    GstRTSPVersion version;
    if (gst_rtsp_message_parse_request(msg, &method, &uri, &version) != GST_RTSP_OK) return TRUE;
    if (method == GST_RTSP_SETUP) {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_bSetupSent = true;
    }
    if (self->m_p.ePurpose != RtspPurpose::Record || method != GST_RTSP_PLAY) return TRUE;
    std::string range;
    int32_t speed;
    {
        std::lock_guard<std::mutex> lock(self->m_mutex);
        range.swap(self->m_strNextRange);
        speed = self->m_nSpeed;
        self->m_nReplayTaken = self->m_nReplayAsked;
    }
    // A PLAY without Range continues where the device paused.
    gst_rtsp_message_remove_header(msg, GST_RTSP_HDR_RANGE, -1);
    if (!range.empty()) {
        gst_rtsp_message_add_header(msg, GST_RTSP_HDR_RANGE, range.c_str());
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_strLastRange = range;
        // A seek sent again takes its first sequence numbers from its own answer.
        self->m_bSeekAnswered = false;
        self->m_mapFirstSeq.clear();
    }
    gst_rtsp_message_remove_header(msg, GST_RTSP_HDR_SCALE, -1);
    gst_rtsp_message_remove_header(msg, GST_RTSP_HDR_SPEED, -1);
    gst_rtsp_message_add_header(msg, GST_RTSP_HDR_SCALE, ScaleOf(speed, self->m_p.bBackward).c_str());
    gst_rtsp_message_remove_header_by_name(msg, "Rate-Control", -1);
    gst_rtsp_message_add_header_by_name(msg, "Rate-Control", RateControlled(speed) ? "yes" : "no");
    return TRUE;
}

int RtspSession::OnBusMessage(void*, GstMessage* msg, void* p)
{
    auto* self = static_cast<RtspSession*>(p);
    switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_ERROR: {
            GError* err = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(msg, &err, &debug);
            const std::string text = err ? err->message : "";
            const std::string detail = WithoutCredentials(debug ? debug : "");
            const std::string domain = err ? g_quark_to_string(err->domain) : "";
            const int code = err ? err->code : 0;
            if (err) g_error_free(err);
            g_free(debug);
            std::lock_guard<std::mutex> lock(self->m_mutex);
            if (self->m_bClosed) break;
            const int32_t r = RtspErrorResult(domain, code, text + " " + detail,
                                              self->m_p.ePurpose == RtspPurpose::Record, self->m_bSetupSent);
            if (!self->m_bPlayed) {
                if (self->m_nError != 0) break;  // the first refusal is the open's result
                self->m_nError = r;
                VCORE_LOG(6, "camera %s: %s stream refused (%d): %s (%s)", self->m_p.strCameraId.c_str(),
                          PurposeName(self->m_p.ePurpose), r, text.c_str(), detail.c_str());
            } else if (!self->m_bFailed) {
                // The stream falls silent: the receiver's supervision reports it.
                self->m_bFailed = true;
                VCORE_LOG(6, "camera %s: %s stream failed: %s", self->m_p.strCameraId.c_str(),
                          PurposeName(self->m_p.ePurpose), text.c_str());
            }
            self->m_cv.notify_all();
            break;
        }
        case GST_MESSAGE_PROGRESS: {
            GstProgressType type;
            gchar* code = nullptr;
            gchar* text = nullptr;
            gst_message_parse_progress(msg, &type, &code, &text);
            // "Sent PLAY request" completes when the device has answered PLAY; a request also ends
            // canceled or in error.
            const bool request = code && std::strcmp(code, "request") == 0 && text &&
                                 (std::strstr(text, "PLAY") || std::strstr(text, "PAUSE"));
            const bool ended = type == GST_PROGRESS_TYPE_COMPLETE || type == GST_PROGRESS_TYPE_CANCELED ||
                               type == GST_PROGRESS_TYPE_ERROR;
            const bool played = request && type == GST_PROGRESS_TYPE_COMPLETE && std::strstr(text, "PLAY");
            g_free(code);
            g_free(text);
            if (request && ended) {
                std::lock_guard<std::mutex> lock(self->m_mutex);
                ++self->m_nAnswered;
                if (played) {
                    self->m_bPlayed = true;
                    // Old packets stop with the PLAY that took the seek's range: one answered before
                    // it (a seek during an earlier PLAY) let them through.
                    if (self->m_strNextRange.empty()) {
                        self->m_bDropStale = false;
                        self->m_bSeekAnswered = self->m_bHoldOld;
                    }
                }
                self->m_cv.notify_all();
            }
            break;
        }
        default: break;
    }
    // Passed on, the messages wait on the bus until the pipeline goes; dropping them here left the
    // pipeline's sockets open after its end.
    return GST_BUS_PASS;
}

// ---- talk

int32_t RtspSession::SendTalk(const uint8_t* pData, int32_t nLen)
{
    if (!pData || nLen <= 0) return VORTA_ERR_PARAM;
    std::lock_guard<std::mutex> send(m_sendMutex);
    int id;
    std::string caps;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bClosed || !m_pipeline) return VORTA_ERR_INVALID_SEQ;
        id = m_nBackChannelId;
        caps = m_strBackChannelCaps;
    }
    if (id < 0 || !m_packetizer) return VORTA_ERR_UNSUPPORTED;
    std::vector<std::vector<uint8_t>> packets;
    if (!m_packetizer->Packetize(pData, static_cast<size_t>(nLen), packets)) return VORTA_ERR_PARAM;
    GstCaps* gcaps = gst_caps_from_string(caps.c_str());
    int32_t result = VORTA_OK;
    for (const auto& pkt : packets) {
        GstBuffer* buf = gst_buffer_new_memdup(pkt.data(), pkt.size());
        GstSample* sample = gst_sample_new(buf, gcaps, nullptr, nullptr);
        gst_buffer_unref(buf);
        GstFlowReturn flow = GST_FLOW_OK;
        // The action takes the sample over.
        g_signal_emit_by_name(m_src, "push-backchannel-sample", static_cast<guint>(id), sample, &flow);
        if (flow != GST_FLOW_OK) result = VORTA_ERR_CONNECT;
    }
    gst_caps_unref(gcaps);
    return result;
}

}  // namespace vcore
