/*
 * Produces mono 16-bit audio on a thread of its own and passes it in fixed-size blocks to a
 * callback. Start picks a source from the environment and then launches Run, which loops over
 * reading, pacing, converting and delivering. Sources differ in who keeps time: a device blocks
 * until samples arrive, while the tone and file sources return at once and Run waits on their
 * behalf. RequestStop only raises a flag and wakes that wait; Join waits for the thread to end, so
 * the stop has to come first.
 */
#include "AudioCapture.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <alsa/asoundlib.h>

namespace lumo {

// Produces mono 16-bit samples at the capture rate.
class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // Fills n samples; false when the source failed for good.
    virtual bool Read(int16_t* p, size_t n) = 0;
    // The source blocks until samples are there (a device), so the thread must not pace itself.
    virtual bool Paced() const { return false; }
};

namespace {

class ToneSource : public CaptureSource {
public:
    ToneSource(double hz, int rate) : m_step(2 * M_PI * hz / rate) {}
    bool Read(int16_t* p, size_t n) override
    {
        for (size_t i = 0; i < n; ++i) {
            p[i] = static_cast<int16_t>(std::lround(std::sin(m_phase) * 8000));
            m_phase = std::fmod(m_phase + m_step, 2 * M_PI);
        }
        return true;
    }

private:
    double m_step;
    double m_phase = 0;
};

// A PCM WAV file, looped; 16-bit or 8-bit, first channel taken, brought to the capture rate by linear
// interpolation (a 16 kHz recording captured at 8 kHz keeps its pitch and pace).
class WavSource : public CaptureSource {
public:
    explicit WavSource(int rate) : m_nRate(rate) {}
    bool Open(const char* path)
    {
        FILE* f = std::fopen(path, "rb");
        if (!f) return false;
        std::vector<uint8_t> bytes;
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0 && bytes.size() < (64u << 20))
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
        if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
            return false;
        int channels = 0, bits = 0;
        size_t pos = 12;
        while (pos + 8 <= bytes.size()) {
            uint32_t len = bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 |
                           static_cast<uint32_t>(bytes[pos + 7]) << 24;
            const uint8_t* body = bytes.data() + pos + 8;
            size_t avail = bytes.size() - pos - 8;
            if (len > avail) len = static_cast<uint32_t>(avail);
            if (!std::memcmp(bytes.data() + pos, "fmt ", 4) && len >= 16) {
                if ((body[0] | body[1] << 8) != 1) return false;  // PCM only
                channels = body[2] | body[3] << 8;
                const uint32_t fileRate = body[4] | body[5] << 8 | body[6] << 16 | static_cast<uint32_t>(body[7]) << 24;
                bits = body[14] | body[15] << 8;
                if (fileRate == 0 || m_nRate <= 0) return false;
                m_step = static_cast<double>(fileRate) / m_nRate;
            } else if (!std::memcmp(bytes.data() + pos, "data", 4) && channels > 0 && (bits == 8 || bits == 16)) {
                // A data chunk is taken only after a usable fmt chunk, since channels and bits set
                // the frame size: 16-bit stereo gives 4 bytes, of which the first 2 are kept.
                size_t frame = static_cast<size_t>(channels) * bits / 8;
                for (size_t i = 0; i + frame <= len; i += frame) {
                    // 8-bit WAV samples are unsigned around 128, so 128 becomes 0, 0 becomes
                    // -32768 and 255 becomes 32512.
                    m_samples.push_back(bits == 16 ? static_cast<int16_t>(body[i] | body[i + 1] << 8)
                                                   : static_cast<int16_t>((body[i] - 128) << 8));
                }
            }
            // RIFF chunks are padded to an even length: a 5-byte body moves pos by 14.
            pos += 8 + len + (len & 1);
        }
        // Read takes indexes modulo the sample count, so a file without samples must fail here.
        return !m_samples.empty();
    }
    bool Read(int16_t* p, size_t n) override
    {
        const size_t count = m_samples.size();
        for (size_t i = 0; i < n; ++i) {
            // At position 1.25 the result is a quarter of the way from sample 1 to sample 2; the
            // last sample blends into the first, which closes the loop.
            const auto k = static_cast<size_t>(m_pos);
            const double frac = m_pos - static_cast<double>(k);
            const double a = m_samples[k % count];
            const double b = m_samples[(k + 1) % count];
            p[i] = static_cast<int16_t>(std::lround(a + (b - a) * frac));
            m_pos += m_step;
            if (m_pos >= static_cast<double>(count)) m_pos -= static_cast<double>(count);
        }
        return true;
    }

private:
    int m_nRate;
    double m_step = 1.0;  // file samples per captured sample
    std::vector<int16_t> m_samples;
    double m_pos = 0;
};

