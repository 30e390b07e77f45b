#include "voice/tests/VoiceTestSupport.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <opencore-amrnb/interf_dec.h>
}

namespace {

// The caller frees the returned context. Null means the codec was not found or did not open.
AVCodecContext* OpenG711(bool bALaw, bool bEncoder)
{
    const AVCodecID id = bALaw ? AV_CODEC_ID_PCM_ALAW : AV_CODEC_ID_PCM_MULAW;
    const AVCodec* codec = bEncoder ? avcodec_find_encoder(id) : avcodec_find_decoder(id);
    if (codec == nullptr) return nullptr;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 8000;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&ctx->ch_layout, 1);
    // avcodec_free_context also sets ctx to null, so a failed open returns null below.
    if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
    return ctx;
}

}  // namespace

std::vector<uint8_t> AvEncodeG711(bool bALaw, const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> out;
    AVCodecContext* ctx = OpenG711(bALaw, true);
    if (ctx == nullptr) return out;
    AVFrame* frame = av_frame_alloc();
    // The sample count, format and channel layout together give the buffer size, so they must be
    // set before av_frame_get_buffer.
    frame->nb_samples = static_cast<int>(samples.size());
    frame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    frame->sample_rate = 8000;
    if (av_frame_get_buffer(frame, 0) == 0) {
        std::memcpy(frame->data[0], samples.data(), samples.size() * 2);
        AVPacket* pkt = av_packet_alloc();
        if (avcodec_send_frame(ctx, frame) == 0) {
            // PCM encoders hold no samples back, so the loop gets everything without a flush.
            while (avcodec_receive_packet(ctx, pkt) == 0) {
                out.insert(out.end(), pkt->data, pkt->data + pkt->size);
                av_packet_unref(pkt);
            }
        }
        av_packet_free(&pkt);
    }
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<int16_t> AvDecodeG711(bool bALaw, const std::vector<uint8_t>& codes)
{
    std::vector<int16_t> out;
    AVCodecContext* ctx = OpenG711(bALaw, false);
    if (ctx == nullptr || codes.empty()) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // av_new_packet adds the zeroed padding that libavcodec decoders may read past the payload.
    av_new_packet(pkt, static_cast<int>(codes.size()));
    std::memcpy(pkt->data, codes.data(), codes.size());
    if (avcodec_send_packet(ctx, pkt) == 0) {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const auto* p = reinterpret_cast<const int16_t*>(frame->data[0]);
            out.insert(out.end(), p, p + frame->nb_samples);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

std::vector<int16_t> AvDecodeAac(const std::vector<std::vector<uint8_t>>& frames, int nRate, int* pErrors)
{
    std::vector<int16_t> out;
    *pErrors = 0;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (ctx == nullptr) return out;
    // AudioSpecificConfig: object type 2 (LC), the rate's index, one channel.
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    int index = 0;
    while (index < 11 && kRates[index] != nRate) ++index;
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    ctx->extradata[0] = static_cast<uint8_t>((2 << 3) | (index >> 1));
    ctx->extradata[1] = static_cast<uint8_t>(((index & 1) << 7) | (1 << 3));
    ctx->extradata_size = 2;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const auto& f : frames) {
        av_new_packet(pkt, static_cast<int>(f.size()));
        std::memcpy(pkt->data, f.data(), f.size());
        if (avcodec_send_packet(ctx, pkt) < 0) ++*pErrors;
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            const auto* p = reinterpret_cast<const float*>(frame->data[0]);
            for (int i = 0; i < frame->nb_samples; ++i)
                out.push_back(static_cast<int16_t>(std::lround(std::fmax(-1.0f, std::fmin(1.0f, p[i])) * 32767)));
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

// The decoder keeps state from frame to frame, so frames must come in stream order. Empty entries
// add no samples.
std::vector<int16_t> AmrDecode(const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<int16_t> out;
    void* dec = Decoder_Interface_init();
    short pcm[160];
    for (const auto& f : frames) {
        if (f.empty()) continue;
        Decoder_Interface_Decode(dec, f.data(), pcm, 0);
        out.insert(out.end(), pcm, pcm + 160);
    }
    Decoder_Interface_exit(dec);
    return out;
}

// Appends to frames without clearing it, and frames cut before an error stay there. Empty input is
// a valid sequence of none.
bool ParseTalkFrames(const std::vector<uint8_t>& bytes, std::vector<TalkFrame>& frames, std::string* pWhy)
{
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 8) {
            if (pWhy) *pWhy = "truncated header at " + std::to_string(pos);
            return false;
        }
        const uint8_t* h = bytes.data() + pos;
        if (h[0] != 0 || h[1] != 0 || h[2] != 1 || h[3] != 0xF0 || h[5] != 2) {
            if (pWhy) *pWhy = "no talk frame header at " + std::to_string(pos);
            return false;
        }
        // The low byte comes first: 1B 00 is 27 and F8 FF is 65528.
        const size_t len = h[6] | (h[7] << 8);
        // At least 8 bytes remain here, so the unsigned subtraction cannot wrap. A zero length
        // passes as an empty payload.
        if (bytes.size() - pos - 8 < len) {
            if (pWhy) *pWhy = "payload runs past the end at " + std::to_string(pos);
            return false;
        }
        TalkFrame f;
        f.nCode = h[4];
        f.payload.assign(h + 8, h + 8 + len);
        frames.push_back(std::move(f));
        pos += 8 + len;
    }
    return true;
}

// Ties keep the lower frequency, so silence gives 100. Empty input gives 0, because the power is
// then NaN and no comparison succeeds.
int DominantFrequency(const std::vector<int16_t>& samples, int nRate)
{
    int best = 0;
    double bestPower = -1;
    const double n = static_cast<double>(samples.size());
    for (int hz = 100; hz <= 3900; hz += 10) {
        // Goertzel: the power of one frequency bin.
        const double w = 2 * M_PI * hz / nRate;
        const double c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (int16_t x : samples) {
            const double s0 = x + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The last two filter states are enough for the power. Dividing by n scales all bins alike
        // and does not change the winner.
        const double power = (s1 * s1 + s2 * s2 - c * s1 * s2) / n;
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

// Phase starts at zero: 1000 Hz at 8000 Hz with amplitude 8000 begins 0, 5657, 8000. Values are
// not clamped, so nAmp must fit 16 bits.
std::vector<int16_t> Tone(double hz, int nRate, size_t n, double nAmp)
{
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(std::lround(nAmp * std::sin(2 * M_PI * hz * i / nRate)));
    return v;
}

std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples)
{
    std::vector<uint8_t> b(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        b[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
        // The cast to unsigned keeps the sign out of the shift: -2 is FFFE and gives FE FF.
        b[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(samples[i]) >> 8) & 0xFF);
    }
    return b;
}

std::vector<int16_t> PcmSamples(const uint8_t* p, size_t nBytes)
{
    // An odd last byte is left out: 5 bytes give 2 samples.
    std::vector<int16_t> v(nBytes / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<int16_t>(static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)));
    return v;
}
