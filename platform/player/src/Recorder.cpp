/*
 * Keeps one recording at a time, either a plain copy of the received bytes or an AVI muxed by
 * libavformat. m_nType is both mode and running flag: -1 is idle, 0 raw, 1 AVI. For type 1, Start
 * only claims the file; WriteVideo builds the muxer at the first usable key frame, and sound that
 * arrives earlier only decides the format of the audio stream. Public methods take m_mutex, so a
 * write cannot overlap Stop, while OpenAvi and CloseLocked expect the caller to hold it already.
 */
#include "Recorder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "AudioDecoder.h"
#include "VideoDecoder.h"

namespace lumo {

Recorder::~Recorder()
{
    // Finishes a running recording so that an AVI still gets its trailer; when idle, Stop just
    // returns false.
    Stop();
}

bool Recorder::Start(const char* szFile, int32_t nType)
{
    if (!szFile || !*szFile || (nType != 0 && nType != 1)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // This test must precede fopen: mode "wb" truncates, so a refused second Start on the same
    // path would otherwise empty the running file.
    if (m_nType >= 0) return false;
    if (nType == 0) {
        m_pRaw = std::fopen(szFile, "wb");
        if (!m_pRaw) return false;
    } else {
        // The file is created now so that a bad path fails here; the AVI header follows the first key frame.
        FILE* probe = std::fopen(szFile, "wb");
        if (!probe) return false;
        std::fclose(probe);
        m_nFrames = 0;
        m_nAudioCodec = 0;
        m_nAudioStream = -1;
        m_nAudioSamples = 0;
    }
    // Kept because OpenAvi opens the file again by name, possibly much later.
    m_strFile = szFile;
    m_nType = nType;
    return true;
}

bool Recorder::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nType < 0) return false;
    CloseLocked();
    return true;
}

// The caller holds m_mutex. A non-null m_oc means the header was written, since OpenAvi clears it
// on failure, so the trailer is valid here.
void Recorder::CloseLocked()
{
    if (m_pRaw) std::fclose(m_pRaw);
    m_pRaw = nullptr;
    if (m_oc) {
        // The trailer goes out through pb, so it has to come before the file is closed.
        av_write_trailer(m_oc);
        avio_closep(&m_oc->pb);
        avformat_free_context(m_oc);
        m_oc = nullptr;
    }
    av_packet_free(&m_pkt);
    m_nType = -1;
}

bool Recorder::RawActive()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nType == 0;
}

bool Recorder::AviActive()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nType == 1;
}

void Recorder::WriteRaw(const uint8_t* p, size_t n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_pRaw && p && n) std::fwrite(p, 1, n, m_pRaw);
}

