// Live views of every packaging on the embedded platform through the real player: the provider type
// and vendor name each stream gets from what it carries, the header its player opens with, the
// vendor blocks taken out of what is fed, and pictures in frame order across key pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/tests/EmulatorSession.h"
#include "Vorta_SimPattern.h"

namespace {

using namespace std::chrono_literals;

// What one stream showed through its callbacks.
struct Seen {
    int32_t nProviderType = -1;  // first-frame callback
    int nFirstFrames = 0;
    std::vector<uint8_t> header;  // stream data kind 0
    std::set<std::string> headerVendors, dataVendors;
    size_t nDataFrames = 0;
    bool bVendorBlockFed = false;  // "IMKH" or "4HKH" in fed data
    std::vector<int32_t> pictures;
};

std::mutex g_mtx;
std::condition_variable g_cv;
std::map<int32_t, Seen> g_seen;  // by seq

bool HasVendorBlock(const uint8_t* p, uint32_t n)
{
    for (uint32_t i = 0; i + 4 <= n; ++i) {
        if (std::memcmp(p + i, "IMKH", 4) == 0 || std::memcmp(p + i, "4HKH", 4) == 0) return true;
    }
    return false;
}

void OnFirstFrame(int32_t, int32_t nSeq, const char*, uint32_t, int32_t, int32_t nProviderType, void*)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    g_seen[nSeq].nProviderType = nProviderType;
    ++g_seen[nSeq].nFirstFrames;
}

void OnStreamData(int32_t, int32_t nSeq, int32_t nKind, const uint8_t* pData, uint32_t nLen, const char* szVendor,
                  void*)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    Seen& s = g_seen[nSeq];
    if (nKind == 0) {
        s.header.assign(pData, pData + nLen);
        s.headerVendors.insert(szVendor);
        return;
    }
    ++s.nDataFrames;
    s.dataVendors.insert(szVendor);
    if (HasVendorBlock(pData, nLen)) s.bVendorBlockFed = true;
}

void OnDecode(int32_t, int32_t nSeq, const uint8_t* pBuf, int32_t nSize, const VORTA_FRAME_INFO* pInfo, void*)
{
    if (pInfo->nType != 3 || nSize < pInfo->nWidth * pInfo->nHeight) return;  // I420 pictures only
    const int32_t n = VSIM_PatternRead(pBuf, pInfo->nWidth, pInfo->nWidth, pInfo->nHeight);
    std::lock_guard<std::mutex> lock(g_mtx);
    g_seen[nSeq].pictures.push_back(n);
    g_cv.notify_all();
}

// The default platform with one more program stream camera, of a make that sends no header.
int32_t LoginWithPlainPsCamera()
{
    nlohmann::json cfg;
    if (!DefaultPlatformConfig(cfg)) return 0;
    cfg["cameras"].push_back({{"id", "cam-203"},
                              {"device", "dev-ipc-02"},
                              {"channel", 3},
                              {"profile", "cif-h264"},
                              {"packaging", "ps"},
                              {"make", "zentro"}});
    if (VSIM_LoadConfigText(cfg.dump().c_str()) != 0 || VORTA_Init() != 0) return 0;
    return LoginFirstUser(cfg);
}

TEST(LiveVendorIT, ProviderTypeAndVendorFollowWhatEachPackagingCarries)
{
    const int32_t h = LoginWithPlainPsCamera();
    ASSERT_GT(h, 0);
    ASSERT_EQ(VORTA_SetMediaDataFirstFrameCallback(OnFirstFrame, nullptr), 0);
    struct Case {
        const char* camera;
        const char* what;
        int32_t nProviderType;
        const char* szVendor;
        uint8_t nHeaderVideo;  // hikvision: byte 10 of the stream's own header (1 H.264, 5 H.265)
    } cases[] = {
        {"cam-101", "VOVU", 1, "zentro", 0},
        {"cam-201", "PS of hikvision make, H.264 + u-law", 2, "hikvision", 1},
        {"cam-202", "PS of hikvision make, H.265", 2, "hikvision", 5},
        {"cam-203", "PS without header", 1, "zentro", 0},
        {"cam-301", "TS", 1, "zentro", 0},
        {"cam-1801", "type-18 H.264 fragments", 1, "zentro", 0},
    };
    std::map<int32_t, const Case*> bySeq;
    for (const Case& c : cases) {
        VORTA_REALPLAY_REQUEST req{};
        std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", c.camera);
        req.nStreamType = 1;
        req.nMediaType = 1;
        req.nTransport = 1;
        int32_t seq = 0;
        ASSERT_EQ(VORTA_StartRealplayWithCallback(h, &seq, &req, nullptr, OnStreamData, nullptr, 5000), 0) << c.what;
        ASSERT_EQ(VORTA_SetDecCallback(h, seq, OnDecode, nullptr), 0);
        bySeq[seq] = &c;
    }
    // 30 pictures: past the key picture at 25, before which hikvision cameras repeat their header.
    constexpr size_t kPictures = 30;
    {
        std::unique_lock<std::mutex> lock(g_mtx);
        g_cv.wait_for(lock, 30s, [&] {
            for (auto& [seq, c] : bySeq) {
                if (g_seen[seq].pictures.size() < kPictures) return false;
            }
            return true;
        });
    }
    for (auto& [seq, c] : bySeq) EXPECT_EQ(VORTA_StopRealplayBySeq(h, seq, 5000), 0) << c->what;

    std::lock_guard<std::mutex> lock(g_mtx);
    for (auto& [seq, c] : bySeq) {
        const Seen& s = g_seen[seq];
        SCOPED_TRACE(c->what);
        EXPECT_EQ(s.nFirstFrames, 1);
        EXPECT_EQ(s.nProviderType, c->nProviderType);
        EXPECT_EQ(s.headerVendors, std::set<std::string>{c->szVendor});
        EXPECT_EQ(s.dataVendors, std::set<std::string>{c->szVendor});
        EXPECT_GE(s.nDataFrames, kPictures);
        EXPECT_FALSE(s.bVendorBlockFed);
        if (c->nProviderType == 2) {
            // The stream's own header, not the template: its codec bytes say what this camera sends
            // (the template names H.264 with byte 12 = 0x21).
            ASSERT_EQ(s.header.size(), 40u);
            EXPECT_EQ(0, std::memcmp(s.header.data(), "IMKH", 4));
            EXPECT_EQ(s.header[10], c->nHeaderVideo);
            if (std::strcmp(c->camera, "cam-201") == 0) {
                EXPECT_EQ(s.header[12], 0x11);  // u-law
            }
        }
        ASSERT_GE(s.pictures.size(), kPictures);
        for (size_t i = 1; i < s.pictures.size(); ++i) {
            const int32_t a = s.pictures[i - 1], b = s.pictures[i];
            EXPECT_TRUE(a >= 0 && (b == a + 1 || (b == 0 && a > 0))) << "picture " << i << ": " << a << " then " << b;
        }
    }
    VORTA_UnitExt();
    VORTA_InitExt();
    VORTA_Logout(h);
    VORTA_Cleanup();
}

}  // namespace
