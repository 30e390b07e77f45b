// Shared helpers of the extension's white-box tests: log capture, the scripted player, the
// manual clock and access to the one extension object.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/tests/ExtClockTest.h"
#include "core/tests/LogCapture.h"
#include "LumoPlayerScript.h"
#include "live/PlayerSink.h"
#include "stream/MediaDataPath.h"
#include "core/PDLLVortaExt.h"
#include "Vorta_Ext.h"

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
    // A copy of what the stream's record says (false when there is none); its parts stay with it.
    static bool Record(int32_t h, int32_t seq, PlayState& out)
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{h, seq});
        if (it == VortaDllExt.m_mapSeqToPlayer.end()) return false;
        out = it->second;
        return true;
    }
    // The media data timer of the stream's record (kNoTimer for none, or no such stream).
    static uint32_t TimerOf(int32_t h, int32_t seq)
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{h, seq});
        return it != VortaDllExt.m_mapSeqToPlayer.end() ? it->second.timer.Id() : kNoTimer;
    }
    // The pool port a talk record holds besides its own (kNoPort for none, or no such stream).
    static uint32_t PoolPortOf(int32_t h, int32_t seq)
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{h, seq});
        return it != VortaDllExt.m_mapSeqToPlayer.end() ? it->second.poolPort.Port() : kNoPort;
    }
    // The stream parser handle of the stream's pipeline (0 for none, or no such stream).
    static int ParserOf(int32_t h, int32_t seq)
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{h, seq});
        if (it == VortaDllExt.m_mapSeqToPlayer.end()) return 0;
        const CPlayStream* pStream = FindPlayStream(it->second);
        return pStream != nullptr ? pStream->pipeline.Parser() : 0;
    }
    static int AddStream(int32_t h, int32_t seq, HWND hWnd = nullptr, uint8_t bDec = 0)
    {
        return VortaDllExt.AddPlayInfo(
            {.nPDLLHandle = h, .nSeq = seq, .hWnd = hWnd, .bDecCallback = bDec != 0, .szCameraId = "cam-1"});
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