// Creates the muxer and writes the AVI header, with m_mutex held by the caller. On failure m_oc is
// null again, so the next key frame makes a new attempt.
bool Recorder::OpenAvi(const MediaFrame& f, int32_t nWidth, int32_t nHeight)
{
    AVCodecID id = VideoCodecOf(f.nEncode);
    if (id == AV_CODEC_ID_NONE || nWidth <= 0 || nHeight <= 0) return false;
    if (avformat_alloc_output_context2(&m_oc, nullptr, "avi", m_strFile.c_str()) < 0 || !m_oc) return false;
    // Created first so that the video is stream 0, the index WriteVideo uses.
    AVStream* st = avformat_new_stream(m_oc, nullptr);
    int fps = f.nFrameRate > 0 && f.nFrameRate <= 240 ? static_cast<int>(f.nFrameRate) : 25;
    bool ok = st != nullptr;
    if (ok) {
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = id;
        st->codecpar->width = nWidth;
        st->codecpar->height = nHeight;
        // Only a request: avformat_write_header may choose another time base, which is why both
        // writers rescale their stamps to st->time_base.
        st->time_base = AVRational{1, fps};
        st->avg_frame_rate = AVRational{fps, 1};
        if (m_nAudioCodec) {
            AVStream* au = avformat_new_stream(m_oc, nullptr);
            if (au) {
                au->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
                au->codecpar->codec_id = static_cast<AVCodecID>(m_nAudioCodec);
                au->codecpar->sample_rate = m_nAudioRate;
                av_channel_layout_default(&au->codecpar->ch_layout, m_nAudioChannels);
                // G.711 takes one byte per sample and channel: 8000 Hz mono gives block_align 1
                // and 64000 bit/s.
                au->codecpar->bits_per_coded_sample = 8;
                au->codecpar->block_align = m_nAudioChannels;
                au->codecpar->bit_rate = 8LL * m_nAudioRate * m_nAudioChannels;
                au->time_base = AVRational{1, m_nAudioRate};
                m_nAudioStream = au->index;
            }
        }
        ok = avio_open(&m_oc->pb, m_strFile.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(m_oc, nullptr) >= 0;
    }
    m_pkt = ok ? av_packet_alloc() : nullptr;
    if (!m_pkt) {
        if (m_oc) {
            avio_closep(&m_oc->pb);
            avformat_free_context(m_oc);
        }
        m_oc = nullptr;
        return false;
    }
    m_nEncode = f.nEncode;
    return true;
}

void Recorder::WriteAudio(const MediaFrame& f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nType != 1 || f.data.empty()) return;
    int codec = AudioCodecOf(f);
    // The sample count below is derived from the byte count, which works only for codecs with one
    // byte per sample.
    if (codec != AV_CODEC_ID_PCM_ALAW && codec != AV_CODEC_ID_PCM_MULAW) return;
    int channels = f.nChannels >= 1 && f.nChannels <= 8 ? static_cast<int>(f.nChannels) : 1;
    if (!m_oc) {
        // Before the first key frame: the sound's format decides the file's audio stream.
        m_nAudioCodec = codec;
        m_nAudioRate = f.nSampleRate >= 4000 && f.nSampleRate <= 48000 ? static_cast<int>(f.nSampleRate) : 8000;
        m_nAudioChannels = channels;
        return;
    }
    // The stream's format is fixed once the header is written, so sound that differs in codec or
    // channels is dropped, as is all sound when no audio stream was made.
    if (m_nAudioStream < 0 || codec != m_nAudioCodec || channels != m_nAudioChannels) return;
    AVStream* st = m_oc->streams[m_nAudioStream];
    // The packet borrows the frame's bytes without owning them. av_write_frame does not queue
    // packets for interleaving, and av_packet_unref then clears the fields without freeing f.data.
    m_pkt->data = const_cast<uint8_t*>(f.data.data());
    m_pkt->size = static_cast<int>(f.data.size());
    m_pkt->stream_index = m_nAudioStream;
    // Time comes from the samples stored so far, not from the frame's own stamp: after 320 bytes
    // of 8000 Hz mono the next packet starts at 40 ms.
    m_pkt->pts = m_pkt->dts = av_rescale_q(m_nAudioSamples, AVRational{1, m_nAudioRate}, st->time_base);
    m_pkt->duration = 0;
    m_pkt->flags = AV_PKT_FLAG_KEY;
    if (av_write_frame(m_oc, m_pkt) >= 0) m_nAudioSamples += static_cast<int64_t>(f.data.size()) / channels;
    av_packet_unref(m_pkt);
}

void Recorder::WriteVideo(const MediaFrame& f, int32_t nWidth, int32_t nHeight)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_nType != 1 || f.data.empty()) return;
    if (!m_oc) {
        // A delta frame cannot start the file, and a key frame with unknown size makes OpenAvi
        // fail; both are skipped.
        if (!f.IsKey() || !OpenAvi(f, nWidth, nHeight)) return;
    }
    // The file holds one codec; frames of another (a camera switched codecs) are left out.
    if (f.nEncode != m_nEncode) return;
    AVStream* st = m_oc->streams[0];
    m_pkt->data = const_cast<uint8_t*>(f.data.data());
    m_pkt->size = static_cast<int>(f.data.size());
    m_pkt->stream_index = 0;
    // Frames are spaced evenly by their count: at 25 fps, m_nFrames 50 lands at 2 s. A failed
    // write does not advance the count.
    m_pkt->pts = m_pkt->dts = av_rescale_q(m_nFrames, AVRational{1, st->avg_frame_rate.num}, st->time_base);
    m_pkt->duration = 0;
    m_pkt->flags = f.IsKey() ? AV_PKT_FLAG_KEY : 0;
    if (av_write_frame(m_oc, m_pkt) >= 0) ++m_nFrames;
    av_packet_unref(m_pkt);
}

}  // namespace lumo
