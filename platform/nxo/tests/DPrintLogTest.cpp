/*
 * Tests line formatting on buffers of chosen sizes, then delivery through the C functions to a
 * capturing callback, and last the fallback to a file. The logger is shared by the whole process,
 * so the LogCallback fixture sets callback and level before a test and resets them afterwards. The
 * callback runs on the thread that logs, so a test can check the captured lines as soon as its own
 * Log call returns.
 */
#include <nxo/DPrintLog.h>
#include <nxo/nxo_log.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Matches text against a pattern where '#' is one digit, '+' one or more digits and every other
// character itself.
bool Matches(const std::string& text, const std::string& pattern)
{
    size_t t = 0;
    // Checks the bounds first, so a text shorter than the pattern fails instead of being read past
    // its end.
    auto digit = [&](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    for (char p : pattern) {
        if (p == '#' || p == '+') {
            if (!digit(t)) return false;
            ++t;
            while (p == '+' && digit(t)) ++t;
        } else if (t >= text.size() || text[t++] != p) {
            return false;
        }
    }
    // Text left over after the pattern also counts as a mismatch.
    return t == text.size();
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    // The size is compared first because the subtraction would wrap around for a shorter s.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Lets the compiler check the arguments from the fifth on against the format in the fourth. GCC
// takes the attribute in this place on a declaration but not on a definition, hence the separate
// line.
std::string Line(char* buf, size_t cap, const char* module, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
std::string Line(char* buf, size_t cap, const char* module, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    size_t n = nxo::DPrintLog::FormatLine(buf, cap, "Vorta_Ext", 120, "CPDLLVortaExt::StopPlay", module,
                                          nxo::kLogProgress, fmt, args);
    va_end(args);
    return std::string(buf, n);
}

TEST(DPrintLog, LineCarriesTimeThreadLevelPlaceAndMessage)
{
    char buf[nxo::kLogLineMax + 1];
    // Date, time with three digits of milliseconds, and a thread id of any length in brackets.
    const std::string time = "####-##-## ##:##:##.### [+] ";
    EXPECT_TRUE(Matches(Line(buf, sizeof buf, "", "openSound nPort = %d", 3),
                        time + "PROG Vorta_Ext:120 CPDLLVortaExt::StopPlay openSound nPort = 3\n"));
    // a module shows in angle brackets; line breaks inside the message do not split the line
    EXPECT_TRUE(Matches(Line(buf, sizeof buf, "live", "a\nb\r\nc"),
                        time + "PROG Vorta_Ext:120 CPDLLVortaExt::StopPlay <live> a b  c\n"));
    // The month has one digit, so the second '#' meets a '-' and the match fails.
    EXPECT_FALSE(Matches("2026-1-22", "####-##-##"));  // the matcher itself is strict
}

TEST(DPrintLog, LongMessagesAreCutNeverOverflow)
{
    const std::string huge(3 * nxo::kLogLineMax, 'x');
    // Size 2 holds just the newline and terminator, 40 cuts inside the prefix, and the last is the
    // size LogV uses. The message is longer than any of them, so each line is cut.
    for (size_t cap : {size_t(2), size_t(40), size_t(80), nxo::kLogLineMax + 1}) {
        SCOPED_TRACE(cap);
        // FormatLine is told only cap, so a write past it would change one of the 16 extra '#'
        // characters.
        std::vector<char> buf(cap + 16, '#');  // the tail is a canary
        std::string line = Line(buf.data(), cap, "mod", "%s", huge.c_str());
        EXPECT_EQ(line.size(), cap - 1);
        EXPECT_EQ(line.back(), '\n');
        EXPECT_EQ(buf[cap - 1], '\0');
        EXPECT_EQ(std::string(buf.begin() + cap, buf.end()), std::string(16, '#'));
    }
}

struct Captured {
    std::mutex mu;
    std::vector<std::pair<int, std::string>> lines;
    static void Cb(int level, const char* text, void* user)
    {
        auto* self = static_cast<Captured*>(user);
        std::lock_guard<std::mutex> lk(self->mu);
        // Copies the text, which lives in a stack buffer of LogV and is gone once the log call
        // returns.
        self->lines.emplace_back(level, text);
    }
};

class LogCallback : public ::testing::Test {
protected:
    void SetUp() override
    {
        nxo_log_set_level(nxo::kLogProgress);
        nxo_log_set_callback(&Captured::Cb, &cap);
    }
    void TearDown() override
    {
        // Returns only after running calls to the old callback have ended, so cap can be destroyed
        // afterwards.
        nxo_log_set_callback(nullptr, nullptr);
        nxo_log_set_level(nxo::kLogProgress);
    }
    Captured cap;
};

TEST_F(LogCallback, GetsLevelAndTextAboveTheLowestLevel)
{
    auto& log = nxo::DPrintLog::Instance();
    nxo_log_set_level(nxo::kLogWarning);
    EXPECT_EQ(nxo_log_get_level(), nxo::kLogWarning);
    log.Log("PDLLVortaExt", 1, "f", "", nxo::kLogProgress, "dropped");
    log.Log("PDLLVortaExt", 2, "f", "", nxo::kLogError, "[VORTA_EXT]openSound pLumoPlayer = NULL");
    ASSERT_EQ(cap.lines.size(), 1u);
    EXPECT_EQ(cap.lines[0].first, nxo::kLogError);
    const std::string& text = cap.lines[0].second;
    EXPECT_NE(text.find("ERROR PDLLVortaExt:2 f [VORTA_EXT]openSound pLumoPlayer = NULL"), std::string::npos);
    // The text ends with the last letter of NULL.
    EXPECT_EQ(text.back(), 'L');  // no newline for the callback

    // a cut line reaches the callback at the buffer's size
    log.Log("F", 3, "f", "", nxo::kLogError, "%s", std::string(10000, 'y').c_str());
    ASSERT_EQ(cap.lines.size(), 2u);
    // A full line is kLogLineMax characters with its newline, which the callback does not get.
    EXPECT_EQ(cap.lines[1].second.size(), nxo::kLogLineMax - 1);

    nxo_log_set_level(99);  // clamped: nothing passes
    EXPECT_EQ(nxo_log_get_level(), nxo::kLogOff);
    log.Log("F", 4, "f", "", nxo::kLogError, "off");
    EXPECT_EQ(cap.lines.size(), 2u);
}

TEST_F(LogCallback, CalledFromManyThreadsWithWholeLines)
{
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i)
                nxo::DPrintLog::Instance().Log("F", i, "f", "", nxo::kLogProgress, "t%d i%d end", t, i);
        });
    for (auto& th : threads) th.join();
    // 8 threads with 200 lines each make 1600. The threads are joined, so reading without the lock
    // is fine here.
    ASSERT_EQ(cap.lines.size(), size_t(kThreads * kEach));
    std::vector<int> perThread(kThreads, 0);
    for (auto& [level, text] : cap.lines) {
        // Searches from the end, where the message stands, so text in the prefix cannot be taken
        // for it.
        size_t at = text.rfind(" t");
        ASSERT_NE(at, std::string::npos) << text;
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(text.c_str() + at, " t%d i%d", &t, &i), 2) << text;
        ASSERT_TRUE(EndsWith(text, " end")) << text;
        ASSERT_TRUE(t >= 0 && t < kThreads);
        // The lines of different threads may interleave, but within one thread i must count 0, 1,
        // 2 without a gap.
        EXPECT_EQ(i, perThread[t]++);  // each thread's lines arrive in its order
    }
}

