/*
 * Keeps a window alive for as long as its object exists and answers questions about its pixels; a
 * separate helper turns UTF-8 into GBK bytes. The single-pixel, box and count queries each copy
 * the whole surface through Pixels, so they show its state at the moment of the call. The size is
 * stored at construction and used for indexing, so the queries fit a window that keeps that size.
 */
#include "TestWindow.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdlib>

namespace vwin_test {

TestWindow::TestWindow(int width, int height)
    : m_hwnd(VWIN_CreateWindow(width, height)), m_width(width), m_height(height)
{
    EXPECT_NE(m_hwnd, nullptr);
}

TestWindow::~TestWindow()
{
    VWIN_DestroyWindow(m_hwnd);
}

std::vector<uint32_t> TestWindow::Pixels() const
{
    std::vector<uint32_t> px(static_cast<size_t>(m_width) * m_height);
    EXPECT_TRUE(VWIN_ReadPixels(m_hwnd, px.data(), px.size()));
    return px;
}

uint32_t TestWindow::At(int x, int y) const
{
    return Pixels()[static_cast<size_t>(y) * m_width + x];
}

RECT TestWindow::ChangedBox(uint32_t background) const
{
    const auto px = Pixels();
    // Starts inside out, so the first differing pixel sets all four sides.
    RECT box{m_width, m_height, 0, 0};
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            if (px[static_cast<size_t>(y) * m_width + x] == background) continue;
            box.left = std::min<LONG>(box.left, x);
            box.top = std::min<LONG>(box.top, y);
            box.right = std::max<LONG>(box.right, x + 1);
            box.bottom = std::max<LONG>(box.bottom, y + 1);
        }
    }
    // Any hit makes right at least 1, so 0 means nothing differed.
    if (box.right == 0) return RECT{0, 0, 0, 0};
    return box;
}

int TestWindow::CountOf(uint32_t rgb, int tolerance) const
{
    const auto px = Pixels();
    return static_cast<int>(std::count_if(px.begin(), px.end(), [&](uint32_t p) {
        // Compares blue, green and red; the top byte is ignored.
        for (int shift : {0, 8, 16}) {
            const int a = (p >> shift) & 0xFF, b = (rgb >> shift) & 0xFF;
            if (std::abs(a - b) > tolerance) return false;
        }
        return true;
    }));
}

std::string ToGbk(const std::string& utf8)
{
    iconv_t cd = iconv_open("GBK", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(utf8.size() * 2 + 4, '\0');
    char* src = const_cast<char*>(utf8.data());
    size_t srcLeft = utf8.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    EXPECT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), static_cast<size_t>(-1));
    iconv_close(cd);
    // iconv lowers dstLeft by what it wrote: 15 input bytes give a 34-byte buffer, and 10 bytes
    // written leave 24 to cut off.
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace vwin_test
