/*
 * vwin/Windows.h - the window, drawing and thread layer the media library and its player draw with.
 *
 * A window (HWND) is an in-process surface of 32-bit pixels 0x00RRGGBB created by VWIN_CreateWindow.
 * The player renders decoded pictures into it through VWIN_LockSurface; the library and applications
 * draw text, lines and rectangles into it through a device context (GetDC) with the usual GDI calls.
 * Tests read the pixels back or save them as PNG. There is one registry of windows, device contexts,
 * drawing objects and threads per process (libvorta_win.so), shared by every library that loads it.
 *
 * Handles are opaque values checked against that registry: a null, unknown, already freed or
 * wrong-kind handle (an HFONT given as an HDC, ...) makes a call fail with 0 / NULL / FALSE and
 * never crashes. Handle values are never reused within a process.
 *
 * Text given to DrawTextA, TextOutA and GetTextExtentPoint32A is in the system code page (GBK);
 * it is drawn with FreeType, the font chosen through fontconfig by its face name, with a CJK font
 * for every character the named face lacks.
 *
 * Threads: every function may be called from any thread. Drawing into a window and locking its
 * surface exclude each other (one recursive lock per window), so a renderer thread and GDI calls on
 * other threads never see half a picture or half a glyph.
 *
 * Coordinates are pixels, origin at the top-left corner, x to the right, y downwards. Rectangles
 * include left/top and exclude right/bottom, as GDI does.
 */
#ifndef VWIN_WINDOWS_H
#define VWIN_WINDOWS_H

#include <stddef.h>
#include <stdint.h>

#define VWIN_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- basic types */

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int32_t LONG;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* Generic kernel handle (threads). */
typedef void* HANDLE;
/* Any drawing object: HFONT, HPEN, HBRUSH convert to it implicitly. */
typedef void* HGDIOBJ;
typedef struct HWND__* HWND;
typedef struct HDC__* HDC;
typedef struct HFONT__* HFONT;
typedef struct HPEN__* HPEN;
typedef struct HBRUSH__* HBRUSH;

/* A colour 0x00BBGGRR, as GDI takes it (note: surface pixels are 0x00RRGGBB). */
typedef DWORD COLORREF;
#define RGB(r, g, b) ((COLORREF)(((DWORD)(BYTE)(r)) | (((DWORD)(BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)((c)&0xFF))
#define GetGValue(c) ((BYTE)(((c) >> 8) & 0xFF))
#define GetBValue(c) ((BYTE)(((c) >> 16) & 0xFF))
/* Result of SetTextColor / SetBkColor on failure. */
#define CLR_INVALID 0xFFFFFFFFu

typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *LPSIZE;

#define LF_FACESIZE 32
typedef struct tagLOGFONTA {
    LONG lfHeight;      /* < 0: character height in pixels; > 0: cell height; 0: default (16) */
    LONG lfWidth;       /* accepted; glyphs keep their natural proportions */
    LONG lfEscapement;  /* accepted; text is drawn horizontally */
    LONG lfOrientation; /* accepted; text is drawn horizontally */
    LONG lfWeight;      /* FW_*: FW_SEMIBOLD and heavier are drawn emboldened */
    BYTE lfItalic;      /* non-zero: slanted */
    BYTE lfUnderline;   /* non-zero: a line under the text */
    BYTE lfStrikeOut;   /* non-zero: a line through the text */
    BYTE lfCharSet;     /* accepted; text is always read in the system code page */
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE]; /* in the system code page; empty: the default CJK face */
} LOGFONTA, *LPLOGFONTA;

/* Background modes (SetBkMode). */
#define TRANSPARENT 1
#define OPAQUE 2

/* DrawTextA formats. */
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010 /* accepted; lines break only at '\n' */
#define DT_SINGLELINE 0x00000020
#define DT_NOCLIP 0x00000100
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800 /* accepted; '&' is always drawn as it is */

/* Font weights. */
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900

/* Character sets, precisions, qualities, pitches (accepted and kept in the font). */
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define GB2312_CHARSET 134
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0

/* Pen styles. */
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5

/* Stock objects (GetStockObject). Deleting one is harmless and does nothing. */
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

/* Thread waits. */
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 0x00000103u

/* ---------------------------------------------------------------- threads */

typedef unsigned (*_beginthreadex_proc_type)(void*);

