// Handles used from several threads: slots are independent, and a handle destroyed while another
// thread is inside a call survives until that call is done.
#include "ZStreamParser.h"
#include "core/GetError.h"
#include "core/HandleMgr.h"
#include "support/ParserHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace Zentro::StreamParser;
using namespace Zentro::StreamParser::Test;

namespace {

// An object whose error query blocks until released, so that a destroy can happen meanwhile.
class CBlockingError final : public IGetError {
public:
    CBlockingError(std::promise<void>& entered, std::shared_future<void> go, std::atomic<bool>& deleted)
        : m_entered(entered), m_go(std::move(go)), m_deleted(deleted)
    {}
    ~CBlockingError() override { m_deleted = true; }
    int GetLastError() const override
    {
        m_entered.set_value();
        m_go.wait();
        return m_deleted ? -1 : 55;
    }

private:
    std::promise<void>& m_entered;
    std::shared_future<void> m_go;
    std::atomic<bool>& m_deleted;
};

}  // namespace

TEST(HandleConcurrency, DestroyDuringACallDeletesAfterTheCall)
{
    std::promise<void> entered, go;
    std::atomic<bool> deleted{false};
    const int h = CHandleMgr::Instance().Register(new CBlockingError(entered, go.get_future().share(), deleted),
                                                  CHandleMgr::kKindOther);
    ASSERT_GT(h, 0);
    auto result = std::async(std::launch::async, [h] { return ZSP_GetLastError(h); });
    entered.get_future().wait();
    EXPECT_EQ(ZSP_DestroyParser(h), ZSP_OK);
    EXPECT_FALSE(deleted);
    go.set_value();
    EXPECT_EQ(result.get(), 55);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(ZSP_GetLastError(h), ZSP_ERR_HANDLE);
}

TEST(HandleConcurrency, ThreadsCreateFeedAndDestroyTheirOwnHandles)
{
    const Bytes stream = Concat({WriteVovu({.nKind = 0xFD, .nSeq = 1, .payload = Bytes(300, 7)}),
                                 WriteVovu({.nKind = 0xFC, .nSeq = 2, .payload = Bytes(200, 8)})});
    std::atomic<int> nFrames{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                nFrames += int(ParseInChunks(stream, size_t(7 + t * 13)).size());
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(nFrames, 8 * 50 * 2);
    EXPECT_EQ(ZSP_CreateParser(0), 1);  // every slot was freed again
    EXPECT_EQ(ZSP_DestroyParser(1), ZSP_OK);
}