class AlsaSource : public CaptureSource {
public:
    ~AlsaSource() override
    {
        if (m_pcm) snd_pcm_close(m_pcm);
    }
    bool Open(const char* dev, int rate)
    {
        if (snd_pcm_open(&m_pcm, dev, SND_PCM_STREAM_CAPTURE, 0) < 0) {
            m_pcm = nullptr;
            return false;
        }
        return snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1, 200000) >= 0;
    }
    bool Read(int16_t* p, size_t n) override
    {
        while (n > 0) {
            snd_pcm_sframes_t r = snd_pcm_readi(m_pcm, p, n);
            if (r < 0) {
                // Recovers from an overrun, a suspend or an interrupted call; the loop then goes
                // on with what is still missing, so true means a completely filled block.
                if (snd_pcm_recover(m_pcm, static_cast<int>(r), 1) < 0) return false;
                continue;
            }
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    bool Paced() const override { return true; }

private:
    snd_pcm_t* m_pcm = nullptr;
};

// A source named in the setting must open, or the result is null; only without a setting does a
// failed device give way to the tone.
std::unique_ptr<CaptureSource> OpenSource(int rate)
{
    const char* env = std::getenv("VORTA_AUDIO_SOURCE");
    if (!env || !*env) {
        // No setting: the default input device when there is one, else a tone.
        auto dev = std::make_unique<AlsaSource>();
        if (dev->Open("default", rate)) return dev;
        return std::make_unique<ToneSource>(440.0, rate);
    }
    std::string s = env;
    if (s.rfind("alsa:", 0) == 0) {
        auto src = std::make_unique<AlsaSource>();
        if (src->Open(s.c_str() + 5, rate)) return src;
        return nullptr;
    }
    if (s.rfind("tone:", 0) == 0) {
        double hz = std::atof(s.c_str() + 5);
        // The tone has to lie below half the sampling rate: at 8000 Hz, 3999 is accepted, while
        // 4000, 0 or text that is no number falls back to 440.
        return std::make_unique<ToneSource>(hz > 0 && hz < rate / 2.0 ? hz : 440.0, rate);
    }
    auto wav = std::make_unique<WavSource>(rate);
    if (wav->Open(s.c_str())) return wav;
    return nullptr;
}

}  // namespace

AudioCapture::AudioCapture(LumoAudioCaptureCallBack pfn, void* pUser, int32_t nBits, int32_t nSampleRate,
                           int32_t nFrameLen)
    : m_pfn(pfn), m_pUser(pUser), m_nBits(nBits), m_nSampleRate(nSampleRate), m_nFrameLen(nFrameLen)
{}

AudioCapture::~AudioCapture()
{
    RequestStop();
    Join();
}

bool AudioCapture::Start()
{
    m_source = OpenSource(m_nSampleRate);
    if (!m_source) return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void AudioCapture::RequestStop()
{
    {
        // Setting the flag under the mutex keeps it from slipping between Run's check of the flag
        // and its sleep, where the notification would be lost.
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_bStop = true;
    }
    m_wake.notify_all();
}

void AudioCapture::Join()
{
    // A thread cannot join itself, so a call from inside the callback returns without waiting.
    if (m_thread.joinable() && !OnCaptureThread()) m_thread.join();
}

void AudioCapture::Run()
{
    const size_t nBytesPerSample = m_nBits == 8 ? 1 : 2;
    const size_t nSamples = static_cast<size_t>(m_nFrameLen) / nBytesPerSample;
    std::vector<int16_t> pcm(nSamples);
    std::vector<char> block(static_cast<size_t>(m_nFrameLen));
    // 320 bytes at 16 bits are 160 samples, which last 20 ms at 8000 Hz.
    const auto blockTime = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * nSamples / m_nSampleRate));
    // Deadlines are added up from this start instead of from the current time, so time spent in
    // the callback does not build up as drift.
    auto due = std::chrono::steady_clock::now();
    while (!m_bStop) {
        if (!m_source->Read(pcm.data(), nSamples)) break;
        if (!m_source->Paced()) {
            // Real-time pace: one block per block duration; a stop request wakes the wait.
            due += blockTime;
            std::unique_lock<std::mutex> lock(m_waitMutex);
            m_wake.wait_until(lock, due, [this] { return m_bStop.load(); });
        }
        if (m_bStop) break;
        if (m_nBits == 8) {
            // Keeps the high byte and shifts it to unsigned: -32768 becomes 0, 0 becomes 128 and
            // 32767 becomes 255.
            for (size_t i = 0; i < nSamples; ++i) block[i] = static_cast<char>((pcm[i] >> 8) + 128);
        } else {
            std::memcpy(block.data(), pcm.data(), nSamples * 2);
        }
        m_pfn(block.data(), m_nFrameLen, m_pUser);
    }
    m_bFinished = true;
}

}  // namespace lumo