/* Starts a thread running start(arg). security is ignored; stack_size 0 = default, else at least
 * 64 KiB is used; initflag must be 0 (a suspended start is refused). *thrdaddr (when not null)
 * receives the thread's id as GetCurrentThreadId gives it inside the thread.
 * Returns the thread's handle, NULL when start is null, initflag is not 0 or no thread could be
 * created (errno tells why). The thread runs on after CloseHandle: closing the handle at once
 * makes it a detached thread. */
VWIN_API HANDLE _beginthreadex(void* security, unsigned stack_size, _beginthreadex_proc_type start, void* arg,
                               unsigned initflag, unsigned* thrdaddr);
/* Waits until the thread has ended or ms milliseconds passed (INFINITE: no limit).
 * WAIT_OBJECT_0 ended, WAIT_TIMEOUT still running, WAIT_FAILED bad handle or a thread waiting
 * for itself without a limit. */
VWIN_API DWORD WaitForSingleObject(HANDLE h, DWORD ms);
/* The value start returned, or STILL_ACTIVE while it runs. FALSE for a bad handle or null out. */
VWIN_API BOOL GetExitCodeThread(HANDLE h, DWORD* exitCode);
/* Frees a handle; the thread itself is not affected. FALSE for a null or unknown handle. */
VWIN_API BOOL CloseHandle(HANDLE h);
VWIN_API void Sleep(DWORD ms);
/* The kernel's id of the calling thread (the one logs show). */
VWIN_API DWORD GetCurrentThreadId(void);

/* ---------------------------------------------------------------- windows (surfaces) */

/* Creates a window of width x height pixels (each 1..8192), filled with its background colour
 * (white until VWIN_SetBackgroundColor). NULL on bad sizes or no memory. */
VWIN_API HWND VWIN_CreateWindow(int width, int height);
/* Destroys the window and frees its device contexts. Waits for a surface lock held by another
 * thread to be released; fails (FALSE) when the calling thread itself holds the lock. */
VWIN_API BOOL VWIN_DestroyWindow(HWND hWnd);
/* Changes the size (same limits as creation). The overlapping top-left part is kept, new area gets
 * the background colour. Pixel pointers from an earlier lock are invalid afterwards. */
VWIN_API BOOL VWIN_ResizeWindow(HWND hWnd, int width, int height);
/* The colour InvalidateRect erases with and new area is filled with. */
VWIN_API BOOL VWIN_SetBackgroundColor(HWND hWnd, COLORREF color);
/* Locks the surface for direct pixel access (recursive on one thread; unlock as often as locked,
 * on the same thread). Pixels are 32-bit words 0x00RRGGBB, so in memory each pixel is the bytes
 * B, G, R, 0 (FFmpeg's AV_PIX_FMT_BGR0); rows of *pStrideBytes bytes. Any out pointer may be null.
 * FALSE for a bad handle or a window being destroyed. */
VWIN_API BOOL VWIN_LockSurface(HWND hWnd, uint32_t** ppPixels, int* pWidth, int* pHeight, int* pStrideBytes);
/* Releases one lock taken by this thread. FALSE when this thread holds none on the window. */
VWIN_API BOOL VWIN_UnlockSurface(HWND hWnd);
/* Counts one repaint: the renderer calls it after it put a new picture into the surface. */
VWIN_API BOOL VWIN_PresentSurface(HWND hWnd);
/* Copies width*height pixels (0x00RRGGBB, rows without padding) into dst. FALSE for a bad handle,
 * a null dst or count < width*height. */
VWIN_API BOOL VWIN_ReadPixels(HWND hWnd, uint32_t* dst, size_t count);
/* Number of repaints so far (InvalidateRect, VWIN_PresentSurface); 0 for a bad handle. */
VWIN_API uint64_t VWIN_GetPaintCount(HWND hWnd);
/* Waits until the paint count is at least atLeast, or ms milliseconds passed (INFINITE: no limit),
 * so a test can await a repaint made by another thread without sleeping. TRUE when reached; FALSE
 * on time-out, for a bad handle, or when the window is destroyed meanwhile. */
VWIN_API BOOL VWIN_WaitForPaintCount(HWND hWnd, uint64_t atLeast, DWORD ms);
/* Saves the window as an RGB PNG file. 0 = ok; VWIN_E_* below on failure. */
VWIN_API int VWIN_SavePng(HWND hWnd, const char* path);
/* Saves a rectangle of the window (clipped to it; must not be empty after clipping). */
VWIN_API int VWIN_SavePngRegion(HWND hWnd, const RECT* rect, const char* path);
/* Tiles count windows into one PNG, columns per row, in array order: every cell has the size of
 * the largest window, a smaller window sits at its cell's top-left corner on black, and cells
 * left over in the last row stay black.
 * 0 = ok; VWIN_E_ARG when a handle is bad, count < 1, columns < 1 or the wall would be wider
 * or taller than 32768 pixels. */
