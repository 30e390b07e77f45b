/*
 * Builds a benchmark login and a set of stream blocks from the simulator's own JSON configuration.
 * LoginWithProfile edits that configuration, loads it and returns a handle, which
 * CaptureLiveBlocks then uses to open cam-101's live stream. The blocks arrive through OnBlock,
 * which finds the vector to fill through a global pointer guarded by g_mtx.
 */
#include "BenchStream.h"

#include <chrono>
#include <mutex>

#include <nlohmann/json.hpp>
#include <nxo/DJsonReader.h>

#include "Vorta_Core.h"
#include "Vorta_Sim.h"

namespace {
std::mutex g_mtx;
std::vector<Block>* g_pBlocks = nullptr;

int32_t OnBlock(int32_t, int32_t, int32_t, void*, int32_t, const uint8_t* pData, int32_t nLen, void*)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    // Copies the bytes into a new Block; data that comes while no capture is set, or with a length
    // of 0 or less, is dropped.
    if (g_pBlocks != nullptr && nLen > 0) g_pBlocks->emplace_back(pData, pData + nLen);
    return 0;
}
}  // namespace

int32_t LoginWithProfile(int nWidth, int nHeight, int nBitRate, int nGop, const char* szPackaging, bool bSound)
{
    int32_t nNeeded = 0;
    // Called without a buffer just to learn the size; the second call fills the text and is the
    // one checked.
    VSIM_GetDefaultConfig(nullptr, 0, &nNeeded);
    std::string text(static_cast<size_t>(nNeeded), '\0');
    if (VSIM_GetDefaultConfig(text.data(), nNeeded, &nNeeded) != 0) return 0;
    nlohmann::json cfg;
    if (!nxo::DJsonReader::Parse(text.c_str(), cfg)) return 0;
    cfg["profiles"]["bench"] = {{"codec", "h264"},     {"width", nWidth}, {"height", nHeight}, {"fps", 25},
                                {"bitrate", nBitRate}, {"gop", nGop},     {"seconds", 2}};
    if (bSound) cfg["profiles"]["bench"]["audio"] = "alaw";
    // Iterates by reference, so the edits land in cfg before it is dumped and loaded.
    for (auto& cam : cfg["cameras"]) {
        if (cam["id"] != "cam-101") continue;
        cam["profile"] = "bench";
        if (szPackaging != nullptr) cam["packaging"] = szPackaging;
    }
    if (VSIM_LoadConfigText(cfg.dump().c_str()) != 0 || VORTA_Init() != 0) return 0;
    const auto& user = cfg["users"][0];
    int32_t h = 0;
    if (VORTA_Login(cfg["platform"]["address"].get<std::string>().c_str(), cfg["platform"]["port"].get<int>(),
                    user["name"].get<std::string>().c_str(), user["password"].get<std::string>().c_str(), &h) != 0) {
        return 0;
    }
    return h;
}

std::vector<Block> CaptureLiveBlocks(int32_t nPDLLHandle, int nSeconds)
{
    std::vector<Block> blocks;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        g_pBlocks = &blocks;
    }
    const int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    VSIM_UseManualClock(now);
    VORTA_REALSTREAM_REQ req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "cam-101");
    req.nStreamType = 1;
    req.nMediaType = 1;
    int32_t seq = 0;
    if (VORTA_GetRealStream(nPDLLHandle, &seq, &req, OnBlock, nullptr, 5000) == 0) {
        // 25 steps of 40 ms make one second of stream: nSeconds = 2 gives 50 steps, 2000 ms.
        for (int i = 0; i < nSeconds * 25; ++i) {
            VSIM_AdvanceClock(40);
            VSIM_WaitStreamIdle(nPDLLHandle, seq, 10000);
        }
        VORTA_CloseRealStreamBySeq(nPDLLHandle, seq, 5000);
    }
    VSIM_UseSystemClock();
    std::lock_guard<std::mutex> lock(g_mtx);
    // Cleared under the lock before the local vector goes away, so a late OnBlock finds null
    // instead of a dangling pointer. If the stream did not start, the result is empty.
    g_pBlocks = nullptr;
    return blocks;
}
