// Operator voice encoding: G.711 against libavcodec's encoders, talk frame layout per audio type,
// AMR-NB framing of whole blocks, and blocks too large for one frame.
#include <gtest/gtest.h>

#include <opencore-amrnb/interf_enc.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "voice/G711Encoder.h"
#include "voice/TalkFrameEncoder.h"
#include "voice/VoiceService.h"
#include "voice/tests/VoiceTestSupport.h"

namespace {

std::vector<uint8_t> OurG711(bool bALaw, const std::vector<int16_t>& samples)
{
    const std::vector<uint8_t> pcm = PcmBytes(samples);
    std::vector<uint8_t> out(samples.size());
    EXPECT_EQ(samples.size(), EncodeG711(bALaw ? G711Law::ALaw : G711Law::ULaw, pcm.data(), pcm.size(), out.data()));
    return out;
}

// Every 16-bit sample value, in increasing order.
std::vector<int16_t> EverySample()
{
    std::vector<int16_t> all;
    for (int v = -32768; v <= 32767; ++v) all.push_back(static_cast<int16_t>(v));
    return all;
}

// The standard's rule, from its reconstruction values (libavcodec's decoder gives them): the
// samples that get one code form one run, and that code's reconstruction value is the middle of the
// run. u-law's two zero codes and its two end codes (which also take every clipped sample) are
// left out.
TEST(G711Encoder, EveryCodeCoversTheRunCentredOnItsReconstructionValue)
{
    for (bool bALaw : {true, false}) {
        SCOPED_TRACE(bALaw ? "A-law" : "u-law");
        const std::vector<int16_t> all = EverySample();
        const std::vector<uint8_t> codes = OurG711(bALaw, all);
        std::map<uint8_t, std::pair<int, int>> runs;
        for (size_t i = 0; i < all.size(); ++i) {
            auto [it, bNew] = runs.emplace(codes[i], std::make_pair(int(all[i]), int(all[i])));
            if (!bNew) {
                ASSERT_EQ(it->second.second + 1, all[i]) << "code 0x" << std::hex << int(codes[i]) << " is split";
                it->second.second = all[i];
            }
        }
        EXPECT_EQ(256u, runs.size());
        std::vector<uint8_t> used;
        for (auto& [code, run] : runs) used.push_back(code);
        const std::vector<int16_t> rec = AvDecodeG711(bALaw, used);
        ASSERT_EQ(used.size(), rec.size());
        for (size_t i = 0; i < used.size(); ++i) {
            const uint8_t c = used[i];
            if (!bALaw && (c == 0xFF || c == 0x7F || c == 0x80 || c == 0x00)) continue;
            const auto [lo, hi] = runs[c];
            EXPECT_LE(std::abs(2 * rec[i] - (lo + hi)), 1) << "code 0x" << std::hex << int(c) << std::dec << " covers "
                                                           << lo << ".." << hi << ", decodes to " << rec[i];
        }
    }
}

// libavcodec's encoders put their decision levels midway between reconstruction values, which moves
// the levels at the segment ends by a few samples: everywhere else they agree with ours exactly,
// and where they do not, the codes are neighbours.
TEST(G711Encoder, AgreesWithLibavcodecEncodersToWithinOneStep)
{
    for (bool bALaw : {true, false}) {
        SCOPED_TRACE(bALaw ? "A-law" : "u-law");
        const std::vector<int16_t> all = EverySample();
        const std::vector<uint8_t> ours = OurG711(bALaw, all);
        const std::vector<uint8_t> oracle = AvEncodeG711(bALaw, all);
        ASSERT_EQ(all.size(), oracle.size());
        // Position of each code along the samples, from our runs.
        std::map<uint8_t, int> order;
        for (uint8_t c : ours) order.emplace(c, int(order.size()));
        size_t nDiff = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            if (ours[i] == oracle[i]) continue;
            ++nDiff;
            ASSERT_TRUE(order.count(oracle[i]));
            ASSERT_EQ(1, std::abs(order[ours[i]] - order[oracle[i]])) << "sample " << all[i];
        }
        // A few samples at each of the 16 segment ends, nowhere else.
        EXPECT_LT(nDiff, 1000u);
        EXPECT_EQ(ours[32768], oracle[32768]);  // sample 0
    }
}

TEST(G711Encoder, EdgeValues)
{
    EXPECT_EQ(0xD5, EncodeALaw(0));
    EXPECT_EQ(0x55, EncodeALaw(-1));
    // The most negative sample is the largest negative magnitude.
    EXPECT_EQ(0x2A, EncodeALaw(-32768));
    EXPECT_EQ(0xAA, EncodeALaw(32767));
    for (int v = -3; v <= 3; ++v) EXPECT_EQ(v < 0 ? 0x7F : 0xFF, EncodeULaw(static_cast<int16_t>(v))) << v;
    EXPECT_EQ(0xFE, EncodeULaw(4));
    EXPECT_EQ(0x00, EncodeULaw(-32768));
    EXPECT_EQ(0x80, EncodeULaw(32767));
}

