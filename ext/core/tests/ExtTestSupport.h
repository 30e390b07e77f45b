// Shared helpers of the extension's white-box tests: log capture, the scripted player, the
// manual clock and access to the one extension object.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nxo/nxo_log.h>

#include "ExtClockTest.h"
#include "LumoPlayerScript.h"
#include "MediaDataPath.h"
#include "PDLLVortaExt.h"
#include "Vorta_Ext.h"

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

// Every test starts with the scripted player besides the manual clock and a fresh extension.
class ScriptedExtTest : public ExtClockTest {
protected:
    void SetUp() override
    {
        CLumoScript::Install();
        ExtClockTest::SetUp();
    }
    void TearDown() override
    {
        ExtClockTest::TearDown();
        CLumoScript::Uninstall();
    }
    // A copy of the stream's record (false when there is none).
    static bool Record(int32_t h, int32_t seq, PlayInfo& out)
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{h, seq});
        if (it == VortaDllExt.m_mapSeqToPlayer.end()) return false;
        out = it->second;
        out.pFragBuf = nullptr;  // the copy owns nothing
        return true;
    }
    static int AddStream(int32_t h, int32_t seq, HWND hWnd = nullptr, uint8_t bDec = 0)
    {
        return VortaDllExt.AddPlayInfo(h, seq, hWnd, bDec, 0, 0, 0, 0, 1, "cam-1");
    }
    // One video frame of the own format handed to the media path, as the parser would give it; the
    // stream's first frame creates its player. Returns the stream's port.
    static uint32_t FeedFrame(int32_t h, int32_t seq)
    {
        static const uint8_t data[32] = {0};
        ZSP_FRAME frame{};
        frame.nFrameType = ZSP_FRAME_VIDEO;
        frame.pFrameData = data;
        frame.nFrameLen = sizeof data;
        frame.pStreamData = data;
        frame.nStreamLen = sizeof data;
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        PlayInfo& info = VortaDllExt.m_mapSeqToPlayer.at(SeqKey{h, seq});
        PlayFrameEx(h, seq, 1, data, sizeof data, &info, &frame, &VortaDllExt);
        return info.nPort;
    }
};
