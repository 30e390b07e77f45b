// Status texts a window shows instead of its picture while a tour's stream cannot be shown.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vwin/Windows.h>

// Room for one status text, terminator included.
constexpr size_t kStatusTextSize = 128;

// "the stream is being requested", in the system code page (GBK).
const char* StatusTextRequesting();
// The text for a failed start or stop: 1017 "invalid seq, waiting for video", 1000557 "channel
// offline", any other code "operation failed, errorCode = <code>". Written into szOut (GBK,
// always terminated).
void FormatStatusText(int32_t nResult, char (&szOut)[kStatusTextSize]);
// Repaints the window and draws the text centred in black in its lower two thirds, in a font of
// window height * 20 / 331. Returns DrawTextA's result, or -1 for a window without size.
int DrawStatusText(HWND hWnd, const char* szText);
