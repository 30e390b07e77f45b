/*
 * Runs RTSP servers on loopback, one with Basic and one with Digest login, over a shared set of
 * mounts, plus a peer that answers wrongly. Start encodes the clips, turns each mount into a media
 * factory and then opens the ports; the order matters because the launch lines and feeders use the
 * encoded clips and the recording's begin time. When a client asks for a mount, OnMediaConfigure
 * attaches a MediaState with a live or replay feeder to the new media. Probes on the payloader
 * note when pictures leave and add foreign packets, while handlers on each client produce the RTSP
 * level faults.
 */
#include "TestServer.h"

#include "LiveFeeder.h"

#include <gst/rtp/gstrtpbuffer.h>
#include <gst/rtsp-server/rtsp-onvif-media-factory.h>
#include <gst/rtsp-server/rtsp-onvif-server.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace rtsptest {

namespace {
// Links the two halves of access control: NewServer's token carries this role and AddMount grants
// the role its rights on each factory. A login whose token names another role would get no mount.
constexpr const char* kRole = "camera-user";
constexpr GstClockTime kNtpUnixOffsetSeconds = 2208988800ULL;  // 1900-01-01 to 1970-01-01

// A null path matches nothing, so a request without a URI gets no fault. A prefix is compared
// because SETUP usually names a stream below the mount, such as /fault/461/stream=0.
bool StartsWith(const char* p, const char* pPrefix)
{
    return p != nullptr && strncmp(p, pPrefix, strlen(pPrefix)) == 0;
}
}  // namespace

// The settings of one path, fixed before AddMount. Factories and MediaState hold plain pointers to
// it, so it must stay in m_vecMounts at its address for as long as media can be created or live.
struct TestServer::Mount {
    TestServer* pServer = nullptr;
    std::string strPath;
    bool bReplay = false;
    const Clip* pVideo = nullptr;
    const Clip* pAudio = nullptr;
    int nStallAfterMs = 0;
    bool bForeign = false;
    bool bShared = false;
    uint32_t nMtu = 1400;            // replay: the payloader's packet size
    bool bAggregate = false;         // replay: the units of a picture in aggregation packets up to nMtu
    std::string strBackchannelCaps;  // an RTP caps string: the mount has an audio back channel
};

namespace {

// What one media of a mount holds while it lives: its feeder and the pictures pushed but not yet sent.
// One packet, after its 16-bit big-endian length, appended to a file.
void DumpPacket(const std::string& strFile, GstBuffer* pBuf)
{
    GstMapInfo map;
    if (!gst_buffer_map(pBuf, &map, GST_MAP_READ)) return;
    if (FILE* f = fopen(strFile.c_str(), "ab")) {
        // High byte first: a packet of 300 bytes is preceded by 0x01 0x2C. RTP packets stay within
        // the 65535 bytes that two bytes can express.
        const uint8_t len[2] = {static_cast<uint8_t>(map.size >> 8), static_cast<uint8_t>(map.size)};
        fwrite(len, 1, 2, f);
        fwrite(map.data, 1, map.size, f);
        fclose(f);
    }
    gst_buffer_unmap(pBuf, &map);
}

// Belongs to its GstRTSPMedia, which deletes it through the data attached in OnMediaConfigure. The
// pad probe, the talk handler and the feeder's callback only borrow the pointer.
struct MediaState {
    TestServer::Mount* pMount = nullptr;
    ServerStats* pStats = nullptr;
    std::unique_ptr<LiveFeeder> live;
    std::unique_ptr<ReplayFeeder> replay;
    // Guards mapPushed, which the feeder's callback fills and the payloader's probe empties.
    std::mutex mutexPushed;
    std::map<GstClockTime, uint32_t> mapPushed;  // PTS -> clip frame number
    uint16_t nForeignSeq = 0;
    bool bClosed = false;

