// LumoEngine: the FFmpeg backend of CLumoPlayer. One engine thread per playing player takes the fed
// bytes (or the local file's frames), demultiplexes, paces, decodes when something needs the pictures,
// renders and calls the callbacks.
//
// Locking: m_mutex guards everything the API methods and the engine thread share. It is never held while
// a callback runs, while the engine decodes or renders, or while anyone waits for a thread, so every
// method may be called from callbacks and under the caller's own locks. Decoders, renderers, the
// demultiplexer, the local file reader and the frame queue belong to the engine thread alone.

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <LumoPlayer.h>

#include "AudioCapture.h"
#include "AudioDecoder.h"
#include "FrameBoundary.h"
#include "LocalFile.h"
#include "MediaFrame.h"
#include "Recorder.h"
#include "Renderer.h"
#include "SoundOutput.h"
#include "SourceBuffer.h"
#include "StreamDemuxer.h"
#include "VideoDecoder.h"

namespace lumo {

using FramePtr = std::shared_ptr<const MediaFrame>;
using SharedPicture = std::shared_ptr<AVFrame>;

inline SharedPicture Share(PicturePtr p)
{
    return SharedPicture(p.release(), [](AVFrame* f) { av_frame_free(&f); });
}

// Backward play of a fed stream: a group of pictures is complete when the next key frame arrives, or
// when no data came for this long.
inline constexpr auto kGopQuiet = std::chrono::milliseconds(300);
// The most frames a group of pictures may hold; a stream whose key frames stay away longer (or never
// come) is not kept in memory beyond it.
inline constexpr size_t kMaxGopFrames = 1000;

class Engine final : public ILumoPlayerBackend {
public:
    // The provider type is not needed: the parser recognises the format from the data.
    Engine(int32_t nPort, int32_t nProviderType);
    ~Engine() override;

    int32_t setStreamOpenMode(int32_t nMode) override;
    int32_t openStream(const void* pHeader, uint32_t nHeaderLen, uint32_t nBufSize) override;
    int32_t closeStream() override;
    int32_t inputData(const void* pData, uint32_t nLen) override;
    uint32_t getSourceBufferRemain() override;
    int32_t setWholeFrameInput(int32_t bWhole) override;
    int32_t inputEnd() override;
    int32_t openFile(const char* szPath) override;
    int32_t closeFile() override;
    int32_t play(HWND hWnd) override;
    int32_t stop() override;

    int32_t SetVisibleDecCallBack(LumoDecCallBack pfn, void* pUser) override;
    int32_t SetDecCallBackEx(LumoDecCallBack pfn, void* pUser) override;
    int32_t registerDrawFun(LumoDrawCallBack pfn, void* pUser) override;
    int32_t setIVSCallBack(LumoIvsCallBack pfn, void* pUser) override;
    int32_t SetDemuxCallBack(LumoDemuxCallBack pfn, void* pUser) override;
    int32_t setFileEndCallBack(LumoFileEndCallBack pfn, void* pUser) override;
    int32_t SetFileTimeDoneCallBack(LumoFileTimeCallBack pfn, void* pUser) override;

    int32_t OpenAudioRecord(LumoAudioCaptureCallBack pfn, int32_t nBits, int32_t nSampleRate, int32_t nFrameLen,
                            int32_t nFrameLen2, void* pUser) override;
    int32_t CloseAudioRecord() override;
    int32_t openSound() override;
    int32_t closeSound() override;
    int32_t openSoundShare() override;
    int32_t closeSoundShare() override;
    uint16_t getVolume() override;
    int32_t setVolume(uint16_t nVolume) override;
    int32_t ChooseAudio(int32_t nChannel, int32_t bEnable) override;
    int32_t GetAudioChooseState(int32_t nChannel, int32_t* pState) override;
    int32_t GetAudioChannels(uint32_t* pChannels) override;

    int32_t getColor(int32_t nRegion, int32_t* pBrightness, int32_t* pContrast, int32_t* pSaturation,
                     int32_t* pHue) override;
    int32_t setColor(int32_t nRegion, int32_t nBrightness, int32_t nContrast, int32_t nSaturation,
                     int32_t nHue) override;
    int32_t getPictureSize(int32_t* pWidth, int32_t* pHeight) override;
    int32_t getPic(void* pBuf, uint32_t nBufSize, uint32_t* pPicLen, int32_t nFormat) override;
    int32_t GetRealFrameBitRate(double* pBitRate) override;
    int32_t setDisplayRegion(int32_t nRegion, const LUMORECT* pRect, HWND hWnd, int32_t bEnable) override;
    int32_t queryPlayInfo(int32_t nType, void* pBuf, int32_t nBufLen, int32_t* pOutLen) override;
    int32_t EnableLargePicAdjustment(int32_t bEnable) override;

