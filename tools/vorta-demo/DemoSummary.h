// What each part of the demo ran and measured, the progress bars it draws while it runs, and the
// final table with the files written.
#pragma once

#include <string>
#include <vector>

struct DemoResult {
    std::string strFamily;
    std::string strWhat;    // the calls that ran
    bool bOk = false;       // every check of the part passed
    std::string strFigure;  // what was measured (never what was asked for)
};

// Draws "  label [####    ]  42%" over the line; a new line once nPercent reaches 100.
void DemoProgressBar(const char* szLabel, int nPercent);
// printf into a std::string.
std::string DemoFormat(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));
void PrintSummary(const std::vector<DemoResult>& results, const std::vector<std::string>& files);