struct Collected {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<bool> headers;
};

Collected Encode(int32_t nType, int32_t nBits, const std::vector<uint8_t>& block, const AmrEncodeFn& amr = nullptr)
{
    Collected c;
    const TalkAudioParams params = MakeTalkAudioParams(nType, nBits, 8000);
    const size_t n =
        EncodeTalkBlock(params, block.data(), block.size(), amr, [&c](const uint8_t* p, size_t len, bool bHeader) {
            c.frames.emplace_back(p, p + len);
            c.headers.push_back(bHeader);
        });
    EXPECT_EQ(n, c.frames.size());
    return c;
}

std::vector<uint8_t> Header(uint8_t code, uint16_t len)
{
    return {0x00, 0x00, 0x01, 0xF0, code, 0x02, static_cast<uint8_t>(len & 0xFF), static_cast<uint8_t>(len >> 8)};
}

TEST(TalkFrameEncoder, OneFramePerAudioType)
{
    const std::vector<uint8_t> block = {0x00, 0x7F, 0x80, 0xFF, 0x10, 0x00, 0x00, 0x80, 0x01};  // 9 bytes: odd
    const std::vector<uint8_t> shifted = {0x80, 0xFF, 0x00, 0x7F, 0x90, 0x80, 0x80, 0x00, 0x81};
    // Samples of the block: 0x7F00, 0xFF80, 0x0010, 0x8000, then the odd byte is left out.
    const std::vector<uint8_t> alaw = {EncodeALaw(0x7F00), EncodeALaw(-128), EncodeALaw(16), EncodeALaw(-32768)};
    const std::vector<uint8_t> ulaw = {EncodeULaw(0x7F00), EncodeULaw(-128), EncodeULaw(16), EncodeULaw(-32768)};
    struct Case {
        int32_t nType, nBits;
        std::vector<uint8_t> expected;
        bool bHeader;
    } cases[] = {
        {1, 16, Header(12, 9), true}, {1, 8, Header(7, 9), true}, {2, 16, Header(14, 4), true},
        {4, 16, Header(10, 4), true}, {5, 16, block, false},      {101, 16, block, false},
        {102, 16, block, false},      {0, 0, block, false},
    };
    cases[0].expected.insert(cases[0].expected.end(), block.begin(), block.end());
    cases[1].expected.insert(cases[1].expected.end(), shifted.begin(), shifted.end());
    cases[2].expected.insert(cases[2].expected.end(), alaw.begin(), alaw.end());
    cases[3].expected.insert(cases[3].expected.end(), ulaw.begin(), ulaw.end());
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.nType) + " bits " + std::to_string(c.nBits));
        const Collected got = Encode(c.nType, c.nBits, block);
        ASSERT_EQ(1u, got.frames.size());
        EXPECT_EQ(c.expected, got.frames[0]);
        EXPECT_EQ(c.bHeader, got.headers[0]);
    }
}

class AmrState {
public:
    AmrState() : m_p(Encoder_Interface_init(0)) {}
    ~AmrState() { Encoder_Interface_exit(m_p); }
    AmrEncodeFn Fn()
    {
        return [this](const int16_t* s, uint8_t* out) { return Encoder_Interface_Encode(m_p, MR102, s, out, 0); };
    }

private:
    void* m_p;
};

// A 1280-byte block is 80 ms: four AMR frames, each with its own header, none of the voice lost.
TEST(TalkFrameEncoder, AmrEncodesEvery160SamplesOfTheBlock)
{
    AmrState amr;
    const std::vector<int16_t> tone = Tone(1000, 8000, 640 * 25);
    std::vector<std::vector<uint8_t>> amrFrames;
    for (size_t b = 0; b < 25; ++b) {
        std::vector<int16_t> part(tone.begin() + b * 640, tone.begin() + (b + 1) * 640);
        const Collected got = Encode(3, 16, PcmBytes(part), amr.Fn());
        ASSERT_EQ(4u, got.frames.size());
        for (const auto& f : got.frames) {
            // 10.2 kbit/s: a mode byte (mode 6) and 26 bytes of speech bits.
            ASSERT_EQ(8u + 27u, f.size());
            EXPECT_EQ(Header(20, 27), std::vector<uint8_t>(f.begin(), f.begin() + 8));
            EXPECT_EQ(6, (f[8] >> 3) & 0x0F);
            amrFrames.emplace_back(f.begin() + 8, f.end());
        }
    }
    const std::vector<int16_t> decoded = AmrDecode(amrFrames);
    ASSERT_EQ(tone.size(), decoded.size());
    EXPECT_EQ(1000, DominantFrequency(std::vector<int16_t>(decoded.begin() + 1600, decoded.end()), 8000));

    // 500 samples: three frames, the 20-sample tail is dropped.
    EXPECT_EQ(3u, Encode(3, 16, PcmBytes(Tone(1000, 8000, 500)), amr.Fn()).frames.size());
    // A failing encoder drops its frames and nothing else.
    const AmrEncodeFn failing = [](const int16_t*, uint8_t*) { return 0; };
    EXPECT_EQ(0u, Encode(3, 16, PcmBytes(Tone(1000, 8000, 640)), failing).frames.size());
}

