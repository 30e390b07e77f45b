// Test clips for the player tests: H.264 pictures that carry their frame number, packaged in VOVU frames.

#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lumotest {

// ---- clips (TestClip.cpp)

// The picture size of Clip() and of the containers Mux() writes.
constexpr int kClipWidth = 352, kClipHeight = 288;

struct ClipFrame {
    std::vector<uint8_t> vovu;  // the whole VOVU frame
    bool bKey = false;
    bool bVideo = true;
    uint32_t nNumber = 0;  // video: the frame number drawn into the picture
};

// nFrames CIF (352 x 288) pictures at 25 fps, a key frame every nGop pictures, each carrying its number;
// with bAudio a G.711 A-law tone frame (40 ms) after every picture. Encoded once per set of arguments.
const std::vector<ClipFrame>& Clip(int nFrames, int nGop, bool bAudio = false);
// The same at another picture size (even, at least 256 x 32 for the number row), nSlices slices a picture.
const std::vector<ClipFrame>& ClipSized(int nWidth, int nHeight, int nFrames, int nGop, bool bAudio = false,
                                        int nSlices = 1);
// The frame number drawn into an I420 (or luma) picture of the given width; -1 when unreadable.
int ReadNumber(const uint8_t* pLuma, int nStride);

// ---- packaging (ClipPackaging.cpp)

// The clip's video in a container written by libavformat ("mpegts", "mpeg" for a program stream).
std::vector<uint8_t> Mux(const std::vector<ClipFrame>& clip, const char* szFormat);
// One VOVU frame: the 24-byte header with its check byte, the extensions, the payload, the trailer.
std::vector<uint8_t> Vovu(uint8_t kind, uint32_t seq, uint16_t ts, const std::vector<uint8_t>& ext,
                          const uint8_t* payload, size_t len, uint8_t subKind = 0);
// The 40-byte "IMKH" header that vendor-headed program streams begin with.
std::vector<uint8_t> ImkhHeader();
// The clip's video as a camera packs it after that header: per picture a pack header and PES packets.
std::vector<uint8_t> VendorPs(const std::vector<ClipFrame>& clip);
// The clip's video as an RTSP camera's stream reaches the extension (the RTSP packaging): a
// description record with the session description libavformat's RTP muxer writes, then its RTP
// packets (at most 1200 bytes) interleaved on channel 0.
std::vector<uint8_t> RtspPackaging(const std::vector<ClipFrame>& clip);
// All frames of a clip as one byte string.
std::vector<uint8_t> Concat(const std::vector<ClipFrame>& clip);

// ---- test support (TestSupport.cpp)

// Writes bytes to a new file in the test's temporary folder and returns its path.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes);
// Output of a command (ffprobe); empty when it could not run.
std::string Run(const std::string& cmd);
bool HaveFfprobe();

// Collects values from callbacks and lets the test wait for them (watchdog timeout only).
class Collector {
public:
    void Add(int v);
    // Waits until at least n values arrived; false after the watchdog (10 s).
    bool WaitFor(size_t n);
    std::vector<int> Values();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<int> m_values;
};

}  // namespace lumotest