    // Reached from the media's "unprepared" signal and again from the destructor. bClosed lets
    // only the first call through, so the open count falls once per media. The feeders go first,
    // while the state that their callback uses still exists.
    void Close()
    {
        if (bClosed) return;
        bClosed = true;
        live.reset();
        replay.reset();
        pStats->MediaClosed(pMount->strPath);
    }
    ~MediaState() { Close(); }
};

// Picks by the name of the first caps structure, and whatever is neither A-law nor mu-law is taken
// for AAC. 8 and 0 are the static RTP types of PCMA and PCMU; 97 is a dynamic one that keeps clear
// of the video's 96.
const char* AudioPayloader(const Clip& clip)
{
    const GstStructure* s = gst_caps_get_structure(clip.pCaps, 0);
    if (gst_structure_has_name(s, "audio/x-alaw")) return "rtppcmapay pt=8";
    if (gst_structure_has_name(s, "audio/x-mulaw")) return "rtppcmupay pt=0";
    return "rtpmp4gpay pt=97";
}

const char* VideoPayloader(const Clip& clip)
{
    return gst_structure_has_name(gst_caps_get_structure(clip.pCaps, 0), "video/x-h265") ? "rtph265pay" : "rtph264pay";
}

// A packet that does not belong to the stream: another SSRC, or the stream's SSRC with a payload type
// the description does not announce; its payload is a picture slice of random bytes.
GstBuffer* ForeignPacket(GstBuffer* pLike, bool bForeignSsrc, uint16_t nSeq)
{
    GstRTPBuffer in = GST_RTP_BUFFER_INIT;
    // Null tells the caller to add nothing. The needed header fields are copied out so that the
    // source packet is unmapped before the new one is built.
    if (!gst_rtp_buffer_map(pLike, GST_MAP_READ, &in)) return nullptr;
    const guint32 nSsrc = gst_rtp_buffer_get_ssrc(&in);
    const guint8 nType = gst_rtp_buffer_get_payload_type(&in);
    const guint32 nTime = gst_rtp_buffer_get_timestamp(&in);
    gst_rtp_buffer_unmap(&in);
    GstBuffer* pOut = gst_rtp_buffer_new_allocate(200, 0, 0);
    GstRTPBuffer out = GST_RTP_BUFFER_INIT;
    gst_rtp_buffer_map(pOut, GST_MAP_WRITE, &out);
    // XOR with a nonzero constant cannot give back the same SSRC: 0x00000001 becomes 0x5a5aa5a4.
    // The other variant keeps the SSRC and takes type 111, which no payloader here uses.
    gst_rtp_buffer_set_ssrc(&out, bForeignSsrc ? nSsrc ^ 0x5a5aa5a5u : nSsrc);
    gst_rtp_buffer_set_payload_type(&out, bForeignSsrc ? nType : 111);
    gst_rtp_buffer_set_seq(&out, nSeq);
    gst_rtp_buffer_set_timestamp(&out, nTime);
    gst_rtp_buffer_set_marker(&out, TRUE);
    auto* p = static_cast<guint8*>(gst_rtp_buffer_get_payload(&out));
    p[0] = 0x41;  // a non-key slice
    for (int i = 1; i < 200; ++i) p[i] = static_cast<guint8>(g_random_int());
    gst_rtp_buffer_unmap(&out);
    GST_BUFFER_PTS(pOut) = GST_BUFFER_PTS(pLike);
    return pOut;
}

// For H.264 and H.265 the marker bit is set on the last packet of a picture. A buffer that cannot
// be mapped as RTP counts as unmarked.
bool HasMarker(GstBuffer* pBuf)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(pBuf, GST_MAP_READ, &rtp)) return false;
    const bool b = gst_rtp_buffer_get_marker(&rtp);
    gst_rtp_buffer_unmap(&rtp);
    return b;
}

// The monotonic clock does not jump when the wall clock is set, so differences between two
// readings stay meaningful. 5 s and 7 ns give 5000000007.
uint64_t MonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<uint64_t>(ts.tv_nsec);
}

// gst_pad_push runs the pad's probes again on the same thread. While this is set, OnPackets lets
// packets through untouched; without it each pushed marker packet would enter the foreign branch
// again without end. It is per thread, so other media streaming meanwhile are not affected.
thread_local bool t_bPushingForeign = false;

}  // namespace

