// The live family: real-play streams (started and stopped synchronously or on a thread of their
// own, with their result callbacks) and the player controls of every play stream (live, playback,
// talk). Its state is private here; the exports (LiveExports.cpp) reach it through LiveService()
// and turn its results into their documented codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include <nxo/DMutex.h>
#include <vwin/Windows.h>

#include "core/CallbackSlot.h"
#include "core/ExtPlatform.h"
#include "core/ExtResult.h"
#include "core/ExtService.h"
#include "core/PlayInfo.h"
#include "Vorta_Ext.h"

class CLiveService : public CExtService {
public:
    explicit CLiveService(const ExtPlatform& platform);
    // The result callbacks and the camera entries are forgotten; the streams are the play
    // registry's (released by the root).
    ~CLiveService() override = default;
    void Uninitialize() override;
    void CloseHandle(int32_t nPDLLHandle) override;
    void AddRecordCounts(RecordCounts& counts) override;

    // ---- real play (RealPlay.cpp)
    // How a start opens its core stream and what it attaches to it besides the window.
    enum class CoreOpen { kReal, kPreview };
    struct StartOptions {
        CoreOpen open = CoreOpen::kReal;
        int32_t nPreview = 0;
        uint8_t bDecCallback = 0;
        bool bLog = false;
        VORTA_StreamDataCallback fnStreamData = nullptr;
        void* pStreamUser = nullptr;
        VORTA_DecodeCallback fnDecode = nullptr;
        void* pDecodeUser = nullptr;
    };
    // Opens the core stream (its refusal forwarded), registers it (kNoFreePort without a port or
    // memory: the core stream then stays open under *pnSeq) and attaches the options.
    ExtStatus StartRealplay(int32_t nPDLLHandle, int32_t* pnSeq, const VORTA_REALPLAY_REQUEST* pReq, HWND hWnd,
                            int32_t nTimeout, const StartOptions& opt);
    // The start on a thread of its own, its id in *pnAsyncId, its result to the result callback.
    // kNoMemory or kNoThread when it could not be started.
    ExtStatus StartRealplayAsync(int32_t nPDLLHandle, uint32_t* pnAsyncId, const VORTA_REALPLAY_REQUEST* pReq,
                                 HWND hWnd);
    // Closes the core stream and releases the record; the core SDK's result of the close.
    ExtStatus StopRealplay(int32_t nPDLLHandle, int32_t nSeq, int32_t nTimeout);
    ExtStatus StopRealplayAsync(int32_t nPDLLHandle, int32_t nSeq);
    void SetRealPlayResultCallback(VORTA_RealPlayResultCallback fn, void* pUser) { m_cbRealPlayResult.Set(fn, pUser); }
    void SetStopRealPlayResultCallback(VORTA_StopRealPlayResultCallback fn, void* pUser)
    {
        m_cbStopRealPlayResult.Set(fn, pUser);
    }
    ExtResult ChangePlayWindow(int32_t nPDLLHandle, int32_t nSeq, HWND hWnd);

    // ---- player controls (PlayerControls.cpp): kBadArgument for a null out pointer, kNoStream
    // without the stream or its player, kRefused when the player refused.
    ExtResult OpenAudio(int32_t nPDLLHandle, int32_t nSeq, bool bOpen, bool bShare);
    ExtResult GetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnVolume);
    ExtResult SetVolume(int32_t nPDLLHandle, int32_t nSeq, uint32_t nVolume);
    ExtResult SetAudioChannel(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t bEnable);
    ExtResult GetAudioChannelState(int32_t nPDLLHandle, int32_t nSeq, int32_t nChannel, uint8_t* pbEnabled);
    ExtResult GetAudioChannels(int32_t nPDLLHandle, int32_t nSeq, uint32_t* pnChannels);
    // kRefused also when no picture could be made (no size, too large for memory); kFileNotCreated
    // when the file could not be written.
    ExtResult PicCapture(int32_t nPDLLHandle, int32_t nSeq, int32_t nFormat, const char* szPath);
    ExtResult GetFrameTime(int32_t nPDLLHandle, int32_t nSeq, int64_t* pnTime);
    ExtResult GetPlayPos(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnPos);
    ExtResult GetColor(int32_t nPDLLHandle, int32_t nSeq, int32_t* pColor);
    ExtResult AdjustColor(int32_t nPDLLHandle, int32_t nSeq, const int32_t* pColor);
    ExtResult PlayOneByOne(int32_t nPDLLHandle, int32_t nSeq);
    ExtResult PlayOneByOneBack(int32_t nPDLLHandle, int32_t nSeq);
    ExtResult Play(int32_t nPDLLHandle, int32_t nSeq);
    // kNoMemory when the player could not be leased.
    ExtResult GetPictureSize(int32_t nPDLLHandle, int32_t nSeq, int32_t* pnWidth, int32_t* pnHeight);
    ExtResult GetRealFrameBitRate(int32_t nPDLLHandle, int32_t nSeq, double* pdBitRate);
    ExtResult SetDisplayRegion(int32_t nPDLLHandle, int32_t nSeq, int32_t nRegion, int32_t nLeft, int32_t nTop,
                               int32_t nRight, int32_t nBottom, HWND hWnd, uint8_t bEnable);

    // The camera of every running real-play stream, by stream.
    std::map<SeqKey, std::string> RealPlayCamerasForTest();
    void AdoptRealPlayCameraForTest(const SeqKey& key, const std::string& strCameraId);

private:
    uint32_t NextAsyncRequestId();

    ExtPlatform m_platform;  // a copy: its parts outlive the service, the struct itself may not
    std::atomic<uint32_t> m_nAsyncRequestId{0};
    CCallbackSlot<VORTA_RealPlayResultCallback> m_cbRealPlayResult;
    CCallbackSlot<VORTA_StopRealPlayResultCallback> m_cbStopRealPlayResult;
    nxo::DMutex m_mtxRealPlayCamera;
    std::map<SeqKey, std::string> m_mapRealPlayCamera;
};

// The live family's service (made by the composition).
CLiveService& LiveService();
