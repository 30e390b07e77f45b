/*
 * Hosts a GStreamer RTSP server on a loopback port and records how clients behave toward it. The
 * constructor does the whole start-up: authentication, session signals, a private main context,
 * the bound port and the thread that runs the loop; mounts are added afterwards, while that loop
 * is running. Signal handlers chain from the server to each client and from a factory to each
 * media it builds, and all receive the RtspTestServer as their user pointer. They write to its
 * counters and packet list from the server's threads while a test reads them, hence the atomics
 * and m_backMutex.
 */
#include "RtspTestServer.h"

#include <gst/app/gstappsink.h>
#include <gst/rtsp-server/rtsp-server.h>
// The ONVIF classes' headers carry no C linkage of their own.
extern "C" {
#include <gst/rtsp-server/rtsp-onvif-media-factory.h>
#include <gst/rtsp-server/rtsp-onvif-media.h>
#include <gst/rtsp-server/rtsp-onvif-server.h>
}

namespace vcoretest {

namespace {

GstFlowReturn OnBackSample(GstAppSink* sink, gpointer user)
{
    auto* self = static_cast<RtspTestServer*>(user);
    GstSample* s = gst_app_sink_pull_sample(sink);
    // A null sample means the sink is at end of stream or stopped, so there is nothing to count.
    if (!s) return GST_FLOW_OK;
    GstBuffer* b = gst_sample_get_buffer(s);
    self->m_nBackBytes += gst_buffer_get_size(b);
    ++self->m_nBackPackets;
    // An AAC back channel has no depayloader: its buffers are the RTP packets.
    GstCaps* caps = gst_sample_get_caps(s);
    // Caps can be absent or empty, and asking for structure 0 is valid only when there is one.
    const GstStructure* st = caps && gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    if (st && gst_structure_has_name(st, "application/x-rtp")) {
        GstMapInfo map;
        if (gst_buffer_map(b, &map, GST_MAP_READ)) {
            std::lock_guard<std::mutex> lock(self->m_backMutex);
            self->m_backRtp.emplace_back(map.data, map.data + map.size);
            gst_buffer_unmap(b, &map);
        }
    }
    // The buffer and the caps are borrowed from the sample, so it is released only after their
    // last use.
    gst_sample_unref(s);
    return GST_FLOW_OK;
}

// Runs for each media the back channel factory builds, since every media has a new appsink. Both
// lookups return a reference that must be dropped here. The callbacks struct may live on the stack
// because the sink copies it.
void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer user)
{
    GstElement* bin = gst_rtsp_media_get_element(media);
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "backsink")) {
        GstAppSinkCallbacks cb{};
        cb.new_sample = OnBackSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, user, nullptr);
        gst_object_unref(sink);
    }
    gst_object_unref(bin);
}

void OnSessionRemoved(GstRTSPSessionPool*, GstRTSPSession* session, gpointer user)
{
    // The signal also comes for sessions that end by an ordinary teardown; only those whose
    // timeout has run out are counted.
    if (gst_rtsp_session_is_expired_usec(session, g_get_monotonic_time()))
        ++static_cast<RtspTestServer*>(user)->m_nExpired;
}

void OnNewSession(GstRTSPClient*, GstRTSPSession* session, gpointer user)
{
    const int timeout = static_cast<RtspTestServer*>(user)->m_nSessionTimeout;
    // With 0 the session keeps the timeout the library gave it.
    if (timeout > 0) gst_rtsp_session_set_timeout(session, static_cast<guint>(timeout));
}

GstRTSPStatusCode OnKeepAlive(GstRTSPClient*, GstRTSPContext* ctx, gpointer user)
{
    // An OPTIONS sent before SETUP belongs to no session and is not counted. Returning OK lets the
    // request go on to its normal handling.
    if (ctx->session) ++static_cast<RtspTestServer*>(user)->m_nKeepAlives;
    return GST_RTSP_STS_OK;
}

void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer user)
{
    g_signal_connect(client, "new-session", G_CALLBACK(OnNewSession), user);
    // The "pre-" signals also come for requests without a body, which is what a keep-alive is.
    g_signal_connect(client, "pre-get-parameter-request", G_CALLBACK(OnKeepAlive), user);
    g_signal_connect(client, "pre-options-request", G_CALLBACK(OnKeepAlive), user);
}

}  // namespace

