// Test support: temporary files, command output, and values collected from callbacks.

#include "TestClip.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace lumotest {

// Puts bytes into files under a directory named after the process id, runs shell commands, and
// passes values from callbacks to a waiting test. The file and command helpers return an empty
// string when the file or pipe cannot be opened. Add, WaitFor and Values share one vector under
// one mutex, so callbacks may add on other threads while a test waits.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::string dir = "/tmp/lumo_player_test_" + std::to_string(getpid());
    std::string mk = "mkdir -p " + dir;
    if (std::system(mk.c_str()) != 0) return "";
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

std::string Run(const std::string& cmd)
{
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

bool HaveFfprobe()
{
    return std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

void Collector::Add(int v)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_values.push_back(v);
    }
    m_cv.notify_all();
}

bool Collector::WaitFor(size_t n)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count is checked before sleeping too, so values added earlier are not missed.
    return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_values.size() >= n; });
}

std::vector<int> Collector::Values()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_values;
}

}  // namespace lumotest
