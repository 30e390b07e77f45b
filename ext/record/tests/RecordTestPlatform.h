// The platform the record tests download from: the emulator's default users with cameras whose
// record files have fixed times, and the extension's timers on a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "core/tests/ExtClockTest.h"
#include "core/PDLLVortaExt.h"
#include "PlatformSession.h"
#include "RecordFiles.h"
#include "StreamCapture.h"
#include "TempDir.h"
#include "Vorta_Core.h"
#include "Vorta_Ext.h"
#include "Vorta_Sim.h"

// Begin of every camera's first record file (seconds since 1970).
constexpr uint64_t kRecBegin = 1700000000;

// Cameras: "rec-vovu" (H.264 + A-law, 30 s record whose pictures carry their frame number within
// the file; a 4 s record at kRecBegin + 100), "rec-h265" (4 s), "rec@cascade" (4 s), "rec-ps"
// (hikvision program stream with A-law sound, 4 s), "rec-ps-plain" (the same program stream without the
// vendor header, 4 s), "rec-ts" (transport stream with A-law sound, 4 s), "rec-1801" (a device of type 18
// sending H.264 fragment packets, 4 s).
inline int32_t LoginRecordPlatform()
{
    nlohmann::json cfg;
    if (!DefaultPlatformConfig(cfg)) return 0;
    cfg["profiles"] = nlohmann::json::parse(R"({
      "rec30": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 600000, "gop": 25,
                "seconds": 30, "audio": "alaw"},
      "rec2": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 400000, "gop": 25, "seconds": 2},
      "rec2a": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 400000, "gop": 25, "seconds": 2,
                "audio": "alaw"},
      "rec265": {"codec": "h265", "width": 352, "height": 288, "fps": 25, "bitrate": 300000, "gop": 25, "seconds": 2}
    })");
    cfg["devices"] = nlohmann::json::parse(R"([{"id": "rec-nvr", "name": "NVR", "type": 1, "address": "10.0.0.9"},
                                                {"id": "rec-frag", "name": "Fragments", "type": 18}])");
    nlohmann::json plainPs = RecordCamera("rec-ps-plain", "rec-nvr", 6, "rec2a", "ps", {{1, kRecBegin, 4}});
    plainPs["make"] = "zentro";
    cfg["cameras"] = nlohmann::json::array(
        {RecordCamera("rec-vovu", "rec-nvr", 1, "rec30", "vovu", {{1, kRecBegin, 30}, {2, kRecBegin + 100, 4}}),
         RecordCamera("rec-h265", "rec-nvr", 2, "rec265", "vovu", {{1, kRecBegin, 4}}),
         RecordCamera("rec@cascade", "rec-nvr", 3, "rec2", "vovu", {{1, kRecBegin, 4}}),
         RecordCamera("rec-ps", "rec-nvr", 4, "rec2a", "ps", {{1, kRecBegin, 4}}),
         RecordCamera("rec-ts", "rec-nvr", 5, "rec2a", "ts", {{1, kRecBegin, 4}}),
         RecordCamera("rec-1801", "rec-frag", 1, "rec2", "", {{1, kRecBegin, 4}}), plainPs});
    cfg.erase("switchPlans");
    return LoginPlatform(cfg);
}

// The record file entry the core SDK reports for a camera's record (all zero when there is none).
inline VORTA_RECORD_FILE_ENTRY RecordEntry(int32_t h, const char* szCameraId, int32_t nIndex)
{
    static_assert(sizeof(VORTA_RECORD_FILE_ENTRY) == sizeof(VORTA_RECORD_FILE));
    VORTA_RECORD_FILE file{};
    VORTA_RECORD_FILE_ENTRY out{};
    if (FindRecordFile(h, szCameraId, nIndex, file)) std::memcpy(&out, &file, sizeof out);
    return out;
}

// The platform logged in and capturing stream data for every test of a suite; a folder of its own
// for every test.
class RecordPlatformTest : public ExtClockTest {
protected:
    static void SetUpTestSuite()
    {
        VSIM_CaptureStreamData(1);
        s_h = LoginRecordPlatform();
    }
    static void TearDownTestSuite()
    {
        VORTA_Logout(s_h);
        VORTA_Cleanup();
        VSIM_CaptureStreamData(0);
    }
    void SetUp() override
    {
        ASSERT_GT(s_h, 0);
        ASSERT_TRUE(m_dir.Ok());
        ExtClockTest::SetUp();
    }
    void TearDown() override
    {
        ExtClockTest::TearDown();
        VORTA_SetMediaDataDisconnectTimer(30000);
    }
    static bool DownloadExists(int32_t seq)
    {
        char buf[8];
        return VORTA_GetFileNameFormDownloadInfoBySeq(s_h, seq, buf, sizeof buf) == 0;
    }

    static int32_t s_h;
    TempDir m_dir{"vorta-record"};
};
inline int32_t RecordPlatformTest::s_h = 0;