struct PayloadProbe {
    static GstPadProbeReturn OnPackets(GstPad* pPad, GstPadProbeInfo* pInfo, gpointer pUser)
    {
        auto* state = static_cast<MediaState*>(pUser);
        if (t_bPushingForeign) return GST_PAD_PROBE_OK;
        // A payloader may push its packets one by one or as a list, so both forms are handled. In
        // a list the foreign packets can simply be appended; for a single buffer they have to be
        // pushed separately.
        if (pInfo->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
            GstBufferList* pList = GST_PAD_PROBE_INFO_BUFFER_LIST(pInfo);
            const guint n = gst_buffer_list_length(pList);
            bool bMarker = false;
            for (guint i = 0; i < n; ++i) bMarker = bMarker || HasMarker(gst_buffer_list_get(pList, i));
            if (bMarker) OnFrameSent(*state, gst_buffer_list_get(pList, n - 1));
            if (bMarker && state->pMount->bForeign) {
                // The list may be shared, in which case this returns a copy and gives up the old
                // reference. The last packet is therefore fetched again from the new list, and the
                // new pointer is stored back in the probe info below.
                pList = gst_buffer_list_make_writable(pList);
                GstBuffer* pLast = gst_buffer_list_get(pList, n - 1);
                for (bool bSsrc : {true, false})
                    if (GstBuffer* p = ForeignPacket(pLast, bSsrc, state->nForeignSeq++)) gst_buffer_list_add(pList, p);
                GST_PAD_PROBE_INFO_DATA(pInfo) = pList;
            }
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* pBuf = GST_PAD_PROBE_INFO_BUFFER(pInfo);
        if (!HasMarker(pBuf)) return GST_PAD_PROBE_OK;
        OnFrameSent(*state, pBuf);
        if (state->pMount->bForeign) {
            // The picture's own packet first, then the strangers after it.
            t_bPushingForeign = true;
            // The push consumes a reference and the probe still needs pBuf as the model for the
            // foreign packets, hence the extra one. GST_PAD_PROBE_DROP below then keeps the
            // picture's packet from going out a second time.
            gst_pad_push(pPad, gst_buffer_ref(pBuf));
            // First the packet with another SSRC, then the one with the unannounced type. Both
            // draw on one 16-bit counter, which wraps from 65535 to 0.
            for (bool bSsrc : {true, false})
                if (GstBuffer* p = ForeignPacket(pBuf, bSsrc, state->nForeignSeq++)) gst_pad_push(pPad, p);
            t_bPushingForeign = false;
            return GST_PAD_PROBE_DROP;
        }
        return GST_PAD_PROBE_OK;
    }

    // The last packet of a picture leaves the payloader for the network now.
    static void OnFrameSent(MediaState& state, GstBuffer* pLast)
    {
        uint32_t nFrame;
        {
            std::lock_guard<std::mutex> lock(state.mutexPushed);
            // Packets carry the PTS of the picture they were cut from, which leads back to the
            // clip frame number. A time that was not noted, or was already removed, is ignored.
            auto it = state.mapPushed.find(GST_BUFFER_PTS(pLast));
            if (it == state.mapPushed.end()) return;
            nFrame = it->second;
            // Removes the picture and all earlier ones, so entries whose last packet was never
            // seen do not pile up. With 0, 40 and 80 ms in the map, a packet of 40 ms leaves only
            // 80.
            state.mapPushed.erase(state.mapPushed.begin(), std::next(it));
        }
        state.pMount->pServer->RecordSentFrame(state.pMount->strPath.c_str(), nFrame);
    }
};

TestServer::TestServer(ServerOptions options) : m_options(std::move(options)) {}

TestServer::~TestServer()
{
    // Start can end early and NewServer can fail, so each of these may still be null.
    if (m_pBasic != nullptr) g_object_unref(m_pBasic);
    if (m_pDigest != nullptr) g_object_unref(m_pDigest);
    if (m_pMounts != nullptr) g_object_unref(m_pMounts);
    if (m_pTimeline != nullptr) fclose(m_pTimeline);
}

void TestServer::RecordSentFrame(const char* pMount, uint32_t nFrame)
{
    if (m_pTimeline == nullptr) return;
    // Taken before the lock, so waiting for another stream's line does not count as sending time.
    // Lines of different mounts can therefore stand slightly out of time order.
    const uint64_t nNow = MonotonicNs();
    std::lock_guard<std::mutex> lock(m_mutexTimeline);
    fprintf(m_pTimeline, "%s %u %llu\n", pMount, nFrame, static_cast<unsigned long long>(nNow));
}

bool TestServer::EncodeClips()
{
    m_cif = EncodeVideo({"h264", 352, 288, 25, 50, 600, 4});
    m_hevc = EncodeVideo({"h265", 352, 288, 25, 50, 600, 1});
    m_alaw = EncodeAudio({"alaw", 8000, 2});
    m_mulaw = EncodeAudio({"mulaw", 8000, 2});
    m_aac = EncodeAudio({"aac", 16000, 2});
    if (!m_cif || !m_hevc || !m_alaw || !m_mulaw || !m_aac) return false;
    // The 1080p clip is encoded only on request; m_hd stays empty otherwise, and AddMounts then
    // leaves out /live/hd.
    if (m_options.bHd && !(m_hd = EncodeVideo({"h264", 1920, 1080, 25, 50, 8000, 8}))) return false;
    // The recording: at CIF its own frame numbers run through it; at 1080p a 2 s clip repeats.
    if (m_options.bReplayHd) {
        // When the live 1080p clip exists it has the same parameters, so it is not encoded twice:
        // m_replayClip stays empty and the choice below falls to m_hd.
        m_replayClip = m_options.bHd ? nullptr : EncodeVideo({"h264", 1920, 1080, 25, 50, 8000, 8});
        m_recording.nRepeat = m_options.nReplayRepeat;
    } else {
        // 25 frames for each second asked for, so 10 seconds make 250 frames that play once.
        m_replayClip = EncodeVideo({"h264", 352, 288, 25, 25 * m_options.nReplaySeconds, 600, 4});
        m_recording.nRepeat = 1;
    }
    const Clip* pRecorded = m_replayClip ? m_replayClip.get() : m_hd.get();
    if (pRecorded == nullptr || !(m_recordingUnits = LengthPrefixed(*pRecorded))) return false;
    // Only a pointer: m_recordingUnits owns the clip and must outlive every replay feeder.
    m_recording.pClip = m_recordingUnits.get();
    if (m_recording.pClip == nullptr) return false;
    // Widened to 64 bits before multiplying. Unix time 1700000000 becomes 3908988800 s, or
    // 3908988800000000000 ns, which also fits the signed 64-bit position of a seek event. Replay
    // launch lines print this value, so it must be set before AddMounts runs.
    m_recording.nBeginNtpNs = (static_cast<uint64_t>(m_options.nRecordBeginUnix) + kNtpUnixOffsetSeconds) * GST_SECOND;
    return true;
}

void TestServer::AddMount(std::unique_ptr<Mount> mount)
{
    mount->pServer = this;
    GstRTSPMediaFactory* pFactory = gst_rtsp_onvif_media_factory_new();
    std::string strLaunch = "( ";
    // The encoders repeat the parameter sets before every key picture; the payloaders must not add
    // theirs too, since they would put them before each slice and split a picture of several slices.
    if (mount->bReplay) {
        char sz[512];
        // The RTSP server finds the streams of a launch line by the names pay0, pay1 and so on.
        // Here the timestamper bears the name instead of the payloader, so packets leave only
        // after their wall-clock time was added.
        snprintf(sz, sizeof sz,
                 "appsrc name=rsrc ! rtph264pay pt=96 mtu=%u aggregate-mode=%s ! rtponviftimestamp name=pay0 "
                 "ntp-offset=%llu set-e-bit=true set-t-bit=true drop-out-of-segment=false",
                 mount->nMtu, mount->bAggregate ? "max-stap" : "none",
                 static_cast<unsigned long long>(m_recording.nBeginNtpNs));
        strLaunch += sz;
        gst_rtsp_onvif_media_factory_set_replay_support(GST_RTSP_ONVIF_MEDIA_FACTORY(pFactory), TRUE);
    } else {
        // Numbers must run from 0 without a gap. With video the audio becomes pay1; on an
        // audio-only mount such as /talk it is pay0.
        int nPay = 0;
        if (mount->pVideo != nullptr)
            strLaunch += std::string("appsrc name=vsrc is-live=true format=time ! ") + VideoPayloader(*mount->pVideo) +
                         " name=pay" + std::to_string(nPay++) + " pt=96 ";
        if (mount->pAudio != nullptr)
            strLaunch += std::string("appsrc name=asrc is-live=true format=time ! ") + AudioPayloader(*mount->pAudio) +
                         " name=pay" + std::to_string(nPay++);
    }
    strLaunch += " )";
    gst_rtsp_media_factory_set_launch(pFactory, strLaunch.c_str());
    if (!mount->strBackchannelCaps.empty()) {
        // The ONVIF media looks up the receiving element by the name depay_backchannel. The
        // fakesink emits "handoff" only with signal-handoffs on; async=false keeps the pipeline
        // from waiting for talk data that may never come, and sync=false takes packets as they
        // arrive.
        const std::string strBack = "( capsfilter caps=\"" + mount->strBackchannelCaps +
                                    "\" name=depay_backchannel ! fakesink name=talksink async=false sync=false "
                                    "signal-handoffs=true )";
        gst_rtsp_onvif_media_factory_set_backchannel_launch(GST_RTSP_ONVIF_MEDIA_FACTORY(pFactory), strBack.c_str());
    }
    // The ONVIF factory builds ONVIF media only (replay and back channel need them).
    gst_rtsp_media_factory_set_media_gtype(pFactory, GST_TYPE_RTSP_ONVIF_MEDIA);
    // A shared factory serves all its clients from one media, with one feeder and one MediaState.
    // Otherwise each client gets its own, starting at its own time.
    gst_rtsp_media_factory_set_shared(pFactory, mount->bShared);
    gst_rtsp_media_factory_add_role(pFactory, kRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                    GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    // The raw pointer stays valid after the move below, since moving a unique_ptr leaves the
    // object where it is. The mount points take over the factory's reference in the next call, so
    // it is not released here.
    g_signal_connect(pFactory, "media-configure", G_CALLBACK(&TestServer::OnMediaConfigure), mount.get());
    gst_rtsp_mount_points_add_factory(m_pMounts, mount->strPath.c_str(), pFactory);
    m_vecMounts.push_back(std::move(mount));
}

void TestServer::AddMounts()
{
    // Either clip may be null, and AddMount then leaves that stream out of the launch line.
    auto live = [&](const char* pPath, const Clip* pVideo, const Clip* pAudio) {
        auto m = std::make_unique<Mount>();
        m->strPath = pPath;
        m->pVideo = pVideo;
        m->pAudio = pAudio;
        return m;
    };
    AddMount(live("/live/h264", m_cif.get(), m_alaw.get()));
    AddMount(live("/live/h265", m_hevc.get(), m_mulaw.get()));
    AddMount(live("/live/aac", m_cif.get(), m_aac.get()));
    if (m_hd) AddMount(live("/live/hd", m_hd.get(), nullptr));
    auto shared = live("/live/shared", m_cif.get(), m_alaw.get());
    shared->bShared = true;
    AddMount(std::move(shared));
    auto replay = std::make_unique<Mount>();
    replay->strPath = "/replay";
    replay->bReplay = true;
    AddMount(std::move(replay));
    // The same recording in packets of up to 60000 bytes (TCP interleaved framing takes 65535): the
    // slices of a picture go together in aggregation packets (STAP-A), since each slice alone is
    // smaller than that.
    auto large = std::make_unique<Mount>();
    large->strPath = "/replay/large";
    large->bReplay = true;
    large->nMtu = 60000;
    large->bAggregate = true;
    AddMount(std::move(large));
    // The talk mounts send audio only, and their caps name the one format the back channel takes.
    // The two directions need not agree: /talk/aac sends A-law and receives AAC.
    auto talk = live("/talk", nullptr, m_alaw.get());
    talk->strBackchannelCaps = "application/x-rtp,media=audio,payload=8,clock-rate=8000,encoding-name=PCMA";
    AddMount(std::move(talk));
    auto talkU = live("/talk/pcmu", nullptr, m_mulaw.get());
    talkU->strBackchannelCaps = "application/x-rtp,media=audio,payload=0,clock-rate=8000,encoding-name=PCMU";
    AddMount(std::move(talkU));
    // AAC-LC, 16000 Hz, mono (AudioSpecificConfig 00010 1000 0001 000).
    auto talkAac = live("/talk/aac", nullptr, m_alaw.get());
    // Size and index lengths make each access unit header 13 + 3 = 16 bits.
    talkAac->strBackchannelCaps = "application/x-rtp,media=audio,payload=96,clock-rate=16000,"
                                  "encoding-name=MPEG4-GENERIC,encoding-params=1,mode=AAC-hbr,sizelength=13,"
                                  "indexlength=3,indexdeltalength=3,config=1408,streamtype=5";
    AddMount(std::move(talkAac));
    auto stall = live("/fault/stall", m_cif.get(), nullptr);
    stall->nStallAfterMs = 2000;
    AddMount(std::move(stall));
    auto foreign = live("/fault/foreign", m_cif.get(), nullptr);
    foreign->bForeign = true;
    AddMount(std::move(foreign));
    // These need real mounts, because the requests before the refused one must succeed: DESCRIBE
    // for 461, DESCRIBE and SETUP for 454. The 503 and close paths are already refused at DESCRIBE
    // and have no mount.
    AddMount(live("/fault/461", m_cif.get(), nullptr));
    AddMount(live("/fault/454", m_cif.get(), nullptr));
}

// Runs once for each media a factory constructs, before it is prepared. The feeders must be
// attached here, as the appsrc elements have neither caps nor data of their own.
void TestServer::OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* pMedia, gpointer pUser)
{
    auto* mount = static_cast<Mount*>(pUser);
    TestServer* self = mount->pServer;
    auto* state = new MediaState;
    state->pMount = mount;
    state->pStats = &self->m_stats;
    self->m_stats.MediaOpened(mount->strPath);
    GstElement* pTop = gst_rtsp_media_get_element(pMedia);
    if (mount->bReplay) {
        // The lookup returns a new reference. The feeder takes its own, so this one is released
        // right after.
        GstElement* pSrc = gst_bin_get_by_name(GST_BIN(pTop), "rsrc");
        state->replay = std::make_unique<ReplayFeeder>(pSrc, self->m_recording);
        gst_object_unref(pSrc);
    } else {
        // A camera sends as it captures: no pacing by the server's clock on top of the feeder's.
        gst_rtsp_media_set_rate_control(pMedia, FALSE);
        // Null where the launch line has no such element, as with video on the talk mounts. The
        // feeder is given null for that stream too.
        GstElement* pVideo = gst_bin_get_by_name(GST_BIN(pTop), "vsrc");
        GstElement* pAudio = gst_bin_get_by_name(GST_BIN(pTop), "asrc");
        if (pVideo != nullptr) g_object_set(pVideo, "caps", mount->pVideo->pCaps, nullptr);
        if (pAudio != nullptr) g_object_set(pAudio, "caps", mount->pAudio->pCaps, nullptr);
        LiveOptions options;
        options.nStallAfterMs = mount->nStallAfterMs;
        // Pictures are tracked only when something uses the result, a timeline file or the foreign
        // packets; other media run without a probe.
        if (pVideo != nullptr && (self->m_pTimeline != nullptr || mount->bForeign)) {
            options.fnVideoPushed = [state](uint32_t nFrame, GstClockTime nPts) {
                std::lock_guard<std::mutex> lock(state->mutexPushed);
                state->mapPushed[nPts] = nFrame;
            };
            // Video is numbered first in AddMount, so pay0 is the video payloader whenever vsrc
            // exists. The probe is in place before the feeder is created, so it sees the first
            // picture.
            GstElement* pPay = gst_bin_get_by_name(GST_BIN(pTop), "pay0");
            GstPad* pPad = gst_element_get_static_pad(pPay, "src");
            gst_pad_add_probe(pPad,
                              static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              &PayloadProbe::OnPackets, state, nullptr);
            gst_object_unref(pPad);
            gst_object_unref(pPay);
        }
        state->live = std::make_unique<LiveFeeder>(pVideo, mount->pVideo, pAudio, mount->pAudio, std::move(options));
        if (pVideo != nullptr) gst_object_unref(pVideo);
        if (pAudio != nullptr) gst_object_unref(pAudio);
    }
    // Found only on mounts with back channel caps; elsewhere the lookup gives null and the block
    // is skipped.
    if (GstElement* pTalk = gst_bin_get_by_name(GST_BIN(pTop), "talksink")) {
        g_signal_connect(pTalk, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* pBuf, GstPad*, gpointer pUser) {
                             auto* st = static_cast<MediaState*>(pUser);
                             GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
                             if (!gst_rtp_buffer_map(pBuf, GST_MAP_READ, &rtp)) return;
                             // Counts the payload without the RTP header, whereas the dump below
                             // writes the whole packet. A buffer that cannot be mapped as RTP is
                             // neither counted nor dumped.
                             st->pStats->TalkPacket(st->pMount->strPath, gst_rtp_buffer_get_payload_len(&rtp),
                                                    gst_rtp_buffer_get_payload_type(&rtp));
                             gst_rtp_buffer_unmap(&rtp);
                             const std::string& dump = st->pMount->pServer->Options().strTalkDump;
                             if (st->pMount->strPath == "/talk/aac" && !dump.empty()) DumpPacket(dump, pBuf);
                         }),
                         state);
        gst_object_unref(pTalk);
    }
    gst_object_unref(pTop);
    // From here the media owns the state and deletes it when it is finalized itself. The
    // "unprepared" handler below closes it earlier, as soon as the pipeline is taken down, so the
    // open count does not wait for the last reference.
    g_object_set_data_full(G_OBJECT(pMedia), "rtsptest-state", state,
                           [](gpointer p) { delete static_cast<MediaState*>(p); });
    g_signal_connect(pMedia, "unprepared",
                     G_CALLBACK(+[](GstRTSPMedia*, gpointer p) { static_cast<MediaState*>(p)->Close(); }), state);
}

