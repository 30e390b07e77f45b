// Runs with VORTA_LOG_LEVEL=6 and VORTA_LOG_FILE set by the test's environment.
#include <nxo/DPrintLog.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

TEST(DPrintLogEnv, LevelAndFileComeFromTheEnvironment)
{
    const char* path = std::getenv("VORTA_LOG_FILE");
    ASSERT_NE(path, nullptr);
    auto& log = nxo::DPrintLog::Instance();
    EXPECT_EQ(log.GetLevel(), nxo::kLogError);
    log.Log("F", 1, "f", "", nxo::kLogWarning, "below the level");
    // the file is appended to: the process id tells this run's line from earlier ones
    log.Log("F", 2, "f", "", nxo::kLogError, "env marker %d", static_cast<int>(getpid()));
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("below the level"), std::string::npos);
    EXPECT_NE(all.find("ERROR F:2 f env marker " + std::to_string(getpid()) + "\n"), std::string::npos);
}
