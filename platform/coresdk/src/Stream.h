// One open stream of the simulated platform: it packages its camera's frames on the fly and hands
// them to its media data callback in blocks, one step at a time on a delivery thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CameraMedia.h"
#include "Vorta_Core.h"
#include "Vorta_Sim.h"

namespace vcore {

enum class StreamKind { Live, Record, Talk, Broadcast, Call };

// A stretch of one record file: pictures [nFrom, nTo) counted from the file's begin. A whole file
// also carries its opening header and its padding to whole KB.
struct RecordSegment {
    RecordFileCfg file;
    uint64_t nFrom = 0, nTo = 0;
    bool bWhole = false;
};

struct StreamParams {
    int32_t nHandle = 0, nSeq = 0;
    StreamKind eKind = StreamKind::Live;
    std::shared_ptr<CameraMedia> camera;  // null for a broadcast
    const StreamMedia* media = nullptr;
    int32_t nMediaType = VORTA_MEDIA_LIVE;
    VORTA_MEDIA_DATA_CB fnData = nullptr;
    void* pUser = nullptr;
    std::vector<RecordSegment> segments;  // record streams
    bool bBackward = false;               // record streams: groups of pictures from the end to the start
    AudioCodec eTalkAudio = AudioCodec::ALaw;
    // Talk and calls: the device's voice, one chunk per picture interval, looped.
    std::shared_ptr<const std::vector<std::vector<uint8_t>>> talkVoice;
};

// Block sizes of every stream (VSIM_SetBlockSize).
void SetBlockSizeRange(int32_t nMin, int32_t nMax);

class DeliveryPool;

class Stream : public std::enable_shared_from_this<Stream> {
public:
    explicit Stream(StreamParams p);

    int32_t Handle() const { return m_p.nHandle; }
    int32_t Seq() const { return m_p.nSeq; }
    StreamKind Kind() const { return m_p.eKind; }
    const std::string& CameraId() const { return m_strCameraId; }

    // The record pictures of files in [start, end), each file from the key picture at or before start.
    static std::vector<RecordSegment> BuildSegments(const std::vector<RecordFileCfg>& files, uint64_t start,
                                                    uint64_t end, const StreamMedia& media);
    // Record streams: the files and range a seek may move within.
    void SetRange(std::vector<RecordFileCfg> files, uint64_t start, uint64_t end);

    // Starts delivery (after the opening call has its seq).
    void Start(DeliveryPool& pool, int64_t nowMs, int32_t latencyMs);
    // No callback starts after it; waits for a running one unless called from inside it.
    void Close();

    int32_t Pause(bool bPause);
    int32_t SetSpeed(int32_t speed, int64_t nowMs);
    int32_t Seek(uint64_t seekTime, uint64_t endTime, int64_t nowMs);
    int32_t Stall(bool bStall);
    int32_t Corrupt(uint64_t offset, uint32_t count, uint8_t mask);
    int32_t Inject(const uint8_t* data, int32_t len);
    void Wake();  // camera back online
    void Stats(VSIM_STREAM_STATS& out);
    // Bytes delivered so far when the stream was opened while capturing (SimCapture.cpp).
    int32_t CopyCaptured(uint8_t* pBuf, uint64_t nSize, uint64_t* pnTotal);
    bool WaitIdle(int32_t timeoutMs);

    // Delivery pool side: run one step if gen is still current.
    void Run(uint64_t gen);

private:
    struct Corruption {
        uint64_t nOffset;
        uint32_t nCount;
        uint8_t nMask;
    };

    int64_t Step(std::unique_lock<std::mutex>& lk, int64_t now);
    void Produce(int64_t now);
    void ProduceLiveFrame(uint64_t k);
    void AppendFileTick(uint64_t k);
    bool ProduceRecordFrame();
    int64_t RecordDue(uint64_t frameTimeMs) const;
    uint64_t RecordFrameTimeMs() const;
    // Pacing restarts from here: now, and the record time (or, backward, the pictures sent) reached.
    void AnchorRecord(int64_t nowMs);
    // When the next record picture is due at the stream's speed.
    int64_t NextRecordDue() const;
    // Backward: the key picture at or before picture n of the current segment, not before its start.
    uint64_t GroupStartAtOrBefore(uint64_t n) const;
    void Deliver(std::unique_lock<std::mutex>& lk, const uint8_t* data, int32_t len, int32_t value);
    size_t NextBlockSize();
    void ScheduleLocked(int64_t due);
    bool IdleLocked(int64_t now) const;
    void DropPending();
    void PositionAt(uint64_t seekTime, uint64_t endTime);

    StreamParams m_p;
    std::string m_strCameraId;
    std::unique_ptr<Packager> m_packager;
    DeliveryPool* m_pool = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bClosed = false, m_bPaused = false, m_bStalled = false, m_bFinished = false, m_bResync = false;
    bool m_bInCallback = false;
    std::thread::id m_cbThread;
    bool m_bRunning = false, m_bRerun = false;
    uint64_t m_nGen = 0;
    int64_t m_nNextDue = -1;
    int64_t m_nResyncFrom = -1;  // when a silent live stream came back
    bool m_bHeaderDue = true;    // live: the stream header goes before the next picture

    PackagedBytes m_pending;
    size_t m_nPendingPos = 0;
    size_t m_nPacketIdx = 0;
    uint64_t m_nProduced = 0;  // stream bytes packaged (absolute)
    uint64_t m_nDelivered = 0;
    std::deque<std::vector<uint8_t>> m_injected;
    std::vector<Corruption> m_corruptions;
    std::vector<uint8_t> m_block;
    uint32_t m_nRand;

    // Live and talk: picture k is due at m_nT0 + k * 1000 / fps.
    int64_t m_nT0 = 0;
    uint64_t m_nNextFrame = 0;
    // Record: the range, and the position in m_p.segments.
    std::vector<RecordFileCfg> m_files;
    uint64_t m_nRangeStart = 0, m_nRangeEnd = 0;
    size_t m_nSeg = 0;
    uint64_t m_nFrame = 0;
    bool m_bSegBegun = false;
    uint64_t m_nGroupStart = 0, m_nGroupEnd = 0;  // backward: the group of pictures being sent
    uint64_t m_nRecordFrames = 0, m_nAnchorFrames = 0;
    uint64_t m_nSegBytes = 0;
    int32_t m_nSpeed = 64;
    int64_t m_nAnchorWall = 0;
    uint64_t m_nAnchorRec = 0;

    VSIM_STREAM_STATS m_stats{};
    const bool m_bCapture;
    std::vector<uint8_t> m_captured;
};

// Whether streams opened from now on keep a copy of what they deliver (VSIM_CaptureStreamData).
bool CaptureStreamData();

}  // namespace vcore
