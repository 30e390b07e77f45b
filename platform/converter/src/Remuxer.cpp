#include "Remuxer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cstring>

#include "AudioTranscoder.h"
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

// The sound codec of an audio frame, for libavcodec; AV_CODEC_ID_NONE when it is not known.
AVCodecID SourceAudioCodec(uint32_t nEncodeType, const uint8_t* p, uint32_t n)
{
    switch (nEncodeType) {
        case kEncAlaw: return AV_CODEC_ID_PCM_ALAW;
        case kEncUlaw: return AV_CODEC_ID_PCM_MULAW;
        case ZSP_ENC_AAC: return AV_CODEC_ID_AAC;
        case ZSP_ENC_AC3: return AV_CODEC_ID_AC3;
        case ZSP_ENC_MPEG_AUDIO:
            // The layer is in the frame header: 3 is MP3, 1 and 2 go to the MPEG audio layer 2 decoder.
            if (n >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0)
                return ((p[1] >> 1) & 3) == 1 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_MP2;
            return AV_CODEC_ID_MP2;
        default: return AV_CODEC_ID_NONE;
    }
}

// Sound the container holds as it came; any other known sound is encoded again as AAC.
bool HoldsAudioAsIs(uint32_t nFormat, AVCodecID id)
{
    const bool bG711 = id == AV_CODEC_ID_PCM_ALAW || id == AV_CODEC_ID_PCM_MULAW;
    return bG711 && (nFormat == VCONV_FORMAT_FLV || nFormat == VCONV_FORMAT_MKV);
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
    return m_nSoundLostNow > 0 ? VCONV_INPUT_SOUND_LOST : VCONV_INPUT_OK;
}

