// Talks, broadcasts and audio records opened and closed from several threads while the players'
// capture threads run and a long talk keeps sending: nothing crashes or races, the long talk's voice
// never stops, and afterwards no record, pool port or handler use is left.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/EmulatorSession.h"
#include "core/PDLLVortaExt.h"
#include "core/tests/RegistryProbe.h"
#include "voice/TalkDataHandler.h"
#include "voice/tests/TalkSession.h"
#include "Vorta_Sim.h"

namespace {

using namespace std::chrono_literals;

// The long talk is opened before the threads start and outlives them, so the checks after the join
// can tell its one handler use from anything the short sessions left behind.
TEST(VoiceStress, TalksAndBroadcastsComeAndGoWhileCaptureRuns)
{
    setenv("VORTA_AUDIO_SOURCE", "tone:1000", 1);
    const int32_t h = LoginDefaultPlatform();
    ASSERT_GT(h, 0);
    VSIM_ClearCaptures();
    const VORTA_TALK_REQUEST longReq = TalkRequest("cam-201", 4);
    int32_t longSeq = 0;
    ASSERT_EQ(0, VORTA_StartTalk(h, &longSeq, &longReq, 5000));

    const char* cameras[] = {"cam-101", "cam-201", "cam-2101", "cam-2501"};
    const int32_t types[] = {1, 2, 3, 4, 5};
    // The threads only add to this counter; it is judged once, after the join.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                // The sum t + i picks the type (modulo 5) and the kind of session (modulo 3). It
                // runs from 0 to 14 over the four threads, so all 15 pairs of kind and type come
                // up; t = 1, i = 3 gives type 5 in a broadcast.
                const int32_t type = types[(t + i) % 5];
                int32_t seq = 0;
                switch ((t + i) % 3) {
                    case 0: {
                        const VORTA_TALK_REQUEST req = TalkRequest(cameras[(t + i) % 4], type);
                        if (VORTA_StartTalk(h, &seq, &req, 5000) != 0) ++failures;
                        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 10 * (i % 4)));
                        // Odd rounds open the capture and even rounds close it, next to the
                        // opening done on the first frame. The result is not counted, because the
                        // call returns -1 while no frame has made the player yet.
                        VORTA_OpenAudioRecord(h, seq, static_cast<uint8_t>(i % 2));
                        VORTA_StopTalkBySeq(h, seq, 5000);
                        break;
                    }
                    case 1: {
                        const std::string json = R"({"params": {"TalkDevList": [{"CameraId": ")" +
                                                 std::string(cameras[i % 4]) + R"(", "AudioType": )" +
                                                 std::to_string(type) + R"(, "AudioBit": 16, "SampleRate": 8000}]}})";
                        if (VORTA_StartBroadcastExt(h, &seq, json.c_str(), 5000) != 0) ++failures;
                        std::this_thread::sleep_for(40ms);
                        VORTA_StopBroadcast(h, seq, nullptr, 5000);
                        break;
                    }
                    default:
                        // No start call hands out a sequence number here, so a new one is made; a
                        // number already in use would replace the record another thread has open.
                        VORTA_MakeSequence(h, &seq);
                        if (VORTA_OpenAudioRecordExt(h, seq, 1, type, 16, 8000) != 0) ++failures;
                        std::this_thread::sleep_for(30ms);
                        VORTA_StopTalk(h, seq, nullptr, 0, 5000);
                        break;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, failures.load());

    // The long talk still sends after everything around it closed.
    const int32_t before = SentBlocks(h);
    // The limit makes a silent talk fail the check below instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (SentBlocks(h) < before + 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_GE(SentBlocks(h), before + 5);
    // A higher count means a closed session kept its use, a lower one that a use was released
    // twice.
    EXPECT_EQ(1, CTalkDataHandler::Instance().Users());
    EXPECT_EQ(0, VORTA_StopTalkBySeq(h, longSeq, 5000));

    EXPECT_EQ(0, CTalkDataHandler::Instance().Users());
    EXPECT_EQ(registry_probe::SizeOf(VortaDllExt.m_mtxSeqToPlayer, VortaDllExt.m_mapSeqToPlayer), 0u);
    EXPECT_EQ(registry_probe::FreePorts(), 400u);
    VORTA_UnitExt();
    VORTA_InitExt();
    VORTA_Logout(h);
    VORTA_Cleanup();
}

}  // namespace
