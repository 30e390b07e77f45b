// Cost of the overlay steps of the draw callback for one 1080p picture: the OSD text, the IVS
// figures (alarm rules, stream rules, tracked objects with trails), and both, measured around the
// player's draw callback with the scripted player drawing into a real 1920 x 1080 window surface.
// Anchor in the same run: copying one 1080p picture into that surface, as the renderer does for
// every picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "LumoPlayerScript.h"
#include "core/PDLLVortaExt.h"
#include "live/PlayerSink.h"
#include "stream/MediaDataPath.h"
#include "VortaIvs.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// With 2000 samples, Percentiles reads p50 at sorted index 1000 and p95 at index 1900, which
// leaves 100 samples in the tail from p95 up.
constexpr int kPictures = 2000;

// Plain handles without a destructor: a copy refers to the same window and DC, so FreeScene must
// run exactly once per scene.
struct Scene {
    HWND hWnd = nullptr;
    HDC hDc = nullptr;
    int32_t nPort = 0;
};

// One stream with its player on a 1080p window; bOsd / bIvs: what is put on it.
Scene MakeScene(int32_t nSeq, bool bOsd, bool bIvs)
{
    Scene s;
    s.hWnd = VWIN_CreateWindow(kWidth, kHeight);
    s.hDc = GetDC(s.hWnd);
    VortaDllExt.AddPlayInfo({.nPDLLHandle = 1, .nSeq = nSeq, .hWnd = s.hWnd, .szCameraId = "cam-101"});
    // Static storage, so the two pointers put into the frame stay valid after MakeScene returns.
    static const uint8_t data[32] = {0};
    ZSP_FRAME frame{};
    frame.nFrameType = ZSP_FRAME_VIDEO;
    frame.pFrameData = data;
    frame.nFrameLen = sizeof data;
    frame.pStreamData = data;
    frame.nStreamLen = sizeof data;
    {
        // The lock covers the whole use of info, a reference into the shared map. The port is read
        // after PlayFrameEx has run, and the block ends before the calls below, which name the
        // stream by handle and seq.
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        PlayInfo& info = VortaDllExt.m_mapSeqToPlayer.at(SeqKey{1, nSeq});
        PlayFrameEx(1, nSeq, 1, data, sizeof data, &info, &frame, &VortaDllExt);
        s.nPort = static_cast<int32_t>(info.nPort);
    }
    if (bOsd) VORTA_SetOsdTxtEx(1, nSeq, "cam-101  05:06:07", kHeight, kWidth, "", 5, 0, 2, 2, RGB(255, 255, 0));
    if (bIvs) {
        // Four alarm rules of eight points, a stream rule, 20 objects with 25-point trails.
        for (int r = 0; r < 4; ++r) {
            // Zero-filled block with the name at byte 4 and the region at byte 184. "Fence 0" with
            // its terminator takes bytes 4 to 11.
            std::vector<uint8_t> alarm(1200, 0);
            const std::string name = "Fence " + std::to_string(r);
            std::memcpy(&alarm[4], name.c_str(), name.size() + 1);
            VIVS_REGION reg{};
            reg.nPointCount = 8;
            // i % 4 picks the column and i / 4 the row. For r = 1, i = 5 the point is x = 1000 +
            // 1500 + 300 = 2800, y = 1000 + 3000 + 500 = 4500.
            for (int i = 0; i < 8; ++i)
                reg.points[i] = {1000 + r * 1500 + (i % 4) * 300, 1000 + (i / 4) * 3000 + i * 100};
            std::memcpy(&alarm[184], &reg, sizeof reg);
            VORTA_SetIVSAlarmInfo(1, nSeq, 302, alarm.data(), static_cast<int32_t>(alarm.size()));
        }
        VORTA_SetIvsShowFlag(1, nSeq, 3, 1);
        const auto port = static_cast<uint32_t>(s.nPort);
        // A 4-byte count followed by that many VIVS_RULE records. The count must match the records
        // copied in behind it.
        std::vector<uint8_t> rules(4 + sizeof(VIVS_RULE), 0);
        const uint32_t one = 1;
        std::memcpy(rules.data(), &one, 4);
        VIVS_RULE rule{};
        std::strcpy(rule.szName, "Line");
        rule.region.nPointCount = 2;
        rule.region.points[0] = {0, 6000};
        rule.region.points[1] = {8191, 6000};
        std::memcpy(&rules[4], &rule, sizeof rule);
        VIVS_InputRules(port, 0, rules.data(), static_cast<uint32_t>(rules.size()), 1000);
        VIVS_Refresh(port);
        // The ids 0 to 19 repeat in each pass, so the 25 passes extend the same 20 objects rather
        // than adding new ones.
        for (uint32_t t = 0; t < 25; ++t) {
            std::vector<uint8_t> objs(4 + 20 * sizeof(VIVS_OBJECT));
            const uint32_t n = 20;
            std::memcpy(objs.data(), &n, 4);
            for (uint32_t i = 0; i < n; ++i) {
                // The largest x is 300 + 19 * 380 + 24 * 10 = 7760. With the box width of 300 the
                // right edge is 8060, still inside the 0 to 8191 span of the rule line.
                const int32_t x = static_cast<int32_t>(300 + i * 380 + t * 10), y = static_cast<int32_t>(2000 + t * 40);
                const VIVS_OBJECT o{i, x, y, x + 300, y + 900, 1};
                std::memcpy(&objs[4 + i * sizeof o], &o, sizeof o);
            }
            // The last pass is stamped 1000 + 24 * 40 = 1960, the same value as frameTime in
            // BM_DrawCallback1080p. Change the two together.
            VIVS_InputObjects(port, objs.data(), static_cast<uint32_t>(objs.size()), 1000 + t * 40);
        }
    }
    return s;
}

