// The overlay steps of the player's draw callback and the IVS data callback.
#pragma once

#include <cstdint>

#include <vwin/Windows.h>

#include "PlayInfo.h"

class CPDLLVortaExt;

// After the application's draw function: the stream's OSD text, then its IVS figures. Takes the OSD
// map mutex and then the play registry mutex, one after the other, never nested.
void DrawStreamOverlays(CPDLLVortaExt* pExt, const SeqKey& key, HDC hDc);
// Draws the OSD record of key, when it is shown and has text. Called under no lock.
void DrawOsdText(CPDLLVortaExt* pExt, const SeqKey& key, HDC hDc);
