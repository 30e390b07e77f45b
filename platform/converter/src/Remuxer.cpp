/*
 * Cuts a pushed byte stream into frames with the ZSP parser and writes the H.264 or H.265 pictures
 * and G.711 sound among them into a container through libavformat, without re-encoding. Open has
 * to succeed first; Input then feeds the parser and drains it into OnFrame, and Stop flushes the
 * rest and closes the file. Frames are held from the first key frame until a second picture
 * arrives, because the header fixes the tracks. The first error sticks in m_nError and ends all
 * further writing.
 */
#include "Remuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstring>

#include "VortaConverter.h"
#include "ZStreamParser.h"

namespace vconv {

namespace {

constexpr uint32_t kParserBuf = 0x100000;
// Encode types of the stream parser for G.711: A-law and u-law.
constexpr uint32_t kEncAlaw = ZSP_ENC_AUDIO_144;
constexpr uint32_t kEncUlaw = ZSP_ENC_AUDIO_145;

// A null result doubles as the test for an unknown format: both Open and CarriesVideo rely on it.
const char* MuxerName(uint32_t nFormat)
{
    switch (nFormat) {
        case VCONV_FORMAT_FLV: return "flv";
        case VCONV_FORMAT_MP4: return "mp4";
        case VCONV_FORMAT_TS: return "mpegts";
        case VCONV_FORMAT_MKV: return "matroska";
        default: return nullptr;
    }
}

// For the other containers WriteHeader makes no audio stream, so m_nAudioStream stays -1 and the
// sound is dropped while the pictures go on.
bool CarriesG711(uint32_t nFormat)
{
    return nFormat == VCONV_FORMAT_FLV || nFormat == VCONV_FORMAT_MKV;
}

// nalHead is the first byte after the start code. H.265 keeps the type in bits 1 to 6, H.264 in
// the low five: 0x40 >> 1 is 32 (VPS), 0x67 & 0x1F is 7 (SPS).
bool IsParamSet(bool bHevc, uint8_t nalHead)
{
    if (bHevc) {
        const int t = (nalHead >> 1) & 0x3F;
        return t == 32 || t == 33 || t == 34;  // VPS, SPS, PPS
    }
    const int t = nalHead & 0x1F;
    return t == 7 || t == 8;  // SPS, PPS
}

// The parameter sets of an Annex B access unit, each with a 4-byte start code: the muxers build
// their codec records (avcC, hvcC) from them.
std::vector<uint8_t> ParamSets(bool bHevc, const uint8_t* p, uint32_t n)
{
    std::vector<uint8_t> out;
    std::vector<std::pair<uint32_t, uint32_t>> nals;  // start, end
    uint32_t i = 0, start = 0;
    bool bIn = false;
    // Looks for the 3-byte start code; a 4-byte one matches from its second zero. The bound keeps
    // p[i + 2] inside the buffer.
    while (i + 3 <= n) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (bIn) {
                // Zeros before a start code belong to it or to padding, not to the NAL. In 00 00
                // 00 01 67 AA 00 00 00 01 68 the second match is at 7, and trimming moves the end
                // to 6, leaving 67 AA.
                uint32_t end = i;
                while (end > start && p[end - 1] == 0) --end;
                nals.emplace_back(start, end);
            }
            i += 3;
            start = i;
            bIn = true;
            continue;
        }
        ++i;
    }
    if (bIn) nals.emplace_back(start, n);
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    for (const auto& [s, e] : nals) {
        // The empty check comes first: a start code at the very end of the buffer gives s == n,
        // where p[s] must not be read.
        if (e <= s || !IsParamSet(bHevc, p[s])) continue;
        out.insert(out.end(), kStart, kStart + 4);
        out.insert(out.end(), p + s, p + e);
    }
    return out;
}

}  // namespace

// AcceptFirstKey asks this at the first key frame, and VCONV_CarriesVideo gives callers the same
// answer beforehand. Codecs other than H.264 and H.265 are refused for every container.
bool CarriesVideo(uint32_t nFormat, uint32_t nEncodeType)
{
    // What each container carries, as its header documents it.
    if (MuxerName(nFormat) == nullptr) return false;
    if (nEncodeType == ZSP_ENC_H264) return true;
    return nEncodeType == ZSP_ENC_H265 && nFormat != VCONV_FORMAT_FLV;
}

