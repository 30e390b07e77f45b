// SoundOutput: where a player's decoded sound goes. Without a configured device (VORTA_AUDIO_DEVICE unset
// or "none") it is a null sink that only meters the level; with one it also plays through ALSA. The
// exclusive sound (openSound) of one player silences the exclusive sound of the others.

#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "AudioDecoder.h"

namespace lumo {

class SoundOutput {
public:
    SoundOutput() = default;
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Opens the sound; bExclusive closes the exclusive sound of every other player.
    void Open(bool bExclusive);
    void Close(bool bExclusive);
    bool IsOpen() const { return m_bExclusive.load() || m_bShared.load(); }

    // Plays one block at nVolume (0..0xFFFF) with the channels of nChannelMask (bit n = channel n).
    void Write(const PcmBlock& pcm, uint16_t nVolume, uint32_t nChannelMask);
    // Peak level (0..32767) of the last block written.
    int32_t PeakLevel() const { return m_nPeak.load(); }

private:
    void CloseDevice();

    std::atomic<bool> m_bExclusive{false};
    std::atomic<bool> m_bShared{false};
    std::atomic<int32_t> m_nPeak{0};
    std::vector<int16_t> m_scratch;
    void* m_pcm = nullptr;  // ALSA handle when a device is configured and opened
    int32_t m_nDevRate = 0, m_nDevChannels = 0;
};

}  // namespace lumo