RtspTestServer::RtspTestServer(RtspAuth auth, int sessionTimeoutS) : m_eAuth(auth)
{
    m_nSessionTimeout = sessionTimeoutS;
    gst_init(nullptr, nullptr);
    m_server = GST_RTSP_SERVER(gst_rtsp_onvif_server_new());
    gst_rtsp_server_set_address(m_server, "127.0.0.1");
    // Service "0" lets the system choose a free port, so several servers can run side by side.
    gst_rtsp_server_set_service(m_server, "0");
    g_signal_connect(m_server, "client-connected", G_CALLBACK(OnClientConnected), this);
    if (auth != RtspAuth::None) {
        GstRTSPAuth* a = gst_rtsp_auth_new();
        // The role "user" must match the one Secure() grants on each factory; a login with another
        // role would authenticate and still be denied the mount.
        GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", nullptr);
        if (auth == RtspAuth::Digest) {
            gst_rtsp_auth_set_supported_methods(a, GST_RTSP_AUTH_DIGEST);
            gst_rtsp_auth_add_digest(a, User(), Password(), token);
        } else {
            gchar* basic = gst_rtsp_auth_make_basic(User(), Password());
            gst_rtsp_auth_add_basic(a, basic, token);
            g_free(basic);
        }
        // The auth object holds its own reference to the token, and the server one to the auth
        // object, so the local ones are dropped.
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(m_server, a);
        g_object_unref(a);
    }
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(m_server);
    g_signal_connect(pool, "session-removed", G_CALLBACK(OnSessionRemoved), this);
    m_ctx = g_main_context_new();
    m_loop = g_main_loop_new(m_ctx, FALSE);
    gst_rtsp_server_attach(m_server, m_ctx);
    // Expired sessions are removed once a second.
    GSource* cleanup = g_timeout_source_new(250);
    // The pool discards expired sessions only when asked, so this source asks every 250 ms. It
    // owns a reference to the pool, released when the source is destroyed.
    g_source_set_callback(
        cleanup,
        [](gpointer p) -> gboolean {
            gst_rtsp_session_pool_cleanup(static_cast<GstRTSPSessionPool*>(p));
            return TRUE;
        },
        g_object_ref(pool), g_object_unref);
    g_source_attach(cleanup, m_ctx);
    g_source_unref(cleanup);
    g_object_unref(pool);
    // The port is known only once attaching has bound the socket.
    m_nPort = gst_rtsp_server_get_bound_port(m_server);
    m_thread = std::thread([this] {
        g_main_context_push_thread_default(m_ctx);
        g_main_loop_run(m_loop);
        g_main_context_pop_thread_default(m_ctx);
    });
}

RtspTestServer::~RtspTestServer()
{
    // Quit from inside the loop: a quit before the loop runs would be lost.
    GSource* quit = g_idle_source_new();
    // The source borrows m_loop without a reference, which holds because the join below comes
    // before the unref.
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return FALSE;
        },
        m_loop, nullptr);
    g_source_attach(quit, m_ctx);
    g_source_unref(quit);
    m_thread.join();
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(m_server);
    g_object_unref(mounts);
    g_object_unref(m_server);
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_ctx);
}

std::string RtspTestServer::Uri(const std::string& path) const
{
    return "rtsp://127.0.0.1:" + std::to_string(m_nPort) + path;
}

// Once the server has an auth object, a factory without permissions refuses its clients. ACCESS
// lets the role see the mount and CONSTRUCT lets it create the media.
void RtspTestServer::Secure(void* f)
{
    if (m_eAuth == RtspAuth::None) return;
    gst_rtsp_media_factory_add_role(GST_RTSP_MEDIA_FACTORY(f), "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                    G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE,
                                    nullptr);
}

void RtspTestServer::AddMount(const std::string& path, const std::string& launch, bool shared)
{
    GstRTSPMediaFactory* f = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(f, launch.c_str());
    gst_rtsp_media_factory_set_shared(f, shared);
    Secure(f);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(m_server);
    // The mount points take ownership of the factory, so f is not unreferenced here.
    gst_rtsp_mount_points_add_factory(mounts, path.c_str(), f);
    g_object_unref(mounts);
}

// Builds a factory whose media sends the launch line's streams and also receives audio. Two
// element names matter: the ONVIF media looks up "depay_backchannel" to feed it the incoming RTP,
// and OnMediaConfigure finds "backsink" to count what comes out.
void RtspTestServer::AddBackChannelMount(const std::string& path, const std::string& launch, BackChannelCodec codec)
{
    GstRTSPMediaFactory* f = gst_rtsp_onvif_media_factory_new();
    gst_rtsp_media_factory_set_launch(f, launch.c_str());
    std::string back;
    // Regrouped in fours, the bits below are 0001 0100 0000 1000, the hex 1408 given as config. A
    // size of 13 bits and an index of 3 make each AU header 16 bits.
    if (codec == BackChannelCodec::Aac16k) {
        // AAC-LC, 16000 Hz, mono: AudioSpecificConfig 00010 1000 0001 000.
        back = "( capsfilter caps=\"application/x-rtp, media=audio, payload=96, clock-rate=16000, "
               "encoding-name=MPEG4-GENERIC, encoding-params=1, mode=AAC-hbr, sizelength=13, indexlength=3, "
               "indexdeltalength=3, config=1408, streamtype=5\" name=depay_backchannel ! "
               "appsink name=backsink sync=false async=false )";
    } else {
        // Payload types 0 and 8 are the static RTP numbers of PCMU and PCMA; number, encoding name
        // and depayloader have to change together.
        const bool ulaw = codec == BackChannelCodec::ULaw;
        back = std::string("( capsfilter caps=\"application/x-rtp, media=audio, payload=") + (ulaw ? "0" : "8") +
               ", clock-rate=8000, encoding-name=" + (ulaw ? "PCMU" : "PCMA") + "\" name=depay_backchannel ! " +
               (ulaw ? "rtppcmudepay" : "rtppcmadepay") + " ! appsink name=backsink sync=false async=false )";
    }
    gst_rtsp_onvif_media_factory_set_backchannel_launch(GST_RTSP_ONVIF_MEDIA_FACTORY(f), back.c_str());
    // Only ONVIF media take a back channel.
    gst_rtsp_media_factory_set_media_gtype(f, GST_TYPE_RTSP_ONVIF_MEDIA);
    // Every client gets a media and a sink of its own, yet all sinks add to the same counters of
    // this server.
    gst_rtsp_media_factory_set_shared(f, FALSE);
    g_signal_connect(f, "media-configure", G_CALLBACK(OnMediaConfigure), this);
    Secure(f);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(m_server);
    gst_rtsp_mount_points_add_factory(mounts, path.c_str(), f);
    g_object_unref(mounts);
}

}  // namespace vcoretest
