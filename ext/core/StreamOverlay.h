// What the live family's player callbacks hand to the overlays of a stream: the drawing after the
// application's draw function, and the player's IVS analysis data. The overlay family implements
// it; the root hands it out (CPDLLVortaExt::StreamOverlay).
#pragma once

#include <cstdint>

#include <vwin/Windows.h>

#include "core/PlayInfo.h"

class CStreamOverlay {
public:
    virtual ~CStreamOverlay() = default;
    // The stream's OSD text, then its IVS figures. Takes the OSD mutex and then the play registry
    // mutex, one after the other, never nested; called with no lock held.
    virtual void DrawOverlays(const SeqKey& key, HDC hDc) = 0;
    // The player's IVS callback (pUser: the stream's record): objects (type 5) and rules (type 6)
    // of the picture shown go to the port's IVS drawing state.
    virtual void OnIvsData(const char* pBuf, int32_t nType, int32_t nLen, int32_t nCount, void* pUser) = 0;
};
