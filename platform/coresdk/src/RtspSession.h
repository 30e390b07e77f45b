// One stream of a site camera: an RTSP session opened with GStreamer's rtspsrc, whose RTP packets
// go, each as soon as it arrives, to the stream's media data callback in the RTSP interleaved
// packaging (RtspPackaging.h). Live view, ONVIF replay (record streams) and the ONVIF audio back
// channel (talk) are three purposes of the same session.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BackChannel.h"
#include "SiteConfig.h"
#include "Vorta_Core.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstMessage GstMessage;
typedef struct _GstAppSink GstAppSink;
typedef struct _GstRTSPMessage GstRTSPMessage;
typedef struct _GstCaps GstCaps;

namespace vcore {

enum class RtspPurpose { Live, Record, Talk };

// The talk audio type of raw AAC frames (one frame of 1024 samples each, no ADTS header).
constexpr int32_t kTalkAudioAac = 22;

struct RtspSessionParams {
    int32_t nHandle = 0, nSeq = 0;
    std::string strCameraId;
    RtspPurpose ePurpose = RtspPurpose::Live;
    int32_t nMediaType = VORTA_MEDIA_LIVE;
    VORTA_MEDIA_DATA_CB fnData = nullptr;
    void* pUser = nullptr;
    RtspEndpoint endpoint;
    // Record streams: the recording's range (seconds since 1970), direction and first speed step.
    uint64_t nStart = 0, nEnd = 0;
    bool bBackward = false;
    int32_t nSpeed = 64;
    // Talk: the operator's encoding (2 A-law, 4 u-law, kTalkAudioAac, others: refused).
    int32_t nTalkAudioType = 2;
    // Talk: the operator's capture rate; AAC frames are encoded at it, so an AAC track must match.
    int32_t nTalkSampleRate = 8000;
};

class RtspSession : public std::enable_shared_from_this<RtspSession> {
public:
    // Opens the session (DESCRIBE, SETUP, PLAY) within timeoutMs. 0 and the session, whose callbacks
    // wait for Start(); otherwise the result of the failure, with nothing left open.
    static int32_t Open(RtspSessionParams p, int32_t timeoutMs, std::shared_ptr<RtspSession>& out);
    ~RtspSession();

    const RtspSessionParams& Params() const { return m_p; }
    // Callbacks may run from firstAfterMs of real time on: the seq is out, and the opener (who learns
    // it only when the open returns) has that long to register it before the first block.
    void Start(int32_t firstAfterMs);
    // No callback starts after it; waits for a running one unless called from inside it. Returns
    // within a second: the session is torn down (TEARDOWN, which waits 200 ms at most for the
    // device's answer) on a thread of its own, which the close waits 900 ms for.
    void Close();

    // Record streams. Pause: no block starts after it returns (the device gets PAUSE); resume sends
    // PLAY, and the stream continues where the device paused.
    int32_t Pause(bool bPause);
    int32_t SetSpeed(int32_t nSpeed);
    int32_t Seek(uint64_t nSeekTime, uint64_t nEndTime);
    // Talk: one talk frame of the operator's voice to the back channel.
    int32_t SendTalk(const uint8_t* pData, int32_t nLen);

    // Packets delivered, and packets left out (foreign SSRC on a channel, stale ones after a seek).
    uint64_t Delivered() const;

private:
    explicit RtspSession(RtspSessionParams p);

    struct SinkRef;
    enum class Command { Pause, Play, Replay, Stop };

    int32_t Begin(int32_t timeoutMs);
    void Teardown();
    void ControlLoop();
    void Post(Command c);
    void RunCommand(Command c);
    void ChangeState(int state);
    void FlushAndPlay();
    void Deliver(uint8_t channel, const uint8_t* packet, size_t len, bool bEnd);
    // Waits on m_cv for a delivery to end (or for the stream to start, resume or close), counted
    // so that a delivery notifies only when someone waits.
    template <class Pred>
    void WaitForDelivery(std::unique_lock<std::mutex>& lk, Pred ready)
    {
        ++m_nDeliveryWaiters;
        m_cv.wait(lk, ready);
        --m_nDeliveryWaiters;
    }
    void OnSinkEos();