    int32_t Pause(int32_t bPause) override;
    int32_t fast() override;
    int32_t slow() override;
    int32_t SetPlayDirection(int32_t nDirection) override;
    int32_t playOneByOne() override;
    int32_t playOneByOneBack() override;
    double getPlayPos() override;
    int32_t setPlayPos(double fPos) override;
    uint32_t getPlayedTime() override;
    uint32_t GetPlayedTimeEx() override;
    int32_t SetPlayedTimeEx(uint32_t nMilliseconds) override;
    uint32_t GetFileTime() override;

    int32_t startRecord(const char* szFile, int32_t nType) override;
    int32_t stopRecord() override;

private:
    template <typename Fn>
    struct Callback {
        Fn pfn = nullptr;
        void* pUser = nullptr;
    };
    struct Region {
        bool bEnabled = false;
        LUMORECT rect{};
        HWND hWnd = nullptr;
    };
    // One picture to show, with the frame it came from.
    struct Shown {
        SharedPicture pic;  // null when the frame was not decoded
        FramePtr frame;
    };

    // Installs (or with a null function removes) one callback; always 1.
    template <typename Fn>
    int32_t SetCallback(Callback<Fn>& cb, Fn pfn, void* pUser);

    // --- engine thread -------------------------------------------------------------------------------
    void Run();
    bool IsFileMode() const { return m_pFile || m_nOpenMode == STREAME_FILE; }
    // The next frame in stream order; false when none is there now (or the file ended).
    bool NextFrame(MediaFrame& f, std::unique_lock<std::mutex>& lock);
    // Waits for data or a control change, counted as idle meanwhile (LUMO_QUERY_INPUT_DONE).
    void WaitForData(std::unique_lock<std::mutex>& lock);
    // Demux callback, recording, and (non-video) audio and analytics data; once per frame.
    void TakeFrame(MediaFrame& f, bool bPlayAudio);
    // Writes the frame to the running recordings (raw and AVI); nWidth/nHeight: the picture size known.
    void RecordFrame(const MediaFrame& f, int32_t nWidth, int32_t nHeight);
    // Decodes an audio frame for the sound output and the decode callback (when either wants it).
    void PlayAudioFrame(const MediaFrame& f, bool bPlayAudio, const Callback<LumoDecCallBack>& decCb, bool bDecAudio,
                        uint16_t nVolume, uint32_t nMask);
    void PlayForward(MediaFrame&& f);
    // One group of pictures backward; false when there was nothing to play.
    bool PlayBackward();
    void StepForward();
    void StepBack();
    void Seek(size_t nIndex);
    // Waits until the frame at time line t is due; false when a control change or stop came first.
    bool WaitDue(int64_t t, bool bBackward);
    void Reanchor(int64_t t);
    bool Paced();
    bool NeedDecode();
    bool DecodeWanted() const;  // lock held
    // Decodes (when needed) and presents one video frame.
    void PresentFrame(const FramePtr& f);
    // Decodes one video frame (when something needs the pictures) and gives what is to be shown now:
    // the pictures that came out, in presentation order, each with the frame it shows; the frame alone
    // when it is not decoded or the decoder left it out; nothing while the decoder holds it (reordering).
    std::vector<Shown> DecodeShown(const FramePtr& f);
    // Pictures for `out`, each with its frame: the one of the frames taken by the decoder whose time is
    // the picture's pts, else `fallback`.
    void MatchPictures(std::vector<PicturePtr>& pics, const FramePtr& fallback, std::vector<Shown>& out);
    // Presents the held pictures, each when it is due (bPaced); false when a control change or stop
    // came first (the rest stays held).
    bool PresentHeld(bool bPaced);
    // End of a local file or of a fed input: the pictures the decoder still holds become held; false
    // when there are none.
    bool DrainAtEnd();
    void Present(const Shown& s);
    // Decodes frames[0..last] from their key frame with a fresh decoder state; the picture of frames[last].
    SharedPicture DecodeRun(const std::vector<FramePtr>& frames, size_t last, VideoDecoder& dec);
    void ReportFileEnd();
    // Backward play is to stop: a stop, pause, single step or forward direction was asked (lock held).
    bool BackwardInterrupted() const
    {
        return m_bStopReq || m_nDirection != 1 || m_bPaused || m_bStepMode || m_nStepReq != 0;
    }
    void RememberGop(const FramePtr& f);
    void RestoreGopDecoder();

    // --- any thread ------------------------------------------------------------------------------------
    bool StopEngine();  // ends the engine thread (and captures); false when called on the engine thread
    void JoinCaptures();
    SharedPicture PictureForRequest();
    bool Opened() const { return m_bStreamOpen || m_pFile; }
    void ControlChanged();  // wakes the engine to re-read its controls (lock held)

