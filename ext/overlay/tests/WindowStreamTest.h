// Overlay tests draw through a stream of the scripted player into a test window of its own: the
// window, the stream's port and a device context of the window, given back when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "tests/support/ExtTestSupport.h"
#include "TestWindow.h"

class WindowStreamTest : public ScriptedExtTest {
protected:
    // Stream (1, seq) drawing into a new window of width x height; its first frame creates the player.
    void OpenWindowStream(int width, int height, int32_t seq)
    {
        m_wnd = std::make_unique<vwin_test::TestWindow>(width, height);
        ASSERT_EQ(AddStream(1, seq, m_wnd->hwnd()), 0);
        m_port = static_cast<int32_t>(FeedFrame(1, seq));
        m_dc = GetDC(m_wnd->hwnd());
    }
    void TearDown() override
    {
        if (m_wnd) ReleaseDC(m_wnd->hwnd(), m_dc);
        ScriptedExtTest::TearDown();
    }
    // Erases the window and lets the player's draw callback run once.
    void DrawOnce()
    {
        InvalidateRect(m_wnd->hwnd(), nullptr, TRUE);
        EXPECT_TRUE(CLumoScript::FireDraw(m_port, m_dc));
    }

    std::unique_ptr<vwin_test::TestWindow> m_wnd;
    int32_t m_port = 0;
    HDC m_dc = nullptr;
};
