// AudioCapture: the capture thread of OpenAudioRecord. It reads PCM from the configured source
// (VORTA_AUDIO_SOURCE: "alsa:DEVICE", a WAV file path, or "tone:HZ"; unset: the default ALSA input device
// when one opens, else a 440 Hz tone) and hands blocks of the frame length to the capture callback at
// real-time pace.

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <LumoPlayer.h>

namespace lumo {

class CaptureSource;

class AudioCapture {
public:
    AudioCapture(LumoAudioCaptureCallBack pfn, void* pUser, int32_t nBits, int32_t nSampleRate, int32_t nFrameLen);
    ~AudioCapture();  // asks the thread to end and joins it
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Opens the source and starts the thread; false when the source cannot be opened.
    bool Start();
    // Asks the thread to end without waiting for it; a callback already under way may still finish.
    void RequestStop();
    bool Finished() const { return m_bFinished.load(); }
    bool OnCaptureThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    void Join();

private:
    void Run();

    LumoAudioCaptureCallBack m_pfn;
    void* m_pUser;
    int32_t m_nBits, m_nSampleRate, m_nFrameLen;
    std::unique_ptr<CaptureSource> m_source;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFinished{false};
    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    std::thread m_thread;
};

}  // namespace lumo