    const int32_t m_nPort;

    std::mutex m_mutex;
    std::condition_variable m_cv;

    // Source.
    int32_t m_nOpenMode = STREAME_REALTIME;
    bool m_bStreamOpen = false;
    SourceBuffer m_source;
    FeedShape m_feed;             // real-time mode: whether the stream is fed frame by frame
    bool m_bWholeFrames = false;  // the caller said it feeds one whole frame per call
    bool m_bInputEnded = false;   // inputEnd: the parser's held frame goes out once the source is empty
    bool m_bEndFlushed = false;   // ... and it went out
    bool m_bEndDrained = false;   // ... and the decoder gave out the pictures it held after it
    bool m_bIdle = false;         // the engine waits for data: everything fed has been played
    std::vector<uint8_t> m_header;
    std::unique_ptr<LocalFile> m_pFile;

    // Engine thread life.
    std::thread m_thread;
    std::atomic<bool> m_bStopReq{false};
    bool m_bExiting = false;
    int m_nStopping = 0;  // threads inside StopEngine joining the engine

    // Controls.
    HWND m_hWnd = nullptr;
    bool m_bPaused = false;
    bool m_bStepMode = false;
    int m_nSpeedExp = 0;  // speed = 2^m_nSpeedExp
    int m_nDirection = 0;
    int m_nStepReq = 0;       // pending single steps (+ forward, - backward)
    int64_t m_nSeekReq = -1;  // index of a local file to jump to
    uint64_t m_nControlGen = 0;
    ColorParams m_color;
    Region m_regions[4];
    bool m_bLargeFast = true;
    uint16_t m_nVolume = 0xFFFF;
    uint32_t m_nChannelMask = 0xFFFFFFFFu;
    int32_t m_nAudioChannels = 0;

    // Callbacks.
    Callback<LumoDecCallBack> m_decCb;
    bool m_bDecAudio = false;  // the decode callback came through SetDecCallBackEx
    Callback<LumoDrawCallBack> m_drawCb;
    Callback<LumoIvsCallBack> m_ivsCb;
    Callback<LumoDemuxCallBack> m_demuxCb;
    Callback<LumoFileEndCallBack> m_fileEndCb;
    Callback<LumoFileTimeCallBack> m_fileTimeCb;

    // What is on screen.
    SharedPicture m_lastPic;
    FramePtr m_lastFrame;
    bool m_bShown = false;
    int64_t m_nCurIndex = -1;  // local file: index of the video frame on screen
    uint32_t m_nStatedW = 0, m_nStatedH = 0;
    uint32_t m_nVideoFrames = 0, m_nAudioFrames = 0;
    std::deque<std::pair<int64_t, uint32_t>> m_rateWindow;  // (time line, bytes) of the last second
    // Fed streams: the frames of the current group of pictures, and the one on screen when stepping.
    std::vector<FramePtr> m_gop;
    int64_t m_nGopCursor = -1;  // -1: the newest frame of m_gop is on screen
    // Fed streams turned backward: the held pictures before the one on screen come first (not when the
    // held group was itself shown backward), and the rest of its group in the stream, later pictures,
    // is passed over up to the next key frame.
    bool m_bTurnedBack = false;
    bool m_bGopShownBackward = false;
    bool m_bSkipToKey = false;
    bool m_bEndReported = false;

    // Engine thread only.
    std::unique_ptr<StreamDemuxer> m_demux;
    std::deque<MediaFrame> m_pending;
    std::optional<MediaFrame> m_held;
    // Decoded pictures not presented yet (forward play), valid while the decoder's generation is
    // m_nHeldGen; the frames the decoder took whose pictures may still come out, likewise.
    std::vector<Shown> m_heldShown;
    uint64_t m_nHeldGen = 0;
    std::deque<FramePtr> m_fed;
    uint64_t m_nFedGen = 0;
    VideoDecoder m_video;
    AudioDecoder m_audio;
    Renderer m_renderer;
    Renderer m_regionRenderers[4];
    std::vector<uint8_t> m_i420;
    std::chrono::steady_clock::time_point m_anchorWall;
    int64_t m_nAnchorMs = 0;
    uint64_t m_nAnchorGen = ~0ull;
    int m_nAnchorExp = 0;
    int m_nAnchorDir = 0;

    // Shared, with their own locks.
    Recorder m_recorder;
    SoundOutput m_sound;
    std::unique_ptr<AudioCapture> m_capture;
    std::vector<std::unique_ptr<AudioCapture>> m_retired;
};

}  // namespace lumo
