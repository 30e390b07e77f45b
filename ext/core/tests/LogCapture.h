// Log capture for the extension's tests: every line the base library's log writes while it exists.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nxo/nxo_log.h>

// Collects every log line written while it exists.
class LogCapture {
public:
    LogCapture() { nxo_log_set_callback(&LogCapture::OnLine, this); }
    ~LogCapture() { nxo_log_set_callback(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines containing every one of the given pieces.
    size_t Count(const std::string& a, const std::string& b = "") const
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        size_t n = 0;
        for (const auto& line : m_lines) {
            if (line.find(a) != std::string::npos && (b.empty() || line.find(b) != std::string::npos)) ++n;
        }
        return n;
    }
    bool Has(const std::string& a, const std::string& b = "") const { return Count(a, b) > 0; }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_lines.clear();
    }

private:
    static void OnLine(int, const char* text, void* user)
    {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> lock(self->m_mtx);
        self->m_lines.emplace_back(text);
    }
    mutable std::mutex m_mtx;
    std::vector<std::string> m_lines;
};
