// The overlay family: the OSD text of each stream, the IVS overlay (analysis data from the player,
// alarm rules from the application, drawn by the IVS drawing library) and the status texts a window
// shows instead of its picture. Its state is private here; the exports (OverlayExports.cpp) reach it
// through OverlayService(), the player callbacks through the root's CStreamOverlay.
#pragma once

#include <cstdint>
#include <map>

#include <nxo/DMutex.h>
#include <vwin/Windows.h>

#include "core/ExtPlatform.h"
#include "core/ExtResult.h"
#include "core/ExtService.h"
#include "core/StreamOverlay.h"
#include "overlay/OsdInfo.h"

class CPDLLVortaExt;

class COverlayService : public CExtService, public CStreamOverlay {
public:
    // streams: the root whose stream registry the overlays belong to; outlives the service.
    COverlayService(const ExtPlatform& platform, CPDLLVortaExt& streams);
    ~COverlayService() override = default;
    // The OSD records outlive VORTA_UnitExt (a stream opened again under the same key shows its text
    // again); only the unload clears them.
    void Uninitialize() override {}
    void CloseHandle(int32_t nPDLLHandle) override;
    // Kept on purpose past their streams, the OSD records are no leak: none are counted.
    void AddRecordCounts(RecordCounts&) override {}

    // ---- OSD text (OsdText.cpp)
    // The text in the default face, colour and place. kNoStream for a stream without record.
    ExtResult SetOsdText(int32_t nPDLLHandle, int32_t nSeq, const char* szText);
    // The text at percent positions of a picture of the given size. An empty text changes nothing;
    // kTooLong above 255 bytes; kBadArgument for a size, font or position of 0 or less.
    ExtResult SetOsdTextEx(int32_t nPDLLHandle, int32_t nSeq, const char* szText, int32_t nPictureHeight,
                           int32_t nPictureWidth, const char* szFontName, int32_t nFontPercent, int32_t nReserved,
                           int32_t nXPercent, int32_t nYPercent, COLORREF nColor);
    // Hides the text; the record stays. kNoStream when the stream never had one.
    ExtResult HideOsdText(int32_t nPDLLHandle, int32_t nSeq);

    // ---- IVS overlay (IvsOverlay.cpp)
    // Shows or hides alarms (1), rules (2) or trails (3) of the stream's port; other types change
    // nothing. kNoStream for a stream without record or port.
    ExtResult SetIvsShowFlag(int32_t nPDLLHandle, int32_t nSeq, int32_t nOverlayType, uint8_t bShow);
    // One alarm of the application, converted into a rule of the port; the drawing library's result
    // forwarded. kNoStream for a stream without record or port.
    ExtStatus SetIvsAlarm(int32_t nPDLLHandle, int32_t nSeq, uint32_t nAlarmType, const void* pAlarmData,
                          int32_t nDataLen);

    // ---- CStreamOverlay
    void DrawOverlays(const SeqKey& key, HDC hDc) override;
    void OnIvsData(const char* pBuf, int32_t nType, int32_t nLen, int32_t nCount, void* pUser) override;

    // ---- tests
    // A copy of the OSD records; ClearOsdForTest empties them.
    std::map<SeqKey, OsdInfo> OsdForTest();
    void ClearOsdForTest();

private:
    bool StreamExists(int32_t nPDLLHandle, int32_t nSeq);
    void StoreOsd(int32_t nPDLLHandle, int32_t nSeq, OsdInfo osd);
    // The OSD record of key, when it is shown and has text. Called under no lock.
    void DrawOsdText(const SeqKey& key, HDC hDc);
    // The IVS figures of the stream's port for the picture on screen (not for hikvision streams).
    void DrawIvsFigures(const SeqKey& key, HDC hDc);
    // The record the IVS callback was installed with, if it is still in the registry. The caller
    // holds the registry mutex.
    PlayInfo* LiveRecord(void* pUser);

    ExtPlatform m_platform;
    CPDLLVortaExt& m_streams;
    // OSD records by stream; they outlive their streams and VORTA_UnitExt.
    nxo::DMutex m_mtxOsd;
    std::map<SeqKey, OsdInfo> m_mapOsd;
};

// The process's overlay service (composed in VortaExtComposition.cpp).
COverlayService& OverlayService();
