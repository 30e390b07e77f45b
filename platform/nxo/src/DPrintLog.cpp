#include <nxo/DPrintLog.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

namespace nxo {

namespace {

// Until a level is set (VORTA_LOG_LEVEL, SetLevel), stderr and the log file get warnings and
// errors only, so that an application's own output is not buried in the library's progress lines;
// an installed application callback gets the progress lines as well, since it asked for the log.
constexpr int kQuietLevel = kLogWarning;
constexpr int kCallbackLevel = kLogProgress;
constexpr int kLevelUnset = 0;

int ClampLevel(int level)
{
    return std::clamp(level, static_cast<int>(kLogTrace), static_cast<int>(kLogOff));
}

const char* LevelName(int level)
{
    // The order must follow the level constants from kLogTrace to kLogError, because the level
    // minus kLogTrace is the index.
    static const char* const names[] = {"TRACE", "DEBUG", "INFO", "PROG", "WARN", "ERROR"};
    return level >= kLogTrace && level <= kLogError ? names[level - kLogTrace] : "LEVEL?";
}

long ThreadId()
{
    // The system call is made once per thread; later lines reuse the stored id.
    thread_local const long tid = static_cast<long>(syscall(SYS_gettid));
    return tid;
}

// Depth of application log callbacks running on this thread: their own log calls bypass the
// callback (no recursion into it, no wait on ourselves when they replace it).
thread_local int tlsInCallback = 0;

}  // namespace

struct DPrintLog::Impl {
    std::atomic<int> level{kLevelUnset};
    std::atomic<bool> hasCallback{false};

    std::mutex outMu;
    FILE* file = nullptr;  // null: stderr

    std::mutex cbMu;
    std::condition_variable cbDone;
    nxo_log_cb cb = nullptr;
    void* user = nullptr;
    uint64_t cbGeneration = 0;
    // An entry is erased when its count drops to zero, so the first key is the oldest generation
    // still running.
    std::map<uint64_t, int> inFlight;  // callback generation -> calls running

    // True when the application callback took the line.
    bool DeliverToCallback(int lvl, const char* text)
    {
        if (tlsInCallback) return false;
        nxo_log_cb f;
        void* u;
        uint64_t gen;
        {
            std::lock_guard<std::mutex> lk(cbMu);
            if (!cb) return false;
            f = cb;
            u = user;
            gen = cbGeneration;
            // Counted under the same lock that read cb: a concurrent SetCallback either sees this
            // call and waits for it, or has already installed the callback read here.
            ++inFlight[gen];
        }
        ++tlsInCallback;
        // Runs without cbMu, since the callback may call SetCallback, which locks it.
        f(lvl, text, u);
        --tlsInCallback;
        {
            std::lock_guard<std::mutex> lk(cbMu);
            if (--inFlight[gen] == 0) inFlight.erase(gen);
        }
        cbDone.notify_all();
        return true;
    }