// The extension is restarted while the window its player was given still exists. The restart
// leaves it initialised for the next variant, which uses the same seq again.
void FreeScene(Scene& s)
{
    ReleaseDC(s.hWnd, s.hDc);
    VORTA_UnitExt();
    VORTA_InitExt();
    VWIN_DestroyWindow(s.hWnd);
}

// Sorts the caller's samples in place and needs at least one, since it indexes the vector and
// reads its back.
void Percentiles(benchmark::State& state, std::vector<double>& us)
{
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p95_us"] = us[us.size() * 95 / 100];
    state.counters["max_us"] = us.back();
}

void BM_DrawCallback1080p(benchmark::State& state, bool bOsd, bool bIvs)
{
    // The script and its frame time are in place before MakeScene starts the player.
    CLumoScript::Install();
    std::vector<uint8_t> t(4);
    const uint32_t frameTime = 1960;  // every object reported within the hold time
    std::memcpy(t.data(), &frameTime, 4);
    CLumoScript::SetQueryResult(LUMO_QUERY_FRAME_TIME, t);
    Scene s = MakeScene(10, bOsd, bIvs);
    std::vector<double> us;
    for (auto _ : state) {
        us.clear();
        for (int i = 0; i < kPictures; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            CLumoScript::FireDraw(s.nPort, s.hDc);
            // The elapsed time is computed before push_back runs, so growth of the vector is not
            // part of a sample.
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    Percentiles(state, us);
    FreeScene(s);
    // Uninstalled last, so the script is still there while FreeScene shuts the extension down.
    CLumoScript::Uninstall();
}

void BM_PictureCopy1080p(benchmark::State& state)
{
    HWND hWnd = VWIN_CreateWindow(kWidth, kHeight);
    std::vector<uint32_t> picture(static_cast<size_t>(kWidth) * kHeight, 0x00336699);
    std::vector<double> us;
    for (auto _ : state) {
        us.clear();
        for (int i = 0; i < kPictures; ++i) {
            // Locking and unlocking the surface count as part of the copy.
            const auto t0 = std::chrono::steady_clock::now();
            uint32_t* px = nullptr;
            int stride = 0;
            VWIN_LockSurface(hWnd, &px, nullptr, nullptr, &stride);
            // Copied row by row because stride is in bytes and may exceed the 1920 * 4 = 7680
            // bytes of a row.
            for (int y = 0; y < kHeight; ++y)
                std::memcpy(reinterpret_cast<uint8_t*>(px) + static_cast<size_t>(y) * stride, &picture[y * kWidth],
                            kWidth * 4);
            VWIN_UnlockSurface(hWnd);
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    Percentiles(state, us);
    VWIN_DestroyWindow(hWnd);
}

}  // namespace

// The repetition is the inner loop, so the reported time is for 2000 pictures and the counters are
// per picture. This variant is the baseline to subtract from the others.
BENCHMARK_CAPTURE(BM_DrawCallback1080p, nothing, false, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawCallback1080p, osd, true, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawCallback1080p, ivs, false, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawCallback1080p, osd_and_ivs, true, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PictureCopy1080p)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