// Blocks whose frame would pass the 64 KiB message area come out as several frames, in order,
// together carrying all of the block.
TEST(TalkFrameEncoder, LargeBlocksAreSplitIntoFramesThatFit)
{
    std::vector<uint8_t> big(200001);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 251);
    struct Case {
        int32_t nType;
        std::vector<size_t> payloads;
    } cases[] = {
        {1, {65528, 65528, 65528, 3417}},  // PCM: the block itself
        {2, {65528, 34472}},               // A-law: 100000 samples, the odd byte left out
        {5, {65536, 65536, 65536, 3393}},  // raw: no header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.nType));
        const Collected got = Encode(c.nType, 16, big);
        ASSERT_EQ(c.payloads.size(), got.frames.size());
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < got.frames.size(); ++i) {
            const auto& f = got.frames[i];
            ASSERT_LE(f.size(), kTalkFrameMax);
            const size_t skip = got.headers[i] ? 8 : 0;
            EXPECT_EQ(c.payloads[i], f.size() - skip);
            if (skip) {
                EXPECT_EQ(c.payloads[i], size_t(f[6] | f[7] << 8));
            }
            joined.insert(joined.end(), f.begin() + static_cast<long>(skip), f.end());
        }
        if (c.nType == 2) {
            std::vector<uint8_t> whole(100000);
            EncodeG711(G711Law::ALaw, big.data(), big.size(), whole.data());
            EXPECT_EQ(whole, joined);
        } else {
            EXPECT_EQ(big, joined);
        }
    }
}

}  // namespace

// AAC talk: blocks of any size (frames straddle them) become talk frames of code 22 holding raw AAC
// frames that libavcodec's decoder takes, as long as the input short of the encoder's look-ahead
// and with the input's tone; 8-bit capture gives nothing.
TEST(AacTalk, BlocksBecomeDecodableAacFramesWithTheirTone)
{
    constexpr int kRate = 16000;
    const std::vector<uint8_t> pcm = PcmBytes(Tone(440, kRate, kRate));
    TalkAudioParams params = MakeTalkAudioParams(kTalkAudioAac, 16, kRate);
    EXPECT_EQ(params.nFrameLen, 2048);
    std::vector<uint8_t> bytes;
    const TalkFrameSink sink = [&bytes](const uint8_t* p, size_t n, bool bHeader) {
        EXPECT_TRUE(bHeader);
        bytes.insert(bytes.end(), p, p + n);
    };
    size_t frames = 0;
    const size_t blocks[] = {2048, 700, 3000, 2};
    for (size_t off = 0, i = 0; off < pcm.size(); off += blocks[i++ % 4]) {
        const size_t n = std::min(blocks[i % 4], pcm.size() - off);
        frames += VoiceService().EncodeAacBlock(params, pcm.data() + off, n, sink);
    }
    std::vector<TalkFrame> talk;
    std::string why;
    ASSERT_TRUE(ParseTalkFrames(bytes, talk, &why)) << why;
    ASSERT_EQ(talk.size(), frames);
    // 15 whole frames of 1024 in 16000 samples, less the encoder's frame or two of look-ahead.
    EXPECT_GE(frames, 13u);
    EXPECT_LE(frames, 15u);
    std::vector<std::vector<uint8_t>> aac;
    for (const auto& f : talk) {
        EXPECT_EQ(f.nCode, kTalkCodeAac);
        aac.push_back(f.payload);
    }
    int errors = -1;
    const std::vector<int16_t> decoded = AvDecodeAac(aac, kRate, &errors);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(decoded.size(), frames * 1024);
    // Past the decoder's first (priming) frame the tone is back.
    ASSERT_GT(decoded.size(), 4096u);
    EXPECT_NEAR(DominantFrequency(std::vector<int16_t>(decoded.begin() + 2048, decoded.end()), kRate), 440, 10);
    // 8-bit capture has no AAC form.
    params.nAudioBit = 8;
    EXPECT_EQ(VoiceService().EncodeAacBlock(params, pcm.data(), 2048, sink), 0u);
}
