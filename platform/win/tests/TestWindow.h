// A window for one test, with helpers to look at its pixels.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <vwin/Windows.h>

// RECT is a plain C struct: give tests comparisons and readable failures.
inline bool operator==(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const RECT& r)
{
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace vwin_test {

constexpr uint32_t kWhite = 0x00FFFFFF;

class TestWindow {
public:
    TestWindow(int width, int height);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND hwnd() const { return m_hwnd; }
    std::vector<uint32_t> Pixels() const;
    uint32_t At(int x, int y) const;
    // Smallest rectangle holding every pixel other than `background`; empty (all 0) when none.
    RECT ChangedBox(uint32_t background = kWhite) const;
    // Pixels whose every channel is within `tolerance` of rgb's.
    int CountOf(uint32_t rgb, int tolerance = 0) const;

private:
    HWND m_hwnd;
    int m_width;
    int m_height;
};

// UTF-8 to the system code page, through iconv as an independent converter.
std::string ToGbk(const std::string& utf8);

}  // namespace vwin_test
