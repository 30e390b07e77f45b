// One converter: the stream parser cuts the input into frames, libavformat writes them into the
// container unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVPacket;
struct ZSP_FRAME;

namespace vconv {

class AudioTranscoder;

// The container nFormat carries video of the stream parser's encode type nEncodeType.
bool CarriesVideo(uint32_t nFormat, uint32_t nEncodeType);

class Remuxer {
public:
    Remuxer(uint32_t nFormat, std::string strFile);
    ~Remuxer();
    Remuxer(const Remuxer&) = delete;
    Remuxer& operator=(const Remuxer&) = delete;

    // VCONV_OK, or why the converter cannot be made (unknown format, file not created).
    int Open();
    // A VCONV_INPUT_* result.
    int Input(const uint8_t* pData, uint32_t nLen);
    // Finishes the file; idempotent.
    void Stop();
    int Error();
    void Counts(uint64_t& nVideo, uint64_t& nAudio, uint64_t& nSoundLost);

private:
    struct Held {
        bool bVideo = false;
        bool bKey = false;
        std::vector<uint8_t> data;
    };

    void OnFrame(const ZSP_FRAME& f);
    bool AcceptFirstKey(const ZSP_FRAME& f, const uint8_t* p, uint32_t n);
    bool WriteHeader();
    void WritePacket(bool bVideo, bool bKey, const uint8_t* p, uint32_t n);
    // The sound's stream when the container takes it only as AAC (no stream when it cannot be made).
    void AddAacStream();
    bool WriteAac(AVPacket* pkt);
    void AddLead(AVPacket* pkt) const;
    int Write(AVPacket* pkt);
    void SoundLost();
    void Fail(int err);
    int InputResultLocked() const;

    std::mutex m_mtx;
    const uint32_t m_nFormat;
    const std::string m_strFile;
    int m_hParser = 0;
    AVFormatContext* m_oc = nullptr;
    AVPacket* m_pkt = nullptr;
    bool m_bStopped = false;
    bool m_bHeader = false;
    bool m_bSeenKey = false;
    int m_nError = 0;
    // What the first key frame and the sound before the header told.
    int m_nVideoCodec = 0;  // AVCodecID
    uint32_t m_nWidth = 0, m_nHeight = 0, m_nFps = 25;
    std::vector<uint8_t> m_paramSets;
    int m_nAudioCodec = 0;  // AVCodecID; 0 = no sound
    uint32_t m_nSampleRate = 8000, m_nChannels = 1;
    std::vector<Held> m_held;  // frames from the first key frame until the header is written
    int m_nVideoStream = -1, m_nAudioStream = -1;
    uint64_t m_nVideoFrames = 0, m_nAudioSamples = 0, m_nAudioFrames = 0;
    std::unique_ptr<AudioTranscoder> m_aac;  // set when the sound is encoded again as AAC
    int64_t m_nLeadUs = 0;                   // added to every time stamp: the AAC encoder's delay
    // Sound frames left out (a codec not known or not decodable, sound that began after the file's
    // header), in all and in the input call running.
    uint64_t m_nSoundLost = 0, m_nSoundLostNow = 0;
};

}  // namespace vconv
