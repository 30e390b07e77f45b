// A close returns only when no callback of the stream runs or will run: the caller may free what
// the callback uses at once. Many streams open and close on several threads while they deliver.
#include <atomic>
#include <random>
#include <thread>

#include "SimTestUtil.h"

using namespace simtest;

namespace {

// Tests what a close guarantees by freeing the callback's memory straight after it. Each stream
// gets its own StreamState as the callback's user value; Touch writes into it and raises
// g_lateCalls if closed is already set. The tests end streams by sequence number from the opening
// thread, from inside the callback, and through a logout or configuration load. g_lateCalls is
// shared and not reset, so a late call in one test also fails a later one in the same run.
struct StreamState {
    std::atomic<bool> closed{false};
    std::atomic<int> calls{0};
    std::vector<uint8_t> scratch = std::vector<uint8_t>(256);
};

std::atomic<int> g_lateCalls{0};

int32_t Touch(int32_t, int32_t, int32_t, void*, int32_t, const uint8_t* data, int32_t len, void* user)
{
    auto* s = static_cast<StreamState*>(user);
    if (s->closed.load()) ++g_lateCalls;
    // Writes the memory the closer frees right after the close: a callback after it is a fault
    // the sanitizers report.
    if (len > 0) std::memcpy(s->scratch.data(), data, std::min<size_t>(static_cast<size_t>(len), s->scratch.size()));
    // Counted after the write, so a closer that sees the count knows this write is done, though
    // the call may not have returned yet.
    s->calls.fetch_add(1);
    return 0;
}

class CloseConcurrencyTest : public SimTest {};

TEST_F(CloseConcurrencyTest, ManyStreamsOpenAndCloseWhileTheyDeliver)
{
    constexpr int kThreads = 6, kRounds = 30;
    std::vector<std::thread> threads;
    std::atomic<int> opened{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(static_cast<uint32_t>(t));
            for (int r = 0; r < kRounds; ++r) {
                auto* state = new StreamState;
                int32_t seq = 0;
                // Odd and even rounds alternate between live and record streams, and neighbouring
                // threads are out of step: in round 0 threads 0, 2 and 4 open live ones.
                const bool live = (r + t) % 2 == 0;
                int32_t res;
                if (live) {
                    VORTA_REALSTREAM_REQ req = LiveReq(t % 3 == 0 ? "ps" : "vovu");
                    res = VORTA_GetRealStream(m_handle, &seq, &req, &Touch, state, 1000);
                } else {
                    VORTA_RECORDSTREAM_REQ req = RecordReq(t % 3 == 0 ? "ts" : "frag", 1, 0, 0);
                    res = VORTA_GetRecordStreamByFile(m_handle, &seq, &req, &Touch, state, 1000);
                }
                // A failed ASSERT leaves only this lambda, so the thread skips its remaining
                // rounds and the total of 6 * 30 = 180 opens checked below comes out short.
                ASSERT_EQ(VORTA_OK, res);
                ++opened;
                // Close at a different point of the delivery each round.
                const int waitFor = static_cast<int>(rng() % 4);
                // waitFor is 0 to 3; with 0 the close may come before the first block. The spin
                // limit keeps a slow stream from hanging the round.
                for (int spin = 0; spin < 20000 && state->calls.load() < waitFor; ++spin) std::this_thread::yield();
                if (live) {
                    EXPECT_EQ(VORTA_OK, VORTA_CloseRealStreamBySeq(m_handle, seq, 1000));
                } else {
                    EXPECT_EQ(VORTA_OK, VORTA_SynchroCloseRecordStreamBySeq(m_handle, seq, 500));
                }
                // Set before the delete, so a late callback either finds the flag or touches freed
                // memory.
                state->closed = true;
                delete state;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(kThreads * kRounds, opened.load());
    EXPECT_EQ(0, g_lateCalls.load());
}

struct SelfClosing {
    int32_t handle = 0;
    std::atomic<int> calls{0};
    std::atomic<int32_t> closeResult{-1};
    static int32_t Callback(int32_t h, int32_t s, int32_t, void*, int32_t, const uint8_t*, int32_t, void* user)
    {
        auto* c = static_cast<SelfClosing*>(user);
        // fetch_add returns the count before the call, so only the first callback closes;
        // closeResult leaves -1 once that close has returned.
        if (c->calls.fetch_add(1) == 0) c->closeResult = VORTA_CloseRecordStreamBySeq(h, s, 1000);
        return 0;
    }
};

TEST_F(CloseConcurrencyTest, CloseFromInsideItsOwnCallbackDoesNotWaitForItself)
{
    SelfClosing c;
    int32_t seq = 0;
    VORTA_RECORDSTREAM_REQ req = RecordReq("ts", 1, 0, 0);
    ASSERT_EQ(VORTA_OK, VORTA_GetRecordStreamByFile(m_handle, &seq, &req, &SelfClosing::Callback, &c, 1000));
    for (int i = 0; i < 2000 && c.closeResult.load() == -1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(VORTA_OK, c.closeResult.load());
    // closeResult is stored while the callback still runs. Waiting for idle makes the count final
    // and lets c leave the stack.
    ASSERT_EQ(VORTA_OK, VSIM_WaitStreamIdle(m_handle, seq, 5000));
    EXPECT_EQ(1, c.calls.load());
}

TEST_F(CloseConcurrencyTest, LogoutAndConfigurationLoadCloseEveryStreamFirst)
{
    std::vector<std::unique_ptr<StreamState>> states;
    for (int i = 0; i < 20; ++i) {
        states.push_back(std::make_unique<StreamState>());
        int32_t seq = 0;
        VORTA_RECORDSTREAM_REQ req = RecordReq("vovu", 7, 0, 0);
        ASSERT_EQ(VORTA_OK, VORTA_GetRecordStreamByFile(m_handle, &seq, &req, &Touch, states.back().get(), 1000));
    }
    // No stream is closed by its sequence number here; the logout has to end all 20 before it
    // returns.
    ASSERT_EQ(VORTA_OK, VORTA_Logout(m_handle));
    for (auto& s : states) s->closed = true;
    int32_t h = 0;
    ASSERT_EQ(VORTA_OK, VORTA_Login("127.0.0.1", 9000, "admin", "s3cret-pw", &h));
    std::vector<std::unique_ptr<StreamState>> more;
    for (int i = 0; i < 20; ++i) {
        more.push_back(std::make_unique<StreamState>());
        int32_t seq = 0;
        VORTA_REALSTREAM_REQ req = LiveReq("vovu");
        ASSERT_EQ(VORTA_OK, VORTA_GetRealStream(h, &seq, &req, &Touch, more.back().get(), 1000));
    }
    ASSERT_EQ(VORTA_OK, VSIM_LoadConfigText(kConfig));
    for (auto& s : more) s->closed = true;
    states.clear();
    more.clear();
    EXPECT_EQ(0, g_lateCalls.load());
}

}  // namespace
