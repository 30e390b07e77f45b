// Collects the parser's debug lines (ZSP_SetLogCallback) while it lives.
#pragma once

#include "ZStreamParser.h"

#include <string>
#include <vector>

namespace Zentro::StreamParser::Test {

class LogCapture {
public:
    LogCapture() { ZSP_SetLogCallback(&LogCapture::Take, this); }
    // Clears the callback instead of putting back an earlier one, so two captures must not overlap
    // in lifetime.
    ~LogCapture() { ZSP_SetLogCallback(nullptr, nullptr); }
    // The callback holds this object's address, and a copy's destructor would end the capture for
    // the original.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& Lines() const { return m_lines; }
    // Whether a line holds the text.
    bool Has(const std::string& text) const
    {
        for (const auto& l : m_lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    void Clear() { m_lines.clear(); }

private:
    // Static to fit a plain function pointer; `user` is the `this` given at registration.
    static void Take(int level, const char* line, void* user)
    {
        if (level == ZSP_LOG_DEBUG) static_cast<LogCapture*>(user)->m_lines.emplace_back(line);
    }
    std::vector<std::string> m_lines;
};

}  // namespace Zentro::StreamParser::Test