void TestServer::OnClientConnected(GstRTSPServer*, GstRTSPClient* pClient, gpointer)
{
    // A camera sends each packet as it is made. With Nagle's algorithm on, a picture's last (short)
    // packet waited on the socket until the client acknowledged the ones before it, which a client
    // delays by up to 40 ms: a picture now and then came a frame late.
    if (GstRTSPConnection* pConn = gst_rtsp_client_get_connection(pClient))
        g_socket_set_option(gst_rtsp_connection_get_write_socket(pConn), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
    using Handler = GstRTSPStatusCode (*)(GstRTSPClient*, GstRTSPContext*, gpointer);
    // Runs before the server handles DESCRIBE. Any status but OK ends the request with that
    // answer, so these paths are decided before a mount is looked up.
    Handler describe = [](GstRTSPClient* c, GstRTSPContext* ctx, gpointer) -> GstRTSPStatusCode {
        const char* pPath = ctx->uri != nullptr ? ctx->uri->abspath : nullptr;
        if (StartsWith(pPath, "/fault/503")) return GST_RTSP_STS_SERVICE_UNAVAILABLE;
        if (StartsWith(pPath, "/fault/close")) {
            // The peer sees the connection end instead of an answer.
            GstRTSPConnection* pConn = gst_rtsp_client_get_connection(c);
            // Shuts down both directions. The status returned next only stops further handling,
            // since the reply can no longer reach the client.
            if (pConn != nullptr) g_socket_shutdown(gst_rtsp_connection_get_read_socket(pConn), TRUE, TRUE, nullptr);
            return GST_RTSP_STS_SERVICE_UNAVAILABLE;
        }
        return GST_RTSP_STS_OK;
    };
    Handler setup = [](GstRTSPClient*, GstRTSPContext* ctx, gpointer) -> GstRTSPStatusCode {
        return StartsWith(ctx->uri != nullptr ? ctx->uri->abspath : nullptr, "/fault/461")
                   ? GST_RTSP_STS_UNSUPPORTED_TRANSPORT
                   : GST_RTSP_STS_OK;
    };
    // The client has described and set up the mount by now, so only its PLAY fails, as if the
    // session were gone.
    Handler play = [](GstRTSPClient*, GstRTSPContext* ctx, gpointer) -> GstRTSPStatusCode {
        return StartsWith(ctx->uri != nullptr ? ctx->uri->abspath : nullptr, "/fault/454")
                   ? GST_RTSP_STS_SESSION_NOT_FOUND
                   : GST_RTSP_STS_OK;
    };
    g_signal_connect(pClient, "pre-describe-request", G_CALLBACK(describe), nullptr);
    g_signal_connect(pClient, "pre-setup-request", G_CALLBACK(setup), nullptr);
    g_signal_connect(pClient, "pre-play-request", G_CALLBACK(play), nullptr);
}

// Both servers use the same mount points, so every path exists on either port and only the login
// differs. On failure the result is null and nPort keeps its value.
GstRTSPServer* TestServer::NewServer(GstRTSPAuthMethod eMethod, int& nPort)
{
    GstRTSPServer* pServer = gst_rtsp_onvif_server_new();
    gst_rtsp_server_set_address(pServer, "127.0.0.1");
    gst_rtsp_server_set_service(pServer, "0");  // a free port
    gst_rtsp_server_set_mount_points(pServer, m_pMounts);
    GstRTSPAuth* pAuth = gst_rtsp_auth_new();
    gst_rtsp_auth_set_supported_methods(pAuth, eMethod);
    GstRTSPToken* pToken = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kRole, nullptr);
    // Basic stores the encoded user and password pair that a client sends; Digest needs the plain
    // password to compute the expected response.
    if (eMethod == GST_RTSP_AUTH_BASIC) {
        gchar* pBasic = gst_rtsp_auth_make_basic(m_options.strUser.c_str(), m_options.strPassword.c_str());
        gst_rtsp_auth_add_basic(pAuth, pBasic, pToken);
        g_free(pBasic);
    } else {
        gst_rtsp_auth_add_digest(pAuth, m_options.strUser.c_str(), m_options.strPassword.c_str(), pToken);
    }
    gst_rtsp_token_unref(pToken);
    gst_rtsp_server_set_auth(pServer, pAuth);
    g_object_unref(pAuth);
    g_signal_connect(pServer, "client-connected", G_CALLBACK(&TestServer::OnClientConnected), this);
    // A null context means the default GLib main context, so clients are served only while a main
    // loop runs on it. A result of 0 means the port could not be opened.
    if (gst_rtsp_server_attach(pServer, nullptr) == 0) {
        g_object_unref(pServer);
        return nullptr;
    }
    // With service "0" the system picks the port, which is known only after attaching.
    nPort = gst_rtsp_server_get_bound_port(pServer);
    return pServer;
}

bool TestServer::Start()
{
    if (!m_options.strTimeline.empty()) {
        m_pTimeline = fopen(m_options.strTimeline.c_str(), "w");
        if (m_pTimeline == nullptr) return false;
        // Line buffering writes each record out at its newline, so a test can read the file while
        // the server runs.
        setvbuf(m_pTimeline, nullptr, _IOLBF, 0);
    }
    if (!EncodeClips()) return false;
    m_pMounts = gst_rtsp_mount_points_new();
    AddMounts();
    // A server that fails to open does not stop the others from being tried; the return value
    // below is true only if all three listen. What was created stays in the members for the
    // destructor.
    m_pBasic = NewServer(GST_RTSP_AUTH_BASIC, m_nBasicPort);
    m_pDigest = NewServer(GST_RTSP_AUTH_DIGEST, m_nDigestPort);
    m_raw = std::make_unique<MalformedPeer>();
    return m_pBasic != nullptr && m_pDigest != nullptr && m_raw->Ok();
}

}  // namespace rtsptest
