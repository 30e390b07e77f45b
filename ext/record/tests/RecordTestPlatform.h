// The platform the record tests download from: the emulator's default users with cameras whose
// record files have fixed times, a manual timer clock for the extension, and readers for files
// and for the bytes the emulator delivered.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <nxo/DClock.h>
#include <nxo/DJsonReader.h>

#include "PDLLVortaExt.h"
#include "Vorta_Core.h"
#include "Vorta_Ext.h"
#include "Vorta_Sim.h"

// Begin of every camera's first record file (seconds since 1970).
constexpr uint64_t kRecBegin = 1700000000;

// Cameras: "rec-vovu" (H.264 + A-law, 30 s record whose pictures carry their frame number within
// the file; a 4 s record at kRecBegin + 100), "rec-h265" (4 s), "rec@cascade" (4 s), "rec-ps"
// (hikvision program stream with A-law sound, 4 s), "rec-ts" (transport stream with A-law sound, 4 s), "rec-1801" (a
// device of type 18 sending H.264 fragment packets, 4 s).
inline int32_t LoginRecordPlatform()
{
    int32_t nNeeded = 0;
    VSIM_GetDefaultConfig(nullptr, 0, &nNeeded);
    std::string text(static_cast<size_t>(nNeeded), '\0');
    if (VSIM_GetDefaultConfig(text.data(), nNeeded, &nNeeded) != 0) return 0;
    nlohmann::json cfg;
    if (!nxo::DJsonReader::Parse(text.c_str(), cfg)) return 0;
    cfg["profiles"] = nlohmann::json::parse(R"({
      "rec30": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 600000, "gop": 25,
                "seconds": 30, "audio": "alaw"},
      "rec2": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 400000, "gop": 25, "seconds": 2},
      "rec2a": {"codec": "h264", "width": 352, "height": 288, "fps": 25, "bitrate": 400000, "gop": 25, "seconds": 2,
                "audio": "alaw"},
      "rec265": {"codec": "h265", "width": 352, "height": 288, "fps": 25, "bitrate": 300000, "gop": 25, "seconds": 2}
    })");
    const std::string b = std::to_string(kRecBegin), b2 = std::to_string(kRecBegin + 100);
    cfg["devices"] = nlohmann::json::parse(R"([{"id": "rec-nvr", "name": "NVR", "type": 1, "address": "10.0.0.9"},
                                                {"id": "rec-frag", "name": "Fragments", "type": 18}])");
    cfg["cameras"] = nlohmann::json::parse(R"([
      {"id": "rec-vovu", "device": "rec-nvr", "channel": 1, "profile": "rec30", "packaging": "vovu",
       "records": [{"index": 1, "begin": )" +
                                           b + R"(, "seconds": 30}, {"index": 2, "begin": )" + b2 +
                                           R"(, "seconds": 4}]},
      {"id": "rec-h265", "device": "rec-nvr", "channel": 2, "profile": "rec265", "packaging": "vovu",
       "records": [{"index": 1, "begin": )" +
                                           b + R"(, "seconds": 4}]},
      {"id": "rec@cascade", "device": "rec-nvr", "channel": 3, "profile": "rec2", "packaging": "vovu",
       "records": [{"index": 1, "begin": )" +
                                           b + R"(, "seconds": 4}]},
      {"id": "rec-ps", "device": "rec-nvr", "channel": 4, "profile": "rec2a", "packaging": "ps",
       "records": [{"index": 1, "begin": )" +
                                           b + R"(, "seconds": 4}]},
      {"id": "rec-ts", "device": "rec-nvr", "channel": 5, "profile": "rec2a", "packaging": "ts",
       "records": [{"index": 1, "begin": )" +
                                           b + R"(, "seconds": 4}]},
      {"id": "rec-1801", "device": "rec-frag", "channel": 1, "profile": "rec2",
       "records": [{"index": 1, "begin": )" +
                                           b + R"(, "seconds": 4}]}
    ])");
    cfg.erase("switchPlans");
    if (VSIM_LoadConfigText(cfg.dump().c_str()) != 0 || VORTA_Init() != 0) return 0;
    const auto& user = cfg["users"][0];
    int32_t h = 0;
    const int32_t r =
        VORTA_Login(cfg["platform"]["address"].get<std::string>().c_str(), cfg["platform"]["port"].get<int>(),
                    user["name"].get<std::string>().c_str(), user["password"].get<std::string>().c_str(), &h);
    return r == 0 ? h : 0;
}

// The record file entry the core SDK reports for a camera's record.
inline VORTA_RECORD_FILE_ENTRY RecordEntry(int32_t h, const char* szCameraId, int32_t nIndex)
{
    VORTA_RECORD_QUERY q{};
    std::snprintf(q.szCameraId, sizeof q.szCameraId, "%s", szCameraId);
    q.nStartTime = 1;
    q.nEndTime = kRecBegin + 100000;
    int32_t n = 0;
    VORTA_RECORD_FILE_ENTRY out{};
    if (VORTA_QueryRecord(h, &q, &n, 1000) != 0 || n < 1) return out;
    std::vector<VORTA_RECORD_FILE> files(static_cast<size_t>(n));
    VORTA_RECORD_RESULT r{};
    std::snprintf(r.szCameraId, sizeof r.szCameraId, "%s", szCameraId);
    r.nCapacity = n;
    r.pFiles = files.data();
    VORTA_GetRecordInfo(h, &r);
    for (const auto& f : files)
        if (f.nIndex == nIndex) std::memcpy(&out, &f, sizeof out);
    return out;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every byte the emulator delivered to the stream.
inline std::vector<uint8_t> DeliveredBytes(int32_t h, int32_t seq)
{
    uint64_t total = 0;
    VSIM_GetStreamData(h, seq, nullptr, 0, &total);
    std::vector<uint8_t> out(total);
    VSIM_GetStreamData(h, seq, out.data(), out.size(), &total);
    return out;
}

// Waits (real time) until the record stream has sent its end block and every callback returned.
inline bool WaitStreamEnded(int32_t h, int32_t seq)
{
    for (int i = 0; i < 2000; ++i) {
        VSIM_STREAM_STATS st{};
        if (VSIM_GetStreamStats(h, seq, &st) != 0) return false;
        if (st.nEndBlocks == 1) return VSIM_WaitStreamIdle(h, seq, 5000) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A folder of its own for each test program, removed with its files.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/vorta-record-XXXXXX";
        m_path = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The extension's timers on a manual clock, and the platform logged in, for every test of a suite.
class RecordPlatformTest : public ::testing::Test {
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
        m_clock = std::make_shared<nxo::DManualClock>(1000);
        nxo::SetClock(m_clock);
        VORTA_UnitExt();
        VORTA_InitExt();
    }
    void TearDown() override
    {
        VORTA_UnitExt();
        VORTA_InitExt();
        nxo::SetClock(nullptr);
        VORTA_SetMediaDataDisconnectTimer(30000);
    }
    // Moves the timer clock and waits until every timer due has fired.
    void Advance(uint64_t ms)
    {
        m_clock->Advance(ms);
        nxo::DTimerMgr* pMgr = nullptr;
        {
            nxo::DMutexGuard guard(VortaDllExt.m_mtxTimerMgr);
            pMgr = VortaDllExt.m_pTimerMgr;
        }
        if (pMgr != nullptr) {
            ASSERT_TRUE(pMgr->WaitIdleForTest());
        }
    }
    static bool DownloadExists(int32_t seq)
    {
        char buf[8];
        return VORTA_GetFileNameFormDownloadInfoBySeq(s_h, seq, buf, sizeof buf) == 0;
    }

    static int32_t s_h;
    std::shared_ptr<nxo::DManualClock> m_clock;
    TempDir m_dir;
};
inline int32_t RecordPlatformTest::s_h = 0;
