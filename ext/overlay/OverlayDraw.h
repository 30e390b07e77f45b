// The overlay steps of the player's draw callback and the IVS data callback.
#pragma once

#include <cstdint>

#include <vwin/Windows.h>

#include "core/PlayInfo.h"

class CPDLLVortaExt;

// After the application's draw function: the stream's OSD text, then its IVS figures. Takes the OSD
// map mutex and then the play registry mutex, one after the other, never nested.
void DrawStreamOverlays(CPDLLVortaExt* pExt, const SeqKey& key, HDC hDc);
// Draws the OSD record of key, when it is shown and has text. Called under no lock.
void DrawOsdText(CPDLLVortaExt* pExt, const SeqKey& key, HDC hDc);
// Draws the IVS figures of the stream's port for the picture on screen (not for hikvision streams).
void DrawIvsFigures(CPDLLVortaExt* pExt, const SeqKey& key, HDC hDc);
// The player's IVS callback (user data: the stream's record): analysis data of the picture shown go
// to the port's IVS drawing state (type 5 objects, type 6 rules).
void OnIvsData(const char* pBuf, int32_t nType, int32_t nLen, int32_t nCount, void* pUser);