    void Write(const char* line, size_t len)
    {
        // Held for the whole write, so lines from several threads do not mix and SetFile cannot
        // close the file in the middle of one.
        std::lock_guard<std::mutex> lk(outMu);
        FILE* out = file ? file : stderr;
        fwrite(line, 1, len, out);
        fflush(out);
    }
};

DPrintLog& DPrintLog::Instance()
{
    // Never destroyed: static objects of other libraries log while the process exits.
    static DPrintLog* instance = new DPrintLog;
    return *instance;
}

DPrintLog::DPrintLog() : m_impl(new Impl)
{
    if (const char* lvl = std::getenv("VORTA_LOG_LEVEL")) {
        char* end = nullptr;
        long v = std::strtol(lvl, &end, 10);
        // The whole value must be a decimal number in range: "3x" or an empty value leaves the
        // default, and unlike in SetLevel a number out of range is ignored, not clamped.
        if (end != lvl && *end == '\0' && v >= kLogTrace && v <= kLogOff) m_impl->level = static_cast<int>(v);
    }
    if (const char* path = std::getenv("VORTA_LOG_FILE"); path && *path && !SetFile(path))
        std::fprintf(stderr, "cannot open log file %s, logging to stderr\n", path);
}

DPrintLog::~DPrintLog()
{
    delete m_impl;
}

void DPrintLog::SetLevel(int level)
{
    m_impl->level = ClampLevel(level);
}
int DPrintLog::GetLevel() const
{
    const int level = m_impl->level.load(std::memory_order_relaxed);
    if (level != kLevelUnset) return level;
    return m_impl->hasCallback.load(std::memory_order_relaxed) ? kCallbackLevel : kQuietLevel;
}

// A null or empty path switches back to stderr. The new file is opened before anything changes, so
// a failure keeps the current output.
bool DPrintLog::SetFile(const char* path)
{
    FILE* f = nullptr;
    if (path && *path) {
        f = std::fopen(path, "ae");
        if (!f) return false;
    }
    FILE* old;
    {
        std::lock_guard<std::mutex> lk(m_impl->outMu);
        old = m_impl->file;
        m_impl->file = f;
    }
    // Write uses the pointer only under outMu, so after the swap no writer can still hold the old
    // file.
    if (old) std::fclose(old);
    return true;
}

void DPrintLog::SetCallback(nxo_log_cb cb, void* user)
{
    std::unique_lock<std::mutex> lk(m_impl->cbMu);
    m_impl->cb = cb;
    m_impl->user = user;
    m_impl->hasCallback = cb != nullptr;
    const uint64_t gen = ++m_impl->cbGeneration;
    if (tlsInCallback) return;  // the running callback is ours; waiting for it would never end
    m_impl->cbDone.wait(lk, [&] { return m_impl->inFlight.empty() || m_impl->inFlight.begin()->first >= gen; });
}

// Returns the length with the newline but without the terminator, or 0 if the buffer cannot hold
// both.
size_t DPrintLog::FormatLine(char* buf, size_t cap, const char* file, int line, const char* func, const char* module,
                             int level, const char* fmt, va_list args)
{
    if (!buf || cap == 0) return 0;
    if (cap < 2) {
        buf[0] = '\0';
        return 0;
    }
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);

    const size_t limit = cap - 1;  // room for the terminator
    // snprintf returns the length it wanted, not what it wrote. With cap 40 a longer prefix gives
    // len 39; the newline then replaces the last character at index 38, the terminator goes to 39
    // and the result is 39.
    auto used = [limit](int n, size_t at) { return n < 0 ? at : std::min(limit, at + static_cast<size_t>(n)); };
    size_t len = used(std::snprintf(buf, cap, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%ld] %s %s:%d %s ",
                                    tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms,
                                    ThreadId(), LevelName(level), file ? file : "", line, func ? func : ""),
                      0);
    if (module && *module && len < limit) len = used(std::snprintf(buf + len, cap - len, "<%s> ", module), len);
    const size_t msgStart = len;
    if (fmt && len < limit) len = used(std::vsnprintf(buf + len, cap - len, fmt, args), len);
    // One call, one line: line breaks inside the message would split it.
    for (size_t i = msgStart; i < len; ++i)
        if (buf[i] == '\n' || buf[i] == '\r') buf[i] = ' ';
    if (len == limit) --len;  // a cut line still ends with its newline
    buf[len++] = '\n';
    buf[len] = '\0';
    return len;
}

void DPrintLog::LogV(const char* file, int line, const char* func, const char* module, int level, const char* fmt,
                     va_list args)
{
    if (!IsEnabled(level)) return;
    // Room for kLogLineMax characters, newline included, plus the terminator.
    char buf[kLogLineMax + 1];
    size_t len = FormatLine(buf, sizeof buf, file, line, func, module, level, fmt, args);
    buf[len - 1] = '\0';  // the callback gets the text without its newline
    if (m_impl->DeliverToCallback(level, buf)) return;
    buf[len - 1] = '\n';
    m_impl->Write(buf, len);
}

void DPrintLog::Log(const char* file, int line, const char* func, const char* module, int level, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    LogV(file, line, func, module, level, fmt, args);
    va_end(args);
}

}  // namespace nxo
