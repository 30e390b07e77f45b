// The AVI output of a download: a recording player that parses the stream's frames itself and
// writes the AVI file from the next key frame. It is made with the first frame (whose vendor fixes
// the player's stream kind) on a pool port and released with its download, after letting it finish
// what it holds when the download ended.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/PlayInfo.h"
#include "ZStreamParser.h"

class CExtPlayerFactory;
class CLumoPlayer;

class CAviRecorder {
public:
    CAviRecorder() = default;
    CAviRecorder(const CAviRecorder&) = delete;
    CAviRecorder& operator=(const CAviRecorder&) = delete;
    ~CAviRecorder() { Release(false); }

    // One frame the download's parser gave. The first one fixes the stream kind; a frame the parser
    // marks damaged or without a frame type is not given. False when the frame's bytes did not reach
    // the player (not given, no player for the stream's kind, the player stayed full). The player is
    // made by players.
    bool OnFrame(const ZSP_FRAME& frame, const char* szFileName, CExtPlayerFactory& players);
    // The stream ended: the player's own parser, which holds the last frame until the next begins,
    // gives it now.
    void InputEnd();
    // Set by a stop before it waits for the download (from any thread): a feed waiting for a full
    // player gives up, and the release does not wait for the player.
    void RequestStop() { m_bStopping = true; }
    // Ends the recording and frees the player and its port; bDrain (and no stop requested): the
    // player finishes what it holds first.
    void Release(bool bDrain);

private:
    bool Feed(const uint8_t* p, uint32_t n);

    uint32_t m_nProviderType = 0;
    CLumoPlayer* m_pPlayer = nullptr;
    uint32_t m_nPort = kNoPort;
    bool m_bFirstFrame = false;  // the kind is fixed, the player not opened yet
    std::atomic<bool> m_bStopping{false};
};
