// The live views other families open in a window (a tour's cameras, a snapshot's stream) and the
// status texts shown in their place. The composition above the families hands in the real one
// (the live exports and the overlay's status texts); a family's tests hand in a fake.
#pragma once

#include <cstdint>

#include <vwin/Windows.h>

#include "Vorta_Ext.h"

class CWindowViews {
public:
    virtual ~CWindowViews() = default;
    // VORTA_StartRealplay: its result, the stream's seq in *pnSeq.
    virtual int32_t Start(int32_t nPDLLHandle, const VORTA_REALPLAY_REQUEST& req, HWND hWnd, int32_t nTimeout,
                          int32_t* pnSeq) = 0;
    // VORTA_StopRealplayBySeq: its result.
    virtual int32_t Stop(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout) = 0;
    // VORTA_PicCapture: its result.
    virtual int32_t Capture(int32_t nPDLLHandle, int32_t nSeq, int32_t nPicType, const char* szFilePath) = 0;
    // The window shows the status text of a failed start or stop (nResult), or "requesting".
    virtual void ShowFailure(HWND hWnd, int32_t nResult) = 0;
    virtual void ShowRequesting(HWND hWnd) = 0;
};
