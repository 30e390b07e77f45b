// The callbacks the media data path installs on every player. The extension object is the user
// data of all but the IVS callback, which gets the stream's record.
#pragma once

#include <cstdint>

#include "LumoPlayer.h"

void OnPlayerDecode(int32_t nPort, const char* pBuf, int32_t nSize, const LUMO_FRAME_INFO* pFrameInfo, void* pUser,
                    int32_t nReserved);
void OnPlayerDraw(int32_t nPort, HDC hDc, void* pUser);
void OnPlayerDemux(int32_t nPort, const char* pBuf, int32_t nSize, int32_t nValue1, int32_t nValue2, void* pUser);
void OnPlayerIvs(const char* pBuf, int32_t nType, int32_t nLen, int32_t nCount, void* pUser, int32_t nReserved);
