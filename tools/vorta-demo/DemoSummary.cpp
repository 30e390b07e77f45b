/*
 * Holds the console output that the demo's parts share: a progress bar redrawn in place, a printf
 * that returns a string, and a closing table whose columns fit their longest entry.
 */
#include "DemoSummary.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

void DemoProgressBar(const char* szLabel, int nPercent)
{
    constexpr int kWidth = 40;
    const int clamped = std::clamp(nPercent, 0, 100);
    // Rounds down: 42 % of 40 cells gives 16 marks and 24 blanks.
    const int fill = clamped * kWidth / 100;
    std::printf("\r  %-10s [%s%s] %3d%%", szLabel, std::string(static_cast<size_t>(fill), '#').c_str(),
                std::string(static_cast<size_t>(kWidth - fill), ' ').c_str(), clamped);
    if (clamped >= 100) std::printf("\n");
    // An unfinished bar has no newline, so without the flush it could stay in the buffer.
    std::fflush(stdout);
}

std::string DemoFormat(const char* szFormat, ...)
{
    // Longer text is cut to 511 characters.
    char buf[512];
    va_list ap;
    va_start(ap, szFormat);
    std::vsnprintf(buf, sizeof buf, szFormat, ap);
    va_end(ap);
    return buf;
}

void PrintSummary(const std::vector<DemoResult>& results, const std::vector<std::string>& files)
{
    // The widths start at the lengths of the headings "family" and "what ran".
    size_t wFamily = 6, wWhat = 8;
    for (const DemoResult& r : results) {
        wFamily = std::max(wFamily, r.strFamily.size());
        wWhat = std::max(wWhat, r.strWhat.size());
    }
    const int f = static_cast<int>(wFamily), w = static_cast<int>(wWhat);
    std::printf("\nsummary\n  %-*s  %-*s  %-6s  %s\n", f, "family", w, "what ran", "result", "measured");
    for (const DemoResult& r : results) {
        std::printf("  %-*s  %-*s  %-6s  %s\n", f, r.strFamily.c_str(), w, r.strWhat.c_str(), r.bOk ? "ok" : "FAILED",
                    r.strFigure.c_str());
    }
    std::printf("\nfiles written:\n");
    for (const std::string& path : files) std::printf("  %s\n", path.c_str());
}