int Remuxer::Input(const uint8_t* pData, uint32_t nLen)
{
    if (pData == nullptr && nLen != 0) return VCONV_INPUT_REFUSED;
    std::lock_guard<std::mutex> lock(m_mtx);
    if (m_bStopped) return VCONV_INPUT_REFUSED;
    if (m_nError != 0) return InputResultLocked();
    if (nLen == 0) return VCONV_INPUT_OK;
    m_nSoundLostNow = 0;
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
        const uint32_t head = f.nHeaderLen <= f.nFrameLen ? f.nHeaderLen : f.nFrameLen;
        p = f.pFrameData + head;
        n = f.nFrameLen - head;
    }
    if (n == 0) return;
    if (f.nFrameType == ZSP_FRAME_VIDEO) {
        const bool bKey = f.nFrameSubType == ZSP_VIDEO_I;
        if (!m_bSeenKey) {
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
        m_held.push_back(Held{true, bKey, std::vector<uint8_t>(p, p + n)});
        size_t nVideo = 0;
        for (const auto& h : m_held) nVideo += h.bVideo ? 1 : 0;
        // The header waits for the stream's sound (muxers interleave it some pictures after the
        // key picture), at most one second of pictures; sound first seen later cannot be added.
        const bool bSoundKnown = m_nAudioCodec != 0 || nVideo > m_nFps;
        if (nVideo >= 2 && bSoundKnown && WriteHeader()) {
            for (const auto& h : m_held)
                WritePacket(h.bVideo, h.bKey, h.data.data(), static_cast<uint32_t>(h.data.size()));
            m_held.clear();
        }
        return;
    }
    if (f.nFrameType != ZSP_FRAME_AUDIO) return;
    const AVCodecID id = SourceAudioCodec(f.nEncodeType, p, n);
    if (m_bHeader) {
        if (id == static_cast<AVCodecID>(m_nAudioCodec)) {
            WritePacket(false, true, p, n);
        } else {
            // Sound of a codec not known, or that came up only after the file began.
            SoundLost();
        }
        return;
    }
    // Sound before the first key frame is not written (the file starts with that picture), but it
    // tells the stream has sound: some packagings hand it out ahead of the picture it belongs to.
    if (m_nAudioCodec == 0 && id != AV_CODEC_ID_NONE) {
        m_nAudioCodec = id;
        m_nSampleRate = f.nSampleRate > 0 ? f.nSampleRate : 8000;
        m_nChannels = f.nChannels > 0 ? f.nChannels : 1;
    }
    if (!m_bSeenKey) return;
    if (id == static_cast<AVCodecID>(m_nAudioCodec)) {
        m_held.push_back(Held{false, true, std::vector<uint8_t>(p, p + n)});
    } else {
        SoundLost();
    }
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
        vs->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(m_paramSets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (vs->codecpar->extradata != nullptr) {
            std::memcpy(vs->codecpar->extradata, m_paramSets.data(), m_paramSets.size());
            vs->codecpar->extradata_size = static_cast<int>(m_paramSets.size());
        }
    }
    vs->time_base = AVRational{1, static_cast<int>(m_nFps)};
    vs->avg_frame_rate = AVRational{static_cast<int>(m_nFps), 1};
    m_nVideoStream = vs->index;
    const AVCodecID audio = static_cast<AVCodecID>(m_nAudioCodec);
    if (audio != AV_CODEC_ID_NONE && !HoldsAudioAsIs(m_nFormat, audio)) {
        AddAacStream();
    } else if (audio != AV_CODEC_ID_NONE) {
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
    // No time stamp written is negative (see the lead): the muxer is not to move one stream's start.
    m_oc->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    AVDictionary* opts = nullptr;
    if (m_nFormat == VCONV_FORMAT_MP4) {
        av_dict_set(&opts, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        // The header comes first: it has no room for an edit list.
        av_dict_set(&opts, "use_editlist", "0", 0);
    }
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

void Remuxer::AddAacStream()
{
    auto aac = std::make_unique<AudioTranscoder>();
    const bool bGlobal = (m_oc->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    if (!aac->Open(static_cast<AVCodecID>(m_nAudioCodec), static_cast<int>(m_nSampleRate),
                   static_cast<int>(m_nChannels), bGlobal))
        return;  // no stream: the sound is counted as lost frame by frame
    AVStream* as = avformat_new_stream(m_oc, nullptr);
    if (as == nullptr || !aac->FillParameters(as->codecpar)) return;
    // The lead below places the priming samples; the muxer is not to shift them a second time.
    as->codecpar->initial_padding = 0;
    as->time_base = aac->TimeBase();
    m_nAudioStream = as->index;
    // The encoder's first samples prime it and come out before the sound: every stream starts that
    // much later, so that no time stamp is negative and sound and pictures stay together.
    m_nLeadUs = av_rescale_q(aac->Delay(), aac->TimeBase(), AV_TIME_BASE_Q);
    m_aac = std::move(aac);
}

int Remuxer::Write(AVPacket* pkt)
{
    // FLV wants its packets in time order across its streams, and AAC comes out of its encoder
    // later than the pictures of the same time: the muxer orders them. Elsewhere a packet is
    // written at once, not interleaved: what was handed over is in the file, and the fragment a
    // key frame closes reaches the disk before the next one begins.
    if (m_nFormat == VCONV_FORMAT_FLV && m_aac) return av_interleaved_write_frame(m_oc, pkt);
    return av_write_frame(m_oc, pkt);
}

void Remuxer::AddLead(AVPacket* pkt) const
{
    // An MP4 file whose header comes first starts every track at 0: there only the sound moves.
    if (m_nLeadUs == 0 || (m_nFormat == VCONV_FORMAT_MP4 && pkt->stream_index != m_nAudioStream)) return;
    const int64_t lead = av_rescale_q(m_nLeadUs, AV_TIME_BASE_Q, m_oc->streams[pkt->stream_index]->time_base);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts += lead;
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += lead;
}

void Remuxer::SoundLost()
{
    ++m_nSoundLost;
    ++m_nSoundLostNow;
}

bool Remuxer::WriteAac(AVPacket* pkt)
{
    pkt->stream_index = m_nAudioStream;
    av_packet_rescale_ts(pkt, m_aac->TimeBase(), m_oc->streams[m_nAudioStream]->time_base);
    AddLead(pkt);
    if (Write(pkt) < 0) {
        Fail(VCONV_E_WRITE);
        return false;
    }
    ++m_nAudioFrames;
    return true;
}

void Remuxer::WritePacket(bool bVideo, bool bKey, const uint8_t* p, uint32_t n)
{
    if (!bVideo && m_nAudioStream < 0) {
        SoundLost();
        return;
    }
    if (!bVideo && m_aac) {
        if (m_nError == 0 && !m_aac->Encode(p, n, [this](AVPacket* pkt) { return WriteAac(pkt); }) && m_nError == 0)
            SoundLost();  // a frame the decoder refused
        return;
    }
    if (m_nError != 0 || av_new_packet(m_pkt, static_cast<int>(n)) < 0) {
        Fail(VCONV_E_WRITE);
        return;
    }
    std::memcpy(m_pkt->data, p, n);
    AVRational tb;
    if (bVideo) {
        m_pkt->stream_index = m_nVideoStream;
        m_pkt->pts = m_pkt->dts = static_cast<int64_t>(m_nVideoFrames);
        m_pkt->duration = 1;
        tb = AVRational{1, static_cast<int>(m_nFps)};
        if (bKey) m_pkt->flags |= AV_PKT_FLAG_KEY;
    } else {
        const uint32_t samples = n / (m_nChannels > 0 ? m_nChannels : 1);
        m_pkt->stream_index = m_nAudioStream;
        m_pkt->pts = m_pkt->dts = static_cast<int64_t>(m_nAudioSamples);
        m_pkt->duration = samples;
        m_pkt->flags |= AV_PKT_FLAG_KEY;
        tb = AVRational{1, static_cast<int>(m_nSampleRate)};
        m_nAudioSamples += samples;
    }
    av_packet_rescale_ts(m_pkt, tb, m_oc->streams[m_pkt->stream_index]->time_base);
    AddLead(m_pkt);
    const int r = Write(m_pkt);
    av_packet_unref(m_pkt);
    if (r < 0) {
        Fail(VCONV_E_WRITE);
        return;
    }
    if (bVideo) {
        ++m_nVideoFrames;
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
        if (m_bHeader && m_aac && m_nError == 0) m_aac->Flush([this](AVPacket* pkt) { return WriteAac(pkt); });
        if (m_bHeader && av_write_trailer(m_oc) < 0) Fail(VCONV_E_WRITE);
    }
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

void Remuxer::Counts(uint64_t& nVideo, uint64_t& nAudio, uint64_t& nSoundLost)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    nVideo = m_nVideoFrames;
    nAudio = m_nAudioFrames;
    nSoundLost = m_nSoundLost;
}

}  // namespace vconv
