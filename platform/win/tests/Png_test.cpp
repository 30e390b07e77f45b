// Saved pictures open with an outside decoder at the right size and with the right colours.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TestWindow.h"

namespace {

using vwin_test::TestWindow;

bool HaveTool(const char* name)
{
    // The shell's "command -v" exits with 0 when it finds the name. The redirections keep its
    // answer out of the test log.
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Collects everything the command prints, zero bytes included, since each chunk is appended with
// its length. A failed start gives an empty string and the exit status is dropped, so callers
// judge a command by its output.
std::string Run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// "codec,width,height" of the file's picture as ffprobe reads it.
std::string Probe(const std::string& path)
{
    // With p=0 the section name is left out, so only the values are printed, for example
    // "png,37,21".
    std::string s = Run("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                        "-of csv=p=0 '" +
                        path + "'");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The decoded picture as R, G, B bytes.
std::string DecodeRgb(const std::string& path)
{
    // The final dash sends the picture to standard output. Rows are packed at three bytes a pixel,
    // so pixel (x, y) starts at byte (y * width + x) * 3.
    return Run("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt rgb24 -");
}

class Png : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveTool("ffprobe") || !HaveTool("ffmpeg")) GTEST_SKIP() << "ffprobe/ffmpeg not installed";
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vwin_png_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when dir is still empty and there is nothing
        // to remove.
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string dir;
};

// A window with a red, a green and a blue pixel in its first row.
void Paint(HWND h)
{
    // The three pixels lie in the first row, so no stride is needed, but the window must be at
    // least three pixels wide.
    uint32_t* px;
    ASSERT_TRUE(VWIN_LockSurface(h, &px, nullptr, nullptr, nullptr));
    px[0] = 0x00FF0000;
    px[1] = 0x0000FF00;
    px[2] = 0x000000FF;
    VWIN_UnlockSurface(h);
}

TEST_F(Png, SavedWindowHasItsSizeAndColours)
{
    TestWindow w(37, 21);
    Paint(w.hwnd());
    const std::string path = dir + "/w.png";
    ASSERT_EQ(VWIN_SavePng(w.hwnd(), path.c_str()), VWIN_OK);
    EXPECT_EQ(Probe(path), "png,37,21");
    const std::string rgb = DecodeRgb(path);
    ASSERT_EQ(rgb.size(), 37u * 21u * 3u);
    // The explicit length is needed because the expected bytes contain zeros, at which a plain
    // literal would end. The fourth pixel is untouched white.
    EXPECT_EQ(rgb.substr(0, 12), std::string("\xFF\0\0\0\xFF\0\0\0\xFF\xFF\xFF\xFF", 12));
}

TEST_F(Png, RegionIsClippedToTheWindow)
{
    TestWindow w(40, 30);
    Paint(w.hwnd());
    const std::string path = dir + "/r.png";
    RECT r{1, 0, 100, 5};
    ASSERT_EQ(VWIN_SavePngRegion(w.hwnd(), &r, path.c_str()), VWIN_OK);
    // Columns 1 to 99 are cut to 1 to 39, so the picture is 39 wide. It starts at column 1, which
    // makes green its first pixel and blue its second.
    EXPECT_EQ(Probe(path), "png,39,5");
    EXPECT_EQ(DecodeRgb(path).substr(0, 6), std::string("\0\xFF\0\0\0\xFF", 6));
    RECT outside{50, 50, 60, 60};
    // A region without any overlap is refused; no empty picture is written.
    EXPECT_EQ(VWIN_SavePngRegion(w.hwnd(), &outside, path.c_str()), VWIN_E_ARG);
}

TEST_F(Png, WallTilesWindowsInRows)
{
    std::vector<std::unique_ptr<TestWindow>> wins;
    std::vector<HWND> handles;
    for (int i = 0; i < 16; ++i) {
        wins.push_back(std::make_unique<TestWindow>(i == 5 ? 16 : 32, 24));
        handles.push_back(wins.back()->hwnd());
    }
    Paint(handles[5]);  // the small one, second row, second column
    const std::string path = dir + "/wall.png";
    ASSERT_EQ(VWIN_SaveWallPng(handles.data(), 16, 4, path.c_str()), VWIN_OK);
    // Cells take the size of the larger windows: 4 columns of 32 and 4 rows of 24 give 128 x 96.
    EXPECT_EQ(Probe(path), "png,128,96");
    const std::string rgb = DecodeRgb(path);
    ASSERT_EQ(rgb.size(), 128u * 96u * 3u);
    // Window 5 sits in row 1, column 1, so its corner is at (32, 24): pixel 24 * 128 + 32 = 3104,
    // byte 9312.
    const size_t cell5 = (24u * 128u + 32u) * 3u;
    EXPECT_EQ(rgb.substr(cell5, 3), std::string("\xFF\0\0", 3));
    EXPECT_EQ(rgb.substr(cell5 + 3 * 3, 3), "\xFF\xFF\xFF");             // the window's white
    // Sixteen pixels on is just past the narrow window but still inside its 32-pixel cell.
    EXPECT_EQ(rgb.substr(cell5 + 16 * 3, 3), std::string("\0\0\0", 3));  // beside it: black

    // Three windows in two columns: the empty cell of the last row stays black.
    ASSERT_EQ(VWIN_SaveWallPng(handles.data(), 3, 2, path.c_str()), VWIN_OK);
    // Three windows in two columns need two rows, so the picture is 2 * 32 by 2 * 24.
    EXPECT_EQ(Probe(path), "png,64,48");

    // One bad handle fails the whole wall, even beside a good one.
    HWND withBad[2] = {handles[0], nullptr};
    EXPECT_EQ(VWIN_SaveWallPng(withBad, 2, 2, path.c_str()), VWIN_E_ARG);
    EXPECT_EQ(VWIN_SaveWallPng(handles.data(), 0, 4, path.c_str()), VWIN_E_ARG);
    EXPECT_EQ(VWIN_SaveWallPng(handles.data(), 16, 0, path.c_str()), VWIN_E_ARG);
    EXPECT_EQ(VWIN_SaveWallPng(nullptr, 16, 4, path.c_str()), VWIN_E_ARG);
}

TEST_F(Png, BadPathsFail)
{
    TestWindow w(8, 8);
    EXPECT_EQ(VWIN_SavePng(w.hwnd(), nullptr), VWIN_E_ARG);
    EXPECT_EQ(VWIN_SavePng(w.hwnd(), ""), VWIN_E_ARG);
    // Missing directories are not created, and the failure is reported as I/O, unlike the null and
    // empty paths above.
    EXPECT_EQ(VWIN_SavePng(w.hwnd(), (dir + "/no/such/dir/x.png").c_str()), VWIN_E_IO);
}

}  // namespace