VWIN_API int VWIN_SaveWallPng(const HWND* wnds, int count, int columns, const char* path);

#define VWIN_OK 0
#define VWIN_E_ARG (-1)    /* bad handle, null or empty argument */
#define VWIN_E_ENCODE (-2) /* the PNG encoder is missing or failed */
#define VWIN_E_IO (-3)     /* the file could not be written */

/* ---------------------------------------------------------------- USER */

VWIN_API BOOL IsWindow(HWND hWnd);
/* {0, 0, width, height}. */
VWIN_API BOOL GetClientRect(HWND hWnd, LPRECT rect);
/* There is no message loop, so the window is repainted at once: with bErase the rectangle
 * (the whole window when rect is null) is filled with the background colour. Counts one paint. */
VWIN_API BOOL InvalidateRect(HWND hWnd, const RECT* rect, BOOL bErase);
/* InvalidateRect already painted; TRUE for a valid window. */
VWIN_API BOOL UpdateWindow(HWND hWnd);

/* ---------------------------------------------------------------- GDI */

/* A new device context on the window: black pen, white brush, default font, black text,
 * white background colour, OPAQUE mode, current position (0,0). NULL for a bad window. */
VWIN_API HDC GetDC(HWND hWnd);
/* 1 when released, 0 for a bad pair. Objects still selected are not deleted. */
VWIN_API int ReleaseDC(HWND hWnd, HDC hdc);

/* Previous colour, or CLR_INVALID for a bad DC. */
VWIN_API COLORREF SetTextColor(HDC hdc, COLORREF color);
VWIN_API COLORREF SetBkColor(HDC hdc, COLORREF color);
/* Previous mode, 0 for a bad DC or mode. */
VWIN_API int SetBkMode(HDC hdc, int mode);

VWIN_API HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight, DWORD bItalic,
                           DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet, DWORD iOutPrecision,
                           DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily, LPCSTR pszFaceName);
VWIN_API HFONT CreateFontIndirectA(const LOGFONTA* lf);
/* COLORREF colour; width < 1 counts as 1; wider than 1 is always solid. NULL for an unknown style. */
VWIN_API HPEN CreatePen(int style, int width, COLORREF color);
VWIN_API HBRUSH CreateSolidBrush(COLORREF color);
VWIN_API HGDIOBJ GetStockObject(int i);
/* Selects a font, pen or brush; returns the object of that kind selected before, NULL on failure. */
VWIN_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
/* Frees the object. A DC that still has it selected keeps drawing with it until it selects another
 * or is released. FALSE for a null or unknown handle; TRUE (nothing done) for stock objects. */
VWIN_API BOOL DeleteObject(HGDIOBJ obj);

/* Draws count bytes of text (-1: up to the terminating zero) at (x, y), the top-left corner of the
 * text's cell, in the text colour; OPAQUE mode fills the cell with the background colour first. */
VWIN_API BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
/* Formats text into rect: DT_LEFT/DT_CENTER/DT_RIGHT, and for DT_SINGLELINE DT_TOP/DT_VCENTER/
 * DT_BOTTOM; without DT_SINGLELINE lines break at '\n'. Clipped to rect unless DT_NOCLIP.
 * DT_CALCRECT only sets rect's right and bottom to the text's extent. Returns the text's height,
 * or with DT_VCENTER/DT_BOTTOM the offset from rect->top to the bottom of the text; 0 on failure. */
VWIN_API int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format);
/* Width and height of the text's cell with the selected font. */
VWIN_API BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size);

/* Moves the current position; the previous one goes to *prev when not null. */
VWIN_API BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT prev);
/* Line with the selected pen from the current position to (x, y), the end point excluded; the
 * current position becomes (x, y). */
VWIN_API BOOL LineTo(HDC hdc, int x, int y);
/* Lines through count points (count >= 2), the last point excluded; the current position is not
 * used or changed. */
VWIN_API BOOL Polyline(HDC hdc, const POINT* points, int count);
/* Outline with the pen on the rectangle's border pixels (left..right-1, top..bottom-1), interior
 * filled with the selected brush (nothing for NULL_BRUSH). */
VWIN_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
/* Fills rect (right and bottom excluded) with brush, ignoring the selected objects. Returns
 * non-zero on success. */
VWIN_API int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

#ifdef __cplusplus
}
#endif

#endif /* VWIN_WINDOWS_H */