Remuxer::Remuxer(uint32_t nFormat, std::string strFile) : m_nFormat(nFormat), m_strFile(std::move(strFile)) {}

Remuxer::~Remuxer()
{
    // Stop may still write held frames through m_pkt, so the packet is freed only afterwards.
    Stop();
    av_packet_free(&m_pkt);
}

int Remuxer::Open()
{
    const char* name = MuxerName(m_nFormat);
    if (name == nullptr) return VCONV_E_FORMAT;
    // This only sets up the context. The file is created by avio_open below, so an unknown format
    // leaves nothing on disk.
    if (avformat_alloc_output_context2(&m_oc, nullptr, name, m_strFile.c_str()) < 0 || m_oc == nullptr)
        return VCONV_E_FORMAT;
    if (avio_open(&m_oc->pb, m_strFile.c_str(), AVIO_FLAG_WRITE) < 0) {
        avformat_free_context(m_oc);
        m_oc = nullptr;
        return VCONV_E_FILE;
    }
    m_pkt = av_packet_alloc();
    m_hParser = ZSP_CreateParser(kParserBuf);
    if (m_pkt == nullptr || m_hParser <= 0) {
        m_hParser = 0;
        // Makes the destructor's Stop return at once, since the context is already released here.
        // A packet that was allocated is left to the destructor.
        m_bStopped = true;
        avio_closep(&m_oc->pb);
        avformat_free_context(m_oc);
        m_oc = nullptr;
        return VCONV_E_WRITE;
    }
    return VCONV_OK;
}

int Remuxer::InputResultLocked() const
{
    if (m_nError == VCONV_E_CODEC) return VCONV_INPUT_CODEC;
    if (m_nError != 0) return VCONV_INPUT_WRITE;
    return VCONV_INPUT_OK;
}

int Remuxer::Input(const uint8_t* pData, uint32_t nLen)
{
    if (pData == nullptr && nLen != 0) return VCONV_INPUT_REFUSED;
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_bStopped) return VCONV_INPUT_REFUSED;
    // After an error the bytes are no longer parsed; each call repeats the same result. This comes
    // before the length check, so an empty call can be used to ask for the state.
    if (m_nError != 0) return InputResultLocked();
    if (nLen == 0) return VCONV_INPUT_OK;
    ZSP_InputData(m_hParser, pData, nLen);
    ZSP_FRAME f;
    while (m_nError == 0 && ZSP_GetFrame(m_hParser, &f) == 0) OnFrame(f);
    return InputResultLocked();
}

void Remuxer::Fail(int err)
{
    // Keeps the first cause: WritePacket reports a write error whenever m_nError is already set,
    // and that must not replace it.
    if (m_nError == 0) m_nError = err;
}

// Codec, size, rate and parameter sets are taken once, from this frame; later key frames do not
// change them.
bool Remuxer::AcceptFirstKey(const ZSP_FRAME& f, const uint8_t* p, uint32_t n)
{
    if (!CarriesVideo(m_nFormat, f.nEncodeType)) return false;
    const AVCodecID id = f.nEncodeType == ZSP_ENC_H265 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    m_nVideoCodec = id;
    m_nWidth = f.nWidth;
    m_nHeight = f.nHeight;
    // The rate becomes the denominator of the video time base, so it must not be 0. Both 0 and 300
    // give 25.
    m_nFps = f.nFrameRate > 0 && f.nFrameRate <= 240 ? f.nFrameRate : 25;
    m_paramSets = ParamSets(id == AV_CODEC_ID_HEVC, p, n);
    return true;
}

