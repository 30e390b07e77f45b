// Runs without VORTA_LOG_LEVEL: what an application gets from the log when it configures nothing.
#include <nxo/DPrintLog.h>
#include <nxo/nxo_log.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<int> g_levels;
void Collect(int level, const char*, void*)
{
    g_levels.push_back(level);
}

}  // namespace

TEST(DPrintLogDefault, StderrGetsWarningsAndErrorsOnlyACallbackTheProgressToo)
{
    ASSERT_EQ(std::getenv("VORTA_LOG_LEVEL"), nullptr);
    auto& log = nxo::DPrintLog::Instance();

    EXPECT_EQ(nxo_log_get_level(), nxo::kLogWarning);
    testing::internal::CaptureStderr();
    log.Log("PDLLVortaExt", 100, "f", "", nxo::kLogProgress, "new CLumoPlayer(101,1)");
    log.Log("PDLLVortaExt", 101, "f", "", nxo::kLogWarning, "a warning");
    log.Log("PDLLVortaExt", 102, "f", "", nxo::kLogError, "a failure");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("CLumoPlayer"), std::string::npos) << err;
    EXPECT_NE(err.find("WARN PDLLVortaExt:101 f a warning\n"), std::string::npos) << err;
    EXPECT_NE(err.find("ERROR PDLLVortaExt:102 f a failure\n"), std::string::npos) << err;

    // an application that installs a callback asked for the log: it gets the progress lines
    nxo_log_set_callback(Collect, nullptr);
    EXPECT_EQ(nxo_log_get_level(), nxo::kLogProgress);
    log.Log("F", 1, "f", "", nxo::kLogInfo, "below progress");
    log.Log("F", 2, "f", "", nxo::kLogProgress, "progress");
    EXPECT_EQ(g_levels, std::vector<int>{nxo::kLogProgress});
    nxo_log_set_callback(nullptr, nullptr);
    EXPECT_EQ(nxo_log_get_level(), nxo::kLogWarning);

    // a level once set holds for every output
    nxo_log_set_level(nxo::kLogProgress);
    testing::internal::CaptureStderr();
    log.Log("F", 3, "f", "", nxo::kLogProgress, "asked for");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("PROG F:3 f asked for"), std::string::npos);
}
