// The per-stream play record and the key every per-stream registry is ordered by.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/TimerService.h"
#include "Vorta_Ext.h"

class CLumoPlayer;

// Marks "no port" and "no timer" in the records.
constexpr uint32_t kNoPort = 0xFFFFFFFF;
constexpr uint32_t kNoTimer = 0xFFFFFFFF;
static_assert(CTimerLease::kNone == kNoTimer, "a record without a timer holds kNoTimer");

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

class CPDLLVortaExt;

// A port of the pool that a record holds besides its own: given back to the pool when the lease
// goes or is reset, unless it was taken out first (for the player lifetime code, which frees it once
// the player on it is gone).
class CPortLease {
public:
    CPortLease() = default;
    CPortLease(CPDLLVortaExt& pool, uint32_t nPort) : m_pPool(&pool), m_nPort(nPort) {}
    CPortLease(CPortLease&& other) noexcept
        : m_pPool(std::exchange(other.m_pPool, nullptr)), m_nPort(std::exchange(other.m_nPort, kNoPort))
    {}
    CPortLease& operator=(CPortLease&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_pPool = std::exchange(other.m_pPool, nullptr);
            m_nPort = std::exchange(other.m_nPort, kNoPort);
        }
        return *this;
    }
    CPortLease(const CPortLease&) = delete;
    CPortLease& operator=(const CPortLease&) = delete;
    ~CPortLease() { Reset(); }

    // The port held, kNoPort for none.
    uint32_t Port() const { return m_nPort; }
    // The port, no longer held (kNoPort for none): the caller gives it back.
    uint32_t Take() { return std::exchange(m_nPort, kNoPort); }
    // Gives the port back to the pool (core/PDLLVortaExt.cpp).
    void Reset();

private:
    CPDLLVortaExt* m_pPool = nullptr;
    uint32_t m_nPort = kNoPort;
};

// A stream's binding to the IVS drawing library: whether its player gets the IVS callback, and the
// IVS port opened for its player (the record's player port), released when the binding goes or is
// reset. A reset binding shows nothing more.
class CIvsBinding {
public:
    CIvsBinding() = default;
    CIvsBinding(CIvsBinding&& other) noexcept
        : m_bShown(std::exchange(other.m_bShown, false)), m_nPort(std::exchange(other.m_nPort, kNoPort))
    {}
    CIvsBinding& operator=(CIvsBinding&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_bShown = std::exchange(other.m_bShown, false);
            m_nPort = std::exchange(other.m_nPort, kNoPort);
        }
        return *this;
    }
    CIvsBinding(const CIvsBinding&) = delete;
    CIvsBinding& operator=(const CIvsBinding&) = delete;
    ~CIvsBinding() { Reset(); }

    // The player gets the IVS callback.
    bool Shown() const { return m_bShown; }
    // The IVS port held, kNoPort for none.
    uint32_t Port() const { return m_nPort; }
    // Opens the IVS port for the stream's player with every figure kind set up (a port held before
    // is released first).
    void Open(uint32_t nPort);
    // Releases the IVS port; the binding shows nothing more (core/PDLLVortaExt.cpp).
    void Reset();

private:
    bool m_bShown = true;
    uint32_t m_nPort = kNoPort;
};

// A part of a record that a layer above core keeps in it (the stream layer's parser, fragment
// assembler and group of pictures): core holds it without knowing its type, and it gives back
// what it holds when it is destroyed.
class IRecordPart {
public:
    virtual ~IRecordPart() = default;
};

// What a live, playback or talk stream's record says: the values the families read and set. It
// copies like a value (tests take copies of records); what a record owns is in PlayInfo below.
struct PlayState {
    CLumoPlayer* pPlayer = nullptr;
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
    // ZSP_ENC_* of the stream's video as its frames tell it; 0 until the first video frame.
    uint32_t nVideoEncodeType = 0;
    VORTA_StreamDataCallback pfnStreamData = nullptr;
    void* pStreamUser = nullptr;
    std::string strCameraId;
    uint32_t nPlayMode = 0;   // 1 real-time, 2 playback, 3 talk
    uint32_t nDirection = 0;  // 0 forward, 1 backward
};

// One live, playback or talk stream. The registry owns the record; the record owns pPlayer (retired
// through the player lifetime code) and its parts, which give back what they hold when they are
// reset: ReleasePlayInfo resets them in the order they are declared.
struct PlayInfo : PlayState {
    // The stream layer's part: the stream parser or fragment assembler and the group of pictures a
    // converter recording begins with (stream/MediaDataPath.h); null until the first block.
    std::unique_ptr<IRecordPart> pStream;
    // The converter recording of the received stream (record/ConverterRecord.h); null when none
    // runs. Its file is finished when it goes.
    std::unique_ptr<IRecordPart> pRecording;
    // The IVS binding: the callback shown to the player and the IVS port opened for it.
    CIvsBinding ivs;
    // The media data timer: a firing means no frame for the disconnect interval.
    CTimerLease timer;
    // Talk records: a broadcast keeps port 99 in nPort while its player sits on this pool port.
    CPortLease poolPort;
    // A talk record's use of the talk data handler's worker (voice/), held once its capture opened.
    std::unique_ptr<IRecordPart> pTalkHold;
};
