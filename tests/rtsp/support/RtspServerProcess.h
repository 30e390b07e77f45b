// Starts vorta-rtsp-testserver for a test: a child process with its stdin and stdout on pipes. The
// server prints its site document and facts, answers "stats", and ends when the pipe to its stdin
// closes (at the latest at the destructor, or by itself after its lifetime).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

class RtspServerProcess {
public:
    // args: extra command line arguments (e.g. "--hd"). Ok() tells whether it came up.
    explicit RtspServerProcess(const std::vector<std::string>& args = {}, int nLifetimeSeconds = 300)
    {
        int toChild[2], fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0) return;
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            close(toChild[0]);
            close(toChild[1]);
            return;
        }
        std::vector<std::string> argv = {VORTA_RTSP_TESTSERVER, "--lifetime", std::to_string(nLifetimeSeconds)};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pArgv;
        for (std::string& s : argv) pArgv.push_back(s.data());
        pArgv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        const int rc = posix_spawn(&m_pid, pArgv[0], &actions, nullptr, pArgv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        m_nIn = toChild[1];
        m_nOut = fromChild[0];
        if (rc != 0) {
            m_pid = -1;
            return;
        }
        // Encoding the clips takes a moment, longer for 1080p on a busy machine.
        for (std::string line; ReadLine(line, 60000);) {
            if (line.rfind("site: ", 0) == 0)
                m_site = nlohmann::json::parse(line.substr(6), nullptr, false);
            else if (line.rfind("info: ", 0) == 0)
                m_info = nlohmann::json::parse(line.substr(6), nullptr, false);
            else if (line == "ready") {
                m_bOk = m_site.is_object() && m_info.is_object();
                break;
            }
        }
    }
    ~RtspServerProcess()
    {
        if (m_nIn >= 0) close(m_nIn);
        if (m_pid > 0) {
            // It leaves when its stdin closes; one that does not within 10 s is stopped.
            for (int i = 0; i < 1000; ++i) {
                if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                    m_pid = -1;
                    break;
                }
                usleep(10000);
            }
            if (m_pid > 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        if (m_nOut >= 0) close(m_nOut);
    }
    RtspServerProcess(const RtspServerProcess&) = delete;
    RtspServerProcess& operator=(const RtspServerProcess&) = delete;

    bool Ok() const { return m_bOk; }
    const nlohmann::json& Site() const { return m_site; }
    const nlohmann::json& Info() const { return m_info; }

    // The site document written to a file, for $VORTA_SIM_CONFIG or VSIM_LoadConfigFile.
    bool WriteSite(const std::string& path) const
    {
        std::ofstream out(path);
        out << m_site.dump() << "\n";
        return static_cast<bool>(out);
    }

    const nlohmann::json& Device(const std::string& id) const
    {
        for (const auto& d : m_site["site"]["devices"])
            if (d["id"] == id) return d;
        static const nlohmann::json none;
        return none;
    }

    // rtsp://user:password@127.0.0.1:port/path of a device (credentials omitted when it has none).
    std::string Url(const std::string& device, const std::string& path, bool bCredentials = true) const
    {
        const nlohmann::json& d = Device(device);
        std::string s = "rtsp://";
        if (bCredentials && d.contains("user"))
            s += d["user"].get<std::string>() + ":" + d["password"].get<std::string>() + "@";
        return s + "127.0.0.1:" + std::to_string(d["rtspPort"].get<int>()) + path;
    }

    // The server's counters (ServerStats), or null when it does not answer.
    nlohmann::json Stats()
    {
        if (m_nIn < 0 || write(m_nIn, "stats\n", 6) != 6) return nullptr;
        for (std::string line; ReadLine(line, 5000);)
            if (line.rfind("stats: ", 0) == 0) return nlohmann::json::parse(line.substr(7), nullptr, false);
        return nullptr;
    }

private:
    bool ReadLine(std::string& line, int nTimeoutMs)
    {
        line.clear();
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
        for (;;) {
            const size_t n = m_buffer.find('\n');
            if (n != std::string::npos) {
                line = m_buffer.substr(0, n);
                m_buffer.erase(0, n + 1);
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            pollfd fd = {m_nOut, POLLIN, 0};
            if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) return false;
            char buf[4096];
            const ssize_t got = read(m_nOut, buf, sizeof buf);
            if (got <= 0) return false;
            m_buffer.append(buf, static_cast<size_t>(got));
        }
    }

    pid_t m_pid = -1;
    int m_nIn = -1;
    int m_nOut = -1;
    bool m_bOk = false;
    std::string m_buffer;
    nlohmann::json m_site;
    nlohmann::json m_info;
};