    static void OnPadAdded(GstElement* src, GstPad* pad, void* self);
    static void OnNewManager(GstElement* src, GstElement* manager, void* self);
    static void OnBye(GstElement* manager, unsigned session, unsigned ssrc, void* self);
    static void OnNewJitterBuffer(GstElement* manager, GstElement* jitterBuffer, unsigned session, unsigned ssrc,
                                  void* self);
    void OnStreamCaps(unsigned id, const GstCaps* caps);
    bool AtNewPosition(uint8_t channel, const uint8_t* packet, size_t len);
    static void OnSdp(GstElement* src, void* sdp, void* self);
    static void OnNewLiveManager(GstElement* src, GstElement* manager, void*);
    static int OnSelectStream(GstElement* src, unsigned id, GstCaps* caps, void* self);
    static int OnBeforeSend(GstElement* src, GstRTSPMessage* msg, void* self);
    static int OnBusMessage(void* bus, GstMessage* msg, void* self);
    static int OnNewSample(GstAppSink* sink, void* ref);
    static void OnEos(GstAppSink* sink, void* ref);

    RtspSessionParams m_p;
    GstElement* m_pipeline = nullptr;
    GstElement* m_src = nullptr;

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    // Open
    bool m_bPlayed = false;
    int32_t m_nError = 0;
    // Delivery
    std::chrono::steady_clock::time_point m_firstAt{};  // no block before it (Start)
    bool m_bStarted = false, m_bClosed = false, m_bPaused = false, m_bEndSent = false, m_bFailed = false;
    bool m_bInCallback = false;
    int m_nDeliveryWaiters = 0;
    std::thread::id m_cbThread;
    std::vector<uint8_t> m_desc;  // the description record, until it went out
    bool m_bDescSent = false;
    std::vector<uint8_t> m_block;
    std::map<unsigned, unsigned> m_mapChannelSsrc;  // stream id -> the SSRC delivered on it
    std::vector<GstElement*> m_sinks;               // every sink added (a reference each), stopped first
    int m_nSinks = 0, m_nSinksEos = 0;
    uint64_t m_nDelivered = 0, m_nLeftOut = 0;
    bool m_bDropStale = false;
    bool m_bPipelineEnded = false;  // a sink had the end: only a flush lets packets through again
    bool m_bStaleEnd = false;       // ... and it was the end of the position before a seek
    bool m_bByeStale = false;       // the device ended the position before a seek
    bool m_bSetupSent = false;      // after a seek: packets of the old position until the new PLAY
    // After a seek, the old position's packets may still wait in the jitter buffer and the sinks
    // when the PLAY is answered. The answer's RTP-Info gives each stream the sequence number of its
    // first packet of the new position, which reaches the jitter buffer in the next caps; a stream
    // delivers again from that packet on (-1: from now on).
    bool m_bHoldOld = false, m_bSeekAnswered = false;
    std::map<unsigned, int32_t> m_mapFirstSeq;  // stream id -> first sequence number of the new position
    // Replay: headers of the next PLAY
    std::string m_strNextRange, m_strLastRange;
    int32_t m_nSpeed = 64;
    uint64_t m_nReplayAsked = 0, m_nReplayTaken = 0;  // seeks and speed changes asked / sent with a PLAY
    // Talk
    int m_nBackChannelId = -1;
    std::string m_strBackChannelCaps;
    std::unique_ptr<BackChannelPacketizer> m_packetizer;
    std::mutex m_sendMutex;
    // Control thread: state changes never run on a streaming thread (a callback may pause or seek).
    std::thread m_control;
    std::condition_variable m_cvCommands;  // the control thread's own: packets never wake it
    std::deque<Command> m_commands;
    bool m_bControlStop = false;
    int m_nState = 4;          // the pipeline state last asked for (GST_STATE_PLAYING)
    uint64_t m_nAnswered = 0;  // PLAY and PAUSE requests the device answered (or that ended)
};

// Waits (at most 1.8 s) until every closed session has stopped (VORTA_Cleanup, a configuration load).
void WaitRtspTeardowns();

}  // namespace vcore