void Remuxer::OnFrame(const ZSP_FRAME& f)
{
    if (f.nFrameState != ZSP_STATE_GOOD && f.nFrameState != ZSP_STATE_DATA_LOST) return;
    // Containers take the elementary frame: program and transport streams give it apart from
    // the frame data (which keep a vendor's packaging), other formats as the frame data.
    const uint8_t* p = f.pEsData;
    uint32_t n = f.nEsLen;
    if (p == nullptr) {
        if (f.pFrameData == nullptr) return;
        // The clamp stops the subtraction from wrapping: a 64-byte header on a 40-byte frame gives
        // head 40 and n 0, and the frame is dropped below.
        const uint32_t head = f.nHeaderLen <= f.nFrameLen ? f.nHeaderLen : f.nFrameLen;
        p = f.pFrameData + head;
        n = f.nFrameLen - head;
    }
    if (n == 0) return;
    if (f.nFrameType == ZSP_FRAME_VIDEO) {
        const bool bKey = f.nFrameSubType == ZSP_VIDEO_I;
        if (!m_bSeenKey) {
            // Pictures before the first key frame refer to ones the file would not hold. The codec
            // is therefore also judged only at that key frame.
            if (!bKey) return;
            if (!AcceptFirstKey(f, p, n)) {
                Fail(VCONV_E_CODEC);
                return;
            }
            m_bSeenKey = true;
        }
        if (m_bHeader) {
            WritePacket(true, bKey, p, n);
            return;
        }
        // Copied, because a held frame has to outlive this call.
        m_held.push_back(Held{true, bKey, std::vector<uint8_t>(p, p + n)});
        size_t nVideo = 0;
        for (const auto& h : m_held) nVideo += h.bVideo ? 1 : 0;
        // Waiting for the second picture gives sound time to show up, as no track can be added
        // after the header. Key, sound, picture yields an audio track; key, picture, sound does
        // not, and that sound is dropped.
        if (nVideo >= 2 && WriteHeader()) {
            for (const auto& h : m_held)
                WritePacket(h.bVideo, h.bKey, h.data.data(), static_cast<uint32_t>(h.data.size()));
            m_held.clear();
        }
        return;
    }
    if (f.nFrameType != ZSP_FRAME_AUDIO) return;
    AVCodecID id;
    if (f.nEncodeType == kEncAlaw) {
        id = AV_CODEC_ID_PCM_ALAW;
    } else if (f.nEncodeType == kEncUlaw) {
        id = AV_CODEC_ID_PCM_MULAW;
    } else {
        return;
    }
    if (m_bHeader) {
        if (m_nAudioStream >= 0) WritePacket(false, true, p, n);
        return;
    }
    // Sound before the first key frame is not written (the file starts with that picture), but it
    // tells the stream has sound: some packagings hand it out ahead of the picture it belongs to.
    if (m_nAudioCodec == 0) {
        m_nAudioCodec = id;
        // The first G.711 frame settles rate and channels for the file. The defaults keep the
        // audio time base and the sample division away from zero.
        m_nSampleRate = f.nSampleRate > 0 ? f.nSampleRate : 8000;
        m_nChannels = f.nChannels > 0 ? f.nChannels : 1;
    }
    if (m_bSeenKey) m_held.push_back(Held{false, true, std::vector<uint8_t>(p, p + n)});
}

