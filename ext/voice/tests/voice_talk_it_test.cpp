// Talk end to end on the embedded platform with the FFmpeg player: a 1 kHz tone stands in for the
// microphone; what the platform received parses as talk frames (or, for devices of types 21 and 25,
// bare payloads) and decodes back to 1 kHz for every audio type. The device's voice reaches the
// player's sound output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/PlatformSuite.h"
#include "LumoPlayer.h"
#include "core/PDLLVortaExt.h"
#include "voice/tests/TalkSession.h"
#include "voice/tests/VoiceTestSupport.h"
#include "Vorta_Sim.h"

namespace {

using namespace std::chrono_literals;

// The last samples decoded are judged; the first ones may be codec warm-up.
constexpr size_t kJudged = 2048;
constexpr size_t kNeeded = kJudged + 480;

enum class Decode { Pcm16, Pcm8, ALaw, ULaw, Amr };

struct Case {
    const char* camera;
    int32_t nType, nBits;
    bool bHeader;
    uint8_t nCode;  // header code when bHeader
    Decode decode;
};

// The operator's voice as the device would play it; empty while the bytes are not yet decodable.
std::vector<int16_t> DecodeSent(const Case& c, const std::vector<uint8_t>& bytes, std::string& why)
{
    std::vector<std::vector<uint8_t>> payloads;
    if (c.bHeader) {
        std::vector<TalkFrame> frames;
        if (!ParseTalkFrames(bytes, frames, &why)) return {};
        for (auto& f : frames) {
            if (f.nCode != c.nCode) {
                why = "header code " + std::to_string(f.nCode);
                return {};
            }
            payloads.push_back(std::move(f.payload));
        }
    } else {
        payloads.push_back(bytes);
    }
    std::vector<uint8_t> joined;
    for (const auto& p : payloads) joined.insert(joined.end(), p.begin(), p.end());
    switch (c.decode) {
        case Decode::Pcm16: return PcmSamples(joined.data(), joined.size());
        case Decode::Pcm8: {
            std::vector<int16_t> s;
            for (uint8_t b : joined) s.push_back(static_cast<int16_t>(static_cast<int8_t>(b) * 256));
            return s;
        }
        case Decode::ALaw: return AvDecodeG711(true, joined);
        case Decode::ULaw: return AvDecodeG711(false, joined);
        case Decode::Amr:
            if (!c.bHeader) return AmrDecode({joined});
            return AmrDecode(payloads);
    }
    return {};
}

class TalkIT : public PlatformSuite<> {
protected:
    static void SetUpTestSuite()
    {
        // The player's capture reads a generated tone instead of a microphone.
        setenv("VORTA_AUDIO_SOURCE", "tone:1000", 1);
        PlatformSuite::SetUpTestSuite();
    }
    void SetUp() override
    {
        PlatformSuite::SetUp();
        VSIM_ClearCaptures();
    }
};

TEST_F(TalkIT, EveryAudioTypeArrivesAsTalkFramesOfTheToneItCaptured)
{
    const Case cases[] = {
        {"cam-101", 1, 16, true, 12, Decode::Pcm16}, {"cam-101", 1, 8, true, 7, Decode::Pcm8},
        {"cam-101", 2, 16, true, 14, Decode::ALaw},  {"cam-101", 4, 16, true, 10, Decode::ULaw},
        {"cam-201", 3, 16, true, 20, Decode::Amr},   {"cam-101", 5, 16, false, 0, Decode::Pcm16},
        {"cam-2101", 2, 16, false, 0, Decode::ALaw}, {"cam-2501", 4, 16, false, 0, Decode::ULaw},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.camera) + " type " + std::to_string(c.nType) + " bits " + std::to_string(c.nBits));
        VSIM_ClearCaptures();
        const VORTA_TALK_REQUEST req = TalkRequest(c.camera, c.nType, c.nBits);
        int32_t seq = 0;
        ASSERT_EQ(0, VORTA_StartTalk(s_h, &seq, &req, 5000));
        std::vector<int16_t> voice;
        std::string why;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            voice = DecodeSent(c, Sent(s_h), why);
            if (voice.size() >= kNeeded || !why.empty()) break;
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(0, VORTA_StopTalkBySeq(s_h, seq, 5000));
        ASSERT_TRUE(why.empty()) << why;
        ASSERT_GE(voice.size(), kNeeded);
        const std::vector<int16_t> tail(voice.end() - kJudged, voice.end());
        EXPECT_EQ(1000, DominantFrequency(tail, 8000));
    }
}

// In each packaging the platform sends talk voice in: VOVU (A-law), PS (u-law), TS (A-law).
TEST_F(TalkIT, TheDevicesVoiceReachesTheSoundOutput)
{
    for (const char* camera : {"cam-101", "cam-201", "cam-301"}) {
        SCOPED_TRACE(camera);
        const VORTA_TALK_REQUEST req = TalkRequest(camera, 2);
        int32_t seq = 0;
        ASSERT_EQ(0, VORTA_StartTalk(s_h, &seq, &req, 5000));
        int32_t level = 0;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (level <= 0 && std::chrono::steady_clock::now() < deadline) {
            {
                nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
                auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{s_h, seq});
                ASSERT_NE(it, VortaDllExt.m_mapSeqToPlayer.end());
                CLumoPlayer* p = it->second.pPlayer;
                int32_t n = 0;
                if (p != nullptr) p->queryPlayInfo(LUMO_QUERY_SOUND_LEVEL, reinterpret_cast<char*>(&level), 4, &n);
            }
            std::this_thread::sleep_for(20ms);
        }
        // The device speaks at an amplitude of 8000.
        EXPECT_GT(level, 4000);
        EXPECT_LE(level, 9000);
        EXPECT_EQ(0, VORTA_StopTalkBySeq(s_h, seq, 5000));
    }
}

}  // namespace
