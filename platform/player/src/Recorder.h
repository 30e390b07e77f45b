// Recorder: startRecord/stopRecord. Type 0 writes the bytes as they came; type 1 writes the video into
// an AVI file through libavformat, from the next key frame on, with the G.711 sound when the stream
// carried some before that key frame.

#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "MediaFrame.h"

struct AVFormatContext;
struct AVPacket;

namespace lumo {

class Recorder {
public:
    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // false when a recording runs, the type is unknown or the file cannot be created.
    bool Start(const char* szFile, int32_t nType);
    // false when none runs.
    bool Stop();
    bool RawActive();
    bool AviActive();
    // Type 0: bytes as received.
    void WriteRaw(const uint8_t* p, size_t n);
    // Type 1: one video frame; nWidth/nHeight: the picture size known for the stream (0: unknown, the
    // frame waits for a key frame whose size is known).
    void WriteVideo(const MediaFrame& f, int32_t nWidth, int32_t nHeight);
    // Type 1: one audio frame (G.711 is stored; other codecs are left out).
    void WriteAudio(const MediaFrame& f);

private:
    bool OpenAvi(const MediaFrame& f, int32_t nWidth, int32_t nHeight);
    void CloseLocked();

    std::mutex m_mutex;
    int32_t m_nType = -1;
    FILE* m_pRaw = nullptr;
    std::string m_strFile;
    AVFormatContext* m_oc = nullptr;
    AVPacket* m_pkt = nullptr;
    int64_t m_nFrames = 0;
    uint32_t m_nEncode = 0;
    int m_nAudioCodec = 0;  // G.711 codec seen before the file opened (libavcodec id), 0 = none
    int m_nAudioRate = 0, m_nAudioChannels = 0;
    int m_nAudioStream = -1;
    int64_t m_nAudioSamples = 0;
};

}  // namespace lumo
