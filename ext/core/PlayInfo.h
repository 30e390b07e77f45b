// The per-stream play record and the key every per-stream registry is ordered by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "live/GopKeeper.h"
#include "Vorta_Ext.h"

class CLumoPlayer;

// Marks "no port" and "no timer" in the records.
constexpr uint32_t kNoPort = 0xFFFFFFFF;
constexpr uint32_t kNoTimer = 0xFFFFFFFF;

// {core SDK login handle, sequence number}, ordered by handle then seq, both signed.
struct SeqKey {
    int32_t nPDLLHandle = 0;
    int32_t nSeq = 0;

    friend bool operator<(const SeqKey& a, const SeqKey& b)
    {
        if (a.nPDLLHandle != b.nPDLLHandle) return a.nPDLLHandle < b.nPDLLHandle;
        return a.nSeq < b.nSeq;
    }
    friend bool operator==(const SeqKey& a, const SeqKey& b)
    {
        return a.nPDLLHandle == b.nPDLLHandle && a.nSeq == b.nSeq;
    }
};

// Moves the entries of a map keyed by SeqKey into out (empty): those of one core SDK handle, or
// every entry without one.
template <class Map>
void TakeEntriesOfHandle(Map& from, Map& out, std::optional<int32_t> onlyHandle)
{
    if (!onlyHandle) {
        out.swap(from);
        return;
    }
    for (auto it = from.begin(); it != from.end();) {
        if (it->first.nPDLLHandle == *onlyHandle) {
            out.insert(from.extract(it++));
        } else {
            ++it;
        }
    }
}

// What a live or remote playback stream is registered with (CPDLLVortaExt::AddPlayInfo).
struct PlayRequest {
    int32_t nPDLLHandle = 0;
    int32_t nSeq = 0;
    HWND hWnd = nullptr;
    bool bDecCallback = false;  // the decode callback is wanted (VORTA_SetDecCallback)
    bool bPlayback = false;     // a remote playback: file mode, flow supervision
    uint64_t nStartTime = 0;    // the playback's range
    uint64_t nEndTime = 0;
    uint32_t nPlaybackMode = 0;  // 1 by file, 2 by time
    const char* szCameraId = nullptr;
};

// One live, playback or talk stream. The registry owns the record; the record owns pPlayer,
// hParser, hConverter, pFragBuf and hH264Inst, which are released when it is removed.
struct PlayInfo {
    uint8_t* pFragBuf = nullptr;  // H.264 fragment reassembly area: kFragBufData bytes + u32 fill count
    int64_t hH264Inst = 0;        // frame classifier state of the reassembler; 0 until needed
    uint32_t nFragFrameNo = 0;    // running number of reassembled frames
    CLumoPlayer* pPlayer = nullptr;
    int64_t hParser = 0;  // stream parser handle; 0 = none
    uint32_t nPort = kNoPort;
    HWND hWnd = nullptr;
    int32_t nProviderType = 0;  // 0 unknown, 1 own format, 2 hikvision, 3 h3c, 4 and 10 other makers
    int32_t nSpeed = 0;
    uint8_t bWaitHeader = 1;  // the player's stream is not opened yet
    uint8_t bLocal = 0;
    int32_t nMaxDataLen = 0;
    uint8_t bFlowPaused = 0;
    uint32_t nSeq = 0;
    uint8_t bPlayback = 0;
    uint8_t bDecCallback = 0;
    uint64_t nLastPos = 0;
    bool bLastPosEnd = false;  // nLastPos was reported as the end
    uint64_t nStartTime = 0;
    uint64_t nEndTime = 0;
    uint32_t nDeviceType = 0;  // 18 selects the H.264 fragment path
    uint32_t nPlaybackMode = 0;
    uint8_t bAudioRecordOpen = 0;
    int64_t hConverter = 0;  // local recording of the received stream; 0 = none
    // What the converter recording lost so far (blocks it refused or never got); reset with it.
    uint64_t nRecordLostBytes = 0;
    uint64_t nRecordLostBlocks = 0;
    // The stream since its latest key picture, which a converter recording begins with.
    CGopKeeper gopKeeper;
    // ZSP_ENC_* of the stream's video as its frames tell it; 0 until the first video frame.
    uint32_t nVideoEncodeType = 0;
    VORTA_StreamDataCallback pfnStreamData = nullptr;
    void* pStreamUser = nullptr;
    uint8_t bIvsShow = 1;
    std::string strCameraId;
    uint32_t nTimerId = kNoTimer;
    uint32_t nPlayMode = 0;   // 1 real-time, 2 playback, 3 talk
    uint32_t nDirection = 0;  // 0 forward, 1 backward
    // Talk records: a broadcast keeps port 99 in nPort while its player sits on this pool port,
    // which the record gives back when it is released; kNoPort = none.
    uint32_t nPoolPort = kNoPort;
    // The record counts as one user of the talk data handler (its capture was opened).
    uint8_t bTalkHandlerUser = 0;
};

// Size of the reassembly area's data part; the u32 fill count follows it.
constexpr uint32_t kFragBufData = 0x100000;
