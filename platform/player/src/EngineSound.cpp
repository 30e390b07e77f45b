// Engine: sound output, volume and channel choice, audio capture, and the playing of audio frames.

#include "LumoEngine.h"

#include <algorithm>

namespace lumo {

// Controls sound output and audio capture, and plays the audio frames that TakeFrame passes on.
// Volume and channel mask are kept under m_mutex; TakeFrame copies them there, and PlayAudioFrame
// decodes the frame and gives the samples to m_sound and, if asked for, to the decode callback. A
// closed capture is moved to m_retired, from where a later OpenAudioRecord frees it once it has
// finished.
int32_t Engine::OpenAudioRecord(LumoAudioCaptureCallBack pfn, int32_t nBits, int32_t nSampleRate, int32_t nFrameLen,
                                int32_t, void* pUser)
{
    // With 16 bits a sample takes two bytes, so an odd frame length would cut one in half.
    if (!pfn || (nBits != 8 && nBits != 16) || nSampleRate < 4000 || nSampleRate > 192000 || nFrameLen <= 0 ||
        nFrameLen > (1 << 20) || (nBits == 16 && nFrameLen % 2)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A running capture keeps its callback and format; new arguments count only after
    // CloseAudioRecord.
    if (m_capture) return 1;
    // Captures closed earlier and already ended are freed now; joining an ended thread does not wait.
    m_retired.erase(std::remove_if(m_retired.begin(), m_retired.end(), [](const auto& c) { return c->Finished(); }),
                    m_retired.end());
    auto cap = std::make_unique<AudioCapture>(pfn, pUser, nBits, nSampleRate, nFrameLen);
    if (!cap->Start()) return 0;
    // Stored only once started, so a failed start leaves m_capture empty and the next call can try
    // again.
    m_capture = std::move(cap);
    return 1;
}

int32_t Engine::CloseAudioRecord()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_capture) return 0;
    m_capture->RequestStop();
    // Kept instead of destroyed, since joining a thread that still runs would wait here with
    // m_mutex held. The move empties m_capture, so a second close returns 0.
    m_retired.push_back(std::move(m_capture));
    return 1;
}

int32_t Engine::openSound()
{
    m_sound.Open(true);
    return 1;
}

int32_t Engine::closeSound()
{
    m_sound.Close(true);
    return 1;
}

int32_t Engine::openSoundShare()
{
    m_sound.Open(false);
    return 1;
}

int32_t Engine::closeSoundShare()
{
    m_sound.Close(false);
    return 1;
}

uint16_t Engine::getVolume()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nVolume;
}

int32_t Engine::setVolume(uint16_t nVolume)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nVolume = nVolume;
    return 1;
}

int32_t Engine::ChooseAudio(int32_t nChannel, int32_t bEnable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The mask has 32 bits, and shifting by 32 or more would be undefined.
    if (nChannel < 0 || nChannel >= m_nAudioChannels || nChannel >= 32) return 0;
    if (bEnable) {
        // Channel 1 is bit value 2: enabling it turns a mask of 1 into 3, and disabling channel 0
        // then leaves 2.
        m_nChannelMask |= 1u << nChannel;
    } else {
        m_nChannelMask &= ~(1u << nChannel);
    }
    return 1;
}

int32_t Engine::GetAudioChooseState(int32_t nChannel, int32_t* pState)
{
    if (!pState) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (nChannel < 0 || nChannel >= m_nAudioChannels || nChannel >= 32) return 0;
    *pState = (m_nChannelMask >> nChannel) & 1u;
    return 1;
}

int32_t Engine::GetAudioChannels(uint32_t* pChannels)
{
    if (!pChannels) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nAudioChannels <= 0) return 0;
    *pChannels = static_cast<uint32_t>(m_nAudioChannels);
    return 1;
}

void Engine::PlayAudioFrame(const MediaFrame& f, bool bPlayAudio, const Callback<LumoDecCallBack>& decCb,
                            bool bDecAudio, uint16_t nVolume, uint32_t nMask)
{
    // Counted before the early returns, so nFrameNum also advances over frames that are not
    // played.
    ++m_nAudioFrames;
    bool bSound = m_sound.IsOpen();
    // PlayForward passes false for files at other than normal speed; then neither the sound output
    // nor the callback gets the frame.
    if (!bPlayAudio || (!bSound && !(decCb.pfn && bDecAudio))) return;
    PcmBlock pcm;
    if (!m_audio.Decode(f, pcm)) return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The decoded channel count replaces the one stated by the frame, and ChooseAudio checks
        // against it.
        m_nAudioChannels = pcm.nChannels;
    }
    m_sound.Write(pcm, nVolume, nMask);
    if (decCb.pfn && bDecAudio && !m_bStopReq) {
        LUMO_FRAME_INFO info{};
        info.nStamp = static_cast<int32_t>(f.nTimeStamp);
        info.nType = LUMO_FRAME_AUDIO16;
        info.nFrameRate = pcm.nSampleRate;
        info.nFrameNum = m_nAudioFrames - 1;
        info.nChannels = pcm.nChannels;
        // The length is in bytes: 1600 samples of 16 bits are passed as 3200.
        decCb.pfn(m_nPort, reinterpret_cast<const char*>(pcm.samples.data()),
                  static_cast<int32_t>(pcm.samples.size() * 2), &info, decCb.pUser, 0);
    }
}

}  // namespace lumo