// The callback may log and may replace itself; its own log calls go to the file instead.
TEST_F(LogCallback, CallbackMayLogAndUninstallItself)
{
    const std::string path = ::testing::TempDir() + "nxo_log_reentry.log";
    // SetFile appends, so lines left from an earlier run would break the count of two below.
    std::remove(path.c_str());
    ASSERT_TRUE(nxo::DPrintLog::Instance().SetFile(path.c_str()));
    // Static, so the lambda needs no capture and still converts to a plain function pointer. It is
    // reset below because it keeps its value if the test runs again in the same process.
    static std::atomic<int> calls{0};
    calls = 0;
    nxo_log_set_callback(
        [](int, const char*, void*) {
            ++calls;
            nxo::DPrintLog::Instance().Log("F", 1, "cb", "", nxo::kLogError, "from inside");
            // Called inside the callback, so SetCallback returns without waiting for this very
            // call to end.
            nxo_log_set_callback(nullptr, nullptr);
        },
        nullptr);
    // The callback takes "first", so the file gets only the inner "from inside" line. By the next
    // call the callback is gone and "second" goes to the file, which makes two lines.
    nxo::DPrintLog::Instance().Log("F", 1, "f", "", nxo::kLogError, "first");
    nxo::DPrintLog::Instance().Log("F", 2, "f", "", nxo::kLogError, "second");
    // Closes the file and returns the shared logger to stderr before the file is read and later
    // tests run.
    EXPECT_TRUE(nxo::DPrintLog::Instance().SetFile(nullptr));
    EXPECT_EQ(calls, 1);
    std::ifstream in(path);
    std::string a, b, extra;
    ASSERT_TRUE(std::getline(in, a));
    ASSERT_TRUE(std::getline(in, b));
    EXPECT_FALSE(std::getline(in, extra));
    EXPECT_NE(a.find("cb from inside"), std::string::npos);
    EXPECT_NE(b.find("f second"), std::string::npos);
    EXPECT_FALSE(nxo::DPrintLog::Instance().SetFile("/nonexistent-dir/x.log"));
}

}  // namespace
