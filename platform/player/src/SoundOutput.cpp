/*
 * Applies volume and a channel mask to interleaved 16-bit sound, records the peak and, when a
 * device is configured, passes the result to ALSA. Exclusive and shared opening are separate
 * flags, and Write works while either is set. The device is opened by the first Write that needs
 * it and outlives Close, until the format changes or the object is destroyed.
 */
#include "SoundOutput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <alsa/asoundlib.h>

namespace lumo {

namespace {

std::mutex g_exclusiveMutex;
// Not owned; guarded by g_exclusiveMutex.
SoundOutput* g_pExclusive = nullptr;

const char* DeviceName()
{
    const char* s = std::getenv("VORTA_AUDIO_DEVICE");
    return s && *s && std::strcmp(s, "none") != 0 ? s : nullptr;
}

}  // namespace

SoundOutput::~SoundOutput()
{
    // Takes this object out of g_pExclusive, so a later Open elsewhere does not write to a
    // destroyed player.
    Close(true);
    Close(false);
    CloseDevice();
}

void SoundOutput::Open(bool bExclusive)
{
    if (bExclusive) {
        std::lock_guard<std::mutex> lock(g_exclusiveMutex);
        // Only the exclusive flag is cleared, so the other player's shared sound keeps going.
        if (g_pExclusive && g_pExclusive != this) g_pExclusive->m_bExclusive = false;
        g_pExclusive = this;
        m_bExclusive = true;
    } else {
        m_bShared = true;
    }
}

void SoundOutput::Close(bool bExclusive)
{
    if (bExclusive) {
        std::lock_guard<std::mutex> lock(g_exclusiveMutex);
        if (g_pExclusive == this) g_pExclusive = nullptr;
        m_bExclusive = false;
    } else {
        m_bShared = false;
    }
    m_nPeak = 0;
}

void SoundOutput::CloseDevice()
{
    if (m_pcm) snd_pcm_close(static_cast<snd_pcm_t*>(m_pcm));
    m_pcm = nullptr;
}

void SoundOutput::Write(const PcmBlock& pcm, uint16_t nVolume, uint32_t nChannelMask)
{
    if (!IsOpen() || pcm.nChannels <= 0 || pcm.samples.empty()) return;
    m_scratch.resize(pcm.samples.size());
    int32_t peak = 0;
    for (size_t i = 0; i < pcm.samples.size(); ++i) {
        int ch = static_cast<int>(i % static_cast<size_t>(pcm.nChannels));
        // The product fits 32 bits even for -32768 at full volume. Sample 10000 at volume 0x7FFF
        // gives 4999.
        int32_t v = (nChannelMask >> ch) & 1u ? pcm.samples[i] * static_cast<int32_t>(nVolume) / 0xFFFF : 0;
        m_scratch[i] = static_cast<int16_t>(v);
        peak = std::max(peak, v < 0 ? -v : v);
    }
    // A sample of -32768 has magnitude 32768, one above the stated range.
    m_nPeak = std::min(peak, 32767);

    const char* dev = DeviceName();
    if (!dev) return;
    if (m_pcm && (m_nDevRate != pcm.nSampleRate || m_nDevChannels != pcm.nChannels)) CloseDevice();
    if (!m_pcm) {
        snd_pcm_t* h = nullptr;
        if (snd_pcm_open(&h, dev, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
        // Allows ALSA to resample and asks for a latency of 200000 microseconds, 0.2 s.
        if (snd_pcm_set_params(h, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, pcm.nChannels, pcm.nSampleRate,
                               1, 200000) < 0) {
            snd_pcm_close(h);
            return;
        }
        m_pcm = h;
        m_nDevRate = pcm.nSampleRate;
        m_nDevChannels = pcm.nChannels;
    }
    snd_pcm_t* h = static_cast<snd_pcm_t*>(m_pcm);
    // ALSA counts frames, not samples: 640 stereo samples are 320 frames.
    snd_pcm_sframes_t n = snd_pcm_writei(h, m_scratch.data(), m_scratch.size() / pcm.nChannels);
    // An underrun recovers; a full device buffer drops the block rather than stall the picture.
    if (n < 0 && n != -EAGAIN) snd_pcm_recover(h, static_cast<int>(n), 1);
}

}  // namespace lumo
