// LumoPlayerScript.h - a scripted, call-recording player backend for unit tests of player users.
//
// CLumoScript::Install() replaces the player's backend factory: every CLumoPlayer constructed afterwards
// records each call (port, method name, arguments) in one process-wide journal and returns scripted
// results instead of decoding. Tests read the journal, script results (for every call, or queued for
// the next calls), and fire the callbacks the code under test installed, as the player's threads would.
//
// Defaults without a script: every int32_t method returns 1, getSourceBufferRemain 0, getVolume 0xFFFF,
// getPlayPos 0.0, the time methods 0; getPictureSize gives 704 x 576, GetRealFrameBitRate 0.0, getColor
// 64 for all four values, GetAudioChooseState 1, GetAudioChannels 1; queryPlayInfo fails (0) for a type
// without a scripted value; getPic writes the scripted picture bytes (default: 16 bytes of 0xAB).
//
// All functions are thread-safe. Callbacks fired through Fire* run on the calling thread, without any
// lock of the script held.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LumoPlayer.h"

#define LUMO_SCRIPT_API __attribute__((visibility("default")))

// One recorded call. Method names are the CLumoPlayer method names; construction is recorded as "ctor"
// (vArgs = port, provider type) and destruction as "dtor".
struct LumoScriptCall {
    uint64_t nOrder = 0;  // position in the journal, from 0, across all players
    int32_t nPort = 0;
    std::string strMethod;
    std::vector<int64_t> vArgs;  // integer arguments in order (callback user data not included)
    double fArg = 0.0;           // setPlayPos
    std::string strText;         // openFile path, startRecord file name
    std::vector<uint8_t> vData;  // openStream header bytes, inputData bytes
    const void* pFn = nullptr;   // callback function of a Set*/register call (null: removed)
    void* pUser = nullptr;       // callback user data
    HWND hWnd = nullptr;         // play, setDisplayRegion
    LUMORECT rect{};             // setDisplayRegion (zero when the pointer was null)
};

class LUMO_SCRIPT_API CLumoScript {
public:
    // Installs the scripted factory and clears journal and scripts; Uninstall restores the previous one.
    static void Install();
    static void Uninstall();
    // Clears journal, scripted results and the remembered callbacks; players alive keep working.
    static void Reset();

    // Result of every later call of method (on nPort only, or on any port when nPort is -1). A port
    // script wins over an any-port script; a queued result wins over both.
    static void SetResult(const std::string& strMethod, int64_t nValue, int32_t nPort = -1);
    // Result of the next call of method only; several pushes are used in order.
    static void PushResult(const std::string& strMethod, int64_t nValue, int32_t nPort = -1);
    // Out values.
    static void SetPictureSize(int32_t nWidth, int32_t nHeight);
    static void SetPlayPos(double fPos);
    static void SetBitRate(double fBitRate);
    static void SetColor(int32_t nBrightness, int32_t nContrast, int32_t nSaturation, int32_t nHue);
    static void SetAudioChooseState(int32_t nState);
    static void SetAudioChannels(uint32_t nChannels);
    static void SetQueryResult(int32_t nType, const std::vector<uint8_t>& vValue);
    static void SetPicture(const std::vector<uint8_t>& vBytes);

    // The journal.
    static std::vector<LumoScriptCall> Calls();
    static std::vector<LumoScriptCall> Calls(int32_t nPort);
    // Method names in journal order, of one port or (nPort -1) of all.
    static std::vector<std::string> Methods(int32_t nPort = -1);
    static size_t Count(const std::string& strMethod, int32_t nPort = -1);
    static void ClearCalls();
    // Scripted players constructed and not yet destroyed.
    static int32_t LivePlayers();

    // Fire the callback most recently installed on the player of nPort; false when none is installed
    // (or no live player has that port).
    static bool FireDraw(int32_t nPort, HDC hDc);
    // The decode callback of SetVisibleDecCallBack or SetDecCallBackEx, whichever was set last.
    static bool FireDecode(int32_t nPort, const char* pBuf, int32_t nSize, const LUMO_FRAME_INFO* pInfo);
    static bool FireDemux(int32_t nPort, const char* pBuf, int32_t nSize, int32_t nValue1, int32_t nValue2);
    static bool FireIvs(int32_t nPort, const char* pBuf, int32_t nType, int32_t nLen, int32_t nCount);
    static bool FireFileEnd(int32_t nPort);
    static bool FireFileTime(int32_t nPort, int64_t nBegin, int64_t nEnd);
    static bool FireCapture(int32_t nPort, const char* pData, int32_t nLen);
};
