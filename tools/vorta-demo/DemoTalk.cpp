#include "DemoTalk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Vorta_Ext.h"
#include "Vorta_Sim.h"

namespace {

constexpr int kRate = 8000;
constexpr int32_t kTalkAlaw = 2;        // audio type of the talk request
constexpr uint8_t kFrameCodeAlaw = 14;  // encoding code in the talk frame header
constexpr int kSamplesJudged = 4000;    // half a second of what the device heard

int16_t AlawSample(uint8_t a)
{
    a ^= 0x55;
    const int exponent = (a >> 4) & 7;
    int magnitude = ((a & 0x0F) << 4) + 8;
    if (exponent > 0) magnitude = (magnitude + 0x100) << (exponent - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

// Talk frames: 00 00 01 F0, encoding code, 2, payload length (16-bit little-endian), payload.
// Appends the decoded payloads to samples; false when the bytes are not such frames.
bool DecodeTalkFrames(const uint8_t* p, size_t n, std::vector<int16_t>& samples, int& frames)
{
    frames = 0;
    for (size_t off = 0; off < n;) {
        if (n - off < 8 || std::memcmp(p + off, "\x00\x00\x01\xF0", 4) != 0 || p[off + 4] != kFrameCodeAlaw ||
            p[off + 5] != 2)
            return false;
        const size_t len = p[off + 6] | static_cast<size_t>(p[off + 7]) << 8;
        if (off + 8 + len > n) return false;
        for (size_t i = 0; i < len; ++i) samples.push_back(AlawSample(p[off + 8 + i]));
        off += 8 + len;
        ++frames;
    }
    return true;
}

// The tone's frequency from its rising zero crossings, interpolated between samples.
double Frequency(const int16_t* s, size_t n)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < n; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    return crossings > 1 ? (crossings - 1) * static_cast<double>(kRate) / (last - first) : 0;
}

}  // namespace

DemoResult RunTalk(int32_t nPDLLHandle, const char* szCameraId)
{
    const char* source = std::getenv("VORTA_AUDIO_SOURCE");
    DemoResult res{"voice", "", false, ""};
    res.strWhat = DemoFormat("talk with %s, G.711 A-law", szCameraId);
    std::printf("\ntalk with %s (microphone: %s):\n", szCameraId, source ? source : "default");
    VSIM_ClearCaptures();
    VORTA_TALK_REQUEST req;
    std::memset(&req, 0, sizeof req);
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nAudioType = kTalkAlaw;
    req.nAudioBit = 16;
    req.nSampleRate = kRate;
    int32_t seq = 0;
    const int32_t r = VORTA_StartTalk(nPDLLHandle, &seq, &req, 5000);
    if (r != 0) {
        res.strFigure = DemoFormat("VORTA_StartTalk = %d", r);
        return res;
    }
    // What reached the device: the bytes of the core SDK's audio send, kept by the platform.
    std::vector<uint8_t> sent(65536);
    std::vector<int16_t> samples;
    int32_t total = 0, blocks = 0;
    int frames = 0;
    bool framesOk = true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (framesOk && samples.size() < kSamplesJudged + 800 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        VSIM_GetAudioSent(nPDLLHandle, sent.data(), static_cast<int32_t>(sent.size()), &total, &blocks);
        samples.clear();
        framesOk =
            DecodeTalkFrames(sent.data(), std::min<size_t>(static_cast<size_t>(total), sent.size()), samples, frames);
    }
    const int32_t rstop = VORTA_StopTalkBySeq(nPDLLHandle, seq, 5000);
    // The first samples may be the capture's start; the last half second is judged.
    const double hz = samples.size() >= kSamplesJudged
                          ? Frequency(samples.data() + samples.size() - kSamplesJudged, kSamplesJudged)
                          : 0;
    // With a tone as microphone the device must hear that tone (within 1 %).
    const int toneHz = source && std::strncmp(source, "tone:", 5) == 0 ? std::atoi(source + 5) : 0;
    res.bOk = framesOk && rstop == 0 && samples.size() >= kSamplesJudged + 800 &&
              (toneHz <= 0 || (hz > toneHz * 0.99 && hz < toneHz * 1.01));
    res.strFigure = DemoFormat("device received %d bytes in %d talk frames, heard %.1f Hz", total, frames, hz);
    std::printf("  %s\n", res.strFigure.c_str());
    return res;
}