bool Remuxer::WriteHeader()
{
    AVStream* vs = avformat_new_stream(m_oc, nullptr);
    if (vs == nullptr) {
        Fail(VCONV_E_WRITE);
        return false;
    }
    vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    vs->codecpar->codec_id = static_cast<AVCodecID>(m_nVideoCodec);
    vs->codecpar->width = static_cast<int>(m_nWidth);
    vs->codecpar->height = static_cast<int>(m_nHeight);
    if (!m_paramSets.empty()) {
        // libavformat frees extradata with the stream, so it must come from the av_malloc family.
        // Decoders may read past the end, hence the zeroed padding.
        vs->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(m_paramSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (vs->codecpar->extradata != nullptr) {
            std::memcpy(vs->codecpar->extradata, m_paramSets.data(), m_paramSets.size());
            vs->codecpar->extradata_size = static_cast<int>(m_paramSets.size());
        }
    }
    // Only a proposal: avformat_write_header may pick another time base, which is why WritePacket
    // rescales.
    vs->time_base = AVRational{1, static_cast<int>(m_nFps)};
    vs->avg_frame_rate = AVRational{static_cast<int>(m_nFps), 1};
    m_nVideoStream = vs->index;
    const AVCodecID audio = static_cast<AVCodecID>(m_nAudioCodec);
    if (audio != AV_CODEC_ID_NONE && CarriesG711(m_nFormat)) {
        AVStream* as = avformat_new_stream(m_oc, nullptr);
        if (as != nullptr) {
            as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
            as->codecpar->codec_id = audio;
            as->codecpar->sample_rate = static_cast<int>(m_nSampleRate);
            av_channel_layout_default(&as->codecpar->ch_layout, static_cast<int>(m_nChannels));
            as->codecpar->bits_per_coded_sample = 8;
            as->codecpar->block_align = static_cast<int>(m_nChannels);
            as->time_base = AVRational{1, static_cast<int>(m_nSampleRate)};
            m_nAudioStream = as->index;
        }
    }
    AVDictionary* opts = nullptr;
    // These flags put an empty moov at the start and begin a new fragment at each key frame, so
    // the file can be read without a trailer.
    if (m_nFormat == VCONV_FORMAT_MP4) av_dict_set(&opts, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    const int r = avformat_write_header(m_oc, &opts);
    av_dict_free(&opts);
    if (r < 0) {
        Fail(VCONV_E_WRITE);
        return false;
    }
    avio_flush(m_oc->pb);
    m_bHeader = true;
    return true;
}

void Remuxer::WritePacket(bool bVideo, bool bKey, const uint8_t* p, uint32_t n)
{
    // Sound the container cannot carry was held before the header like the rest; it is left out.
    if (!bVideo && m_nAudioStream < 0) return;
    if (m_nError != 0 || av_new_packet(m_pkt, static_cast<int>(n)) < 0) {
        Fail(VCONV_E_WRITE);
        return;
    }
    std::memcpy(m_pkt->data, p, n);
    AVRational tb;
    if (bVideo) {
        m_pkt->stream_index = m_nVideoStream;
        // Time is the count of pictures written, not a time from the stream: at 25 fps the 50th
        // picture has index 49 and starts at 1.96 s.
        m_pkt->pts = m_pkt->dts = static_cast<int64_t>(m_nVideoFrames);
        m_pkt->duration = 1;
        tb = AVRational{1, static_cast<int>(m_nFps)};
        if (bKey) m_pkt->flags |= AV_PKT_FLAG_KEY;
    } else {
        // G.711 takes one byte per sample and channel: 320 bytes of mono are 320 samples, 40 ms at
        // 8000 Hz.
        const uint32_t samples = n / (m_nChannels > 0 ? m_nChannels : 1);
        m_pkt->stream_index = m_nAudioStream;
        m_pkt->pts = m_pkt->dts = static_cast<int64_t>(m_nAudioSamples);
        m_pkt->duration = samples;
        m_pkt->flags |= AV_PKT_FLAG_KEY;
        tb = AVRational{1, static_cast<int>(m_nSampleRate)};
        m_nAudioSamples += samples;
    }
    av_packet_rescale_ts(m_pkt, tb, m_oc->streams[m_pkt->stream_index]->time_base);
    // Written at once, not interleaved: what was handed over is in the file, and the fragment a
    // key frame closes reaches the disk before the next one begins.
    const int r = av_write_frame(m_oc, m_pkt);
    // av_write_frame leaves the packet with the caller. Unref releases the data and also clears
    // the flags, so a key mark does not carry over to the next frame.
    av_packet_unref(m_pkt);
    if (r < 0) {
        Fail(VCONV_E_WRITE);
        return;
    }
    if (bVideo) {
        ++m_nVideoFrames;
        // Flushed after the write, because writing this key frame is what closes the previous MP4
        // fragment.
        if (bKey) avio_flush(m_oc->pb);
    } else {
        ++m_nAudioFrames;
    }
}

void Remuxer::Stop()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_bStopped) return;
    m_bStopped = true;
    if (m_nError == 0) {
        ZSP_Flush(m_hParser);
        ZSP_FRAME f;
        while (m_nError == 0 && ZSP_GetFrame(m_hParser, &f) == 0) OnFrame(f);
        // A stream that ended right after its first key frame is still written.
        if (!m_bHeader && m_bSeenKey && m_nError == 0 && WriteHeader()) {
            for (const auto& h : m_held)
                WritePacket(h.bVideo, h.bKey, h.data.data(), static_cast<uint32_t>(h.data.size()));
        }
        m_held.clear();
        // A trailer is valid only after a header; with no key frame the file is closed without
        // either.
        if (m_bHeader && av_write_trailer(m_oc) < 0) Fail(VCONV_E_WRITE);
    }
    // Reached after an error too, so parser and file are released either way. m_nError and the
    // counters stay readable.
    ZSP_DestroyParser(m_hParser);
    m_hParser = 0;
    if (m_oc != nullptr) {
        avio_closep(&m_oc->pb);
        avformat_free_context(m_oc);
        m_oc = nullptr;
    }
}

int Remuxer::Error()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_nError;
}

void Remuxer::Counts(uint64_t& nVideo, uint64_t& nAudio)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    nVideo = m_nVideoFrames;
    nAudio = m_nAudioFrames;
}

}  // namespace vconv
