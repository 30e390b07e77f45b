#include "live/PlayerSink.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/ExtLog.h"
#include "core/ExtVocabulary.h"
#include "core/PDLLVortaExt.h"
#include "core/PlayerResult.h"
#include "stream/PlayerCallbacks.h"
#include "LumoPlayer.h"
#include "stream/MediaDataPath.h"
#include "stream/Packaging.h"

namespace {

// Provider type of a reassembled frame: its vendor code (0 for the frames the reassembler fills).
int32_t ProviderTypeOfReassembled(uint32_t nVendor)
{
    const int32_t type = ToInt(FileProviderTypeOfVendor(nVendor));
    OBJ_LOG("PlayFrame", kLogProgress, "pFrame->Reserved[0] = %d, pPlayInfo->nProviderType = %d",
            static_cast<int>(nVendor), type);
    return type;
}

// Media type 3: the stream carries a talk. Operator voice capture and the talk data handler start
// here (once per record); the device's voice is heard through the player's sound.
void OpenTalkAudio(CPDLLVortaExt* pExt, PlayInfo* pInfo)
{
    if (ITalkStreams* pTalk = pExt->TalkStreams(); pTalk != nullptr) pTalk->OpenTalkCapture(*pInfo);
    pInfo->pPlayer->openSound();
}

// Opens the player of a stream on its first frame (creates it when needed). False when the frame
// cannot open it yet (a hikvision stream still waiting for its header).
bool OpenPlayer(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
                PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt, bool bReassembled)
{
    const uint8_t* pHeader = pFrame->pFrameData;
    uint32_t nHeaderLen = pFrame->nHeaderLen;
    const ProviderType provider = ProviderTypeOf(pInfo->nProviderType);
    if (provider == ProviderType::kHikvision && !StartsWithHikHeader(pFrame->pFrameData, pFrame->nFrameLen)) {
        pHeader = kHikHeaderTemplate;
        nHeaderLen = kHikHeaderLen;
        uint8_t b[4] = {0, 0, 0, 0};
        if (pFrame->pFrameData != nullptr)
            std::memcpy(b, pFrame->pFrameData, pFrame->nFrameLen < 4 ? pFrame->nFrameLen : 4);
        OBJ_LOG("PlayFrameEx", kLogProgress, "pFrame->Reserved[0-3]:[0x%x, 0x%x, 0x%x, 0x%x]", b[0], b[1], b[2], b[3]);
        if (nBlockLen <= kHikHeaderLen) {
            pInfo->nProviderType = ToInt(ProviderType::kUnknown);
            pInfo->bWaitHeader = 1;
            return false;
        }
    }
    if (pInfo->pPlayer == nullptr) {
        OBJ_LOG("PlayFrameEx", kLogProgress, "[VORTA_EXT]First frame nSeq = %d, CameraID = %s, new CLumoPlayer(%d,%d)",
                nSeq, pInfo->strCameraId.c_str(), static_cast<int>(pInfo->nPort), pInfo->nProviderType);
        try {
            pInfo->pPlayer = new CLumoPlayer(static_cast<int32_t>(pInfo->nPort), pInfo->nProviderType);
        } catch (const std::bad_alloc&) {
            // A later frame tries again.
            OBJ_LOG("PlayFrameEx", kLogFailure, "[VORTA_EXT]new CLumoPlayer failed, nSeq = %d", nSeq);
            pInfo->bWaitHeader = 1;
            return false;
        }
        nxo::DMutexGuard guard(pExt->m_mtxFirstFrameCB);
        if (pExt->m_cbFirstFrame.fn != nullptr) {
            pExt->m_cbFirstFrame.fn(nPDLLHandle, nSeq, pInfo->strCameraId.c_str(),
                                    static_cast<uint32_t>(pInfo->strCameraId.size()), nMediaType, pInfo->nProviderType,
                                    pExt->m_cbFirstFrame.pUser);
        }
    }
    CLumoPlayer* pPlayer = pInfo->pPlayer;
    const bool bFileMode = nMediaType == ToInt(MediaType::kRecord);
    // A reassembled hikvision stream opens like a parsed one; the other reassembled streams log their
    // open in their own words and hand the received block out as their header.
    const bool bRawOpen = bReassembled && provider != ProviderType::kHikvision;
    const int32_t nModeRet = pPlayer->setStreamOpenMode(bFileMode ? STREAME_FILE : STREAME_REALTIME);
    if (bRawOpen) OBJ_LOG("PlayFrame", kLogProgress, "STREAME_REALTIME setStreamOpenMode = %d", nModeRet);
    const int32_t nOpenRet = pPlayer->openStream(pHeader, nHeaderLen, bFileMode ? kSourceBufFile : kSourceBufRealtime);
    // Every frame goes to the player in one call (provider type 3 comes in 188-byte pieces): the
    // player may take each frame with its call instead of waiting for the next one to begin.
    if (provider != ProviderType::kH3c) pPlayer->setWholeFrameInput(1);
    if (bRawOpen) {
        OBJ_LOG("PlayFrame", kLogProgress,
                bFileMode ? "STREAME_FILE openStream = %d" : "STREAME_REALTIME openStream = %d", nOpenRet);
    } else {
        OBJ_LOG("PlayFrameEx", kLogProgress,
                bFileMode ? "[STREAME_FILE]openStream = %d" : "[STREAME_REALTIME]openStream = %d", nOpenRet);
    }
    if (pInfo->bDecCallback) {
        if (bFileMode) {
            pPlayer->SetDecCallBackEx(OnPlayerDecode, pExt);
        } else {
            pPlayer->SetVisibleDecCallBack(OnPlayerDecode, pExt);
        }
    }
    if (pInfo->ivs.Shown()) {
        pInfo->ivs.Open(pInfo->nPort);
        pPlayer->setIVSCallBack(OnPlayerIvs, pInfo);
    }
    pPlayer->registerDrawFun(OnPlayerDraw, pExt);
    if (pInfo->bPlayback && pExt->m_cbDemux.IsSet()) pPlayer->SetDemuxCallBack(OnPlayerDemux, pExt);
    pPlayer->play(pInfo->hWnd);
    if (nMediaType == ToInt(MediaType::kTalk)) {
        OpenTalkAudio(pExt, pInfo);
    } else if (nMediaType == ToInt(MediaType::kLiveWithSound)) {
        pPlayer->openSound();
    }
    if (pInfo->pfnStreamData != nullptr) {
        if (bRawOpen) {
            pInfo->pfnStreamData(nPDLLHandle, nSeq, 0, pBlock, nBlockLen, BlockVendorNameOfProvider(provider),
                                 pInfo->pStreamUser);
        } else {
            pInfo->pfnStreamData(nPDLLHandle, nSeq, 0, pHeader, nHeaderLen, VendorNameOfProvider(provider),
                                 pInfo->pStreamUser);
        }
    }
    return true;
}

}  // namespace

namespace {

// A frame's data to the application's stream data callback, under the stream's vendor name.
void HandOutFrameData(int32_t nPDLLHandle, int32_t nSeq, const PlayInfo* pInfo, const uint8_t* pData, uint32_t nLen)
{
    if (pInfo->pfnStreamData == nullptr) return;
    pInfo->pfnStreamData(nPDLLHandle, nSeq, 1, pData, nLen, VendorNameOfProvider(ProviderTypeOf(pInfo->nProviderType)),
                         pInfo->pStreamUser);
}

void FeedFrame(int32_t nPDLLHandle, int32_t nSeq, PlayInfo* pInfo, const ZSP_FRAME* pFrame)
{
    CLumoPlayer* pPlayer = pInfo->pPlayer;
    const uint32_t nHeaderLen = pFrame->nHeaderLen <= pFrame->nFrameLen ? pFrame->nHeaderLen : pFrame->nFrameLen;
    const uint8_t* pData = pFrame->pFrameData + nHeaderLen;
    uint32_t nLen = pFrame->nFrameLen - nHeaderLen;
    const ProviderType provider = ProviderTypeOf(pInfo->nProviderType);
    switch (provider) {
        case ProviderType::kOwn:
            if (pPlayer != nullptr) pPlayer->inputData(pFrame->pStreamData, pFrame->nStreamLen);
            HandOutFrameData(nPDLLHandle, nSeq, pInfo, pFrame->pStreamData, pFrame->nStreamLen);
            break;
        case ProviderType::kHikvision: {
            if (pPlayer == nullptr) return;
            std::vector<uint8_t> copy;
            pData = StripEmbeddedHikHeaders(pData, nLen, copy);
            if (!PlayerSucceeded(pPlayer->inputData(pData, nLen))) {
                OBJ_LOG("PlayFrameEx", kLogFailure, "Render InputData Failed! Remain[%d]",
                        static_cast<int>(pPlayer->getSourceBufferRemain()));
            }
            HandOutFrameData(nPDLLHandle, nSeq, pInfo, pData, nLen);
            break;
        }
        case ProviderType::kH3c:
            if (pPlayer != nullptr) {
                for (uint32_t off = 0; off < nLen; off += kTsPacketLen) {
                    pPlayer->inputData(pData + off, nLen - off < kTsPacketLen ? nLen - off : kTsPacketLen);
                }
            }
            HandOutFrameData(nPDLLHandle, nSeq, pInfo, pData, nLen);
            break;
        default:
            if (pPlayer != nullptr) pPlayer->inputData(pData, nLen);
            break;
    }
}

void DispatchFrame(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
                   PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt, bool bReassembled)
{
    if (pInfo == nullptr || pFrame == nullptr || pExt == nullptr) return;
    pExt->RearmTimer(pInfo->timer.Id());
    if (pFrame->nFrameType == ZSP_FRAME_VIDEO && pFrame->nEncodeType != ZSP_ENC_UNKNOWN)
        pInfo->nVideoEncodeType = pFrame->nEncodeType;
    if (ProviderTypeOf(pInfo->nProviderType) == ProviderType::kUnknown) {
        pInfo->nProviderType =
            bReassembled ? ProviderTypeOfReassembled(pFrame->nVendor) : ToInt(ProviderTypeOfVendor(pFrame->nVendor));
    }
    if (pInfo->bWaitHeader) {
        pInfo->bWaitHeader = 0;
        if (!OpenPlayer(nPDLLHandle, nSeq, nMediaType, pBlock, nBlockLen, pInfo, pFrame, pExt, bReassembled)) return;
    }
    if (pFrame->nFrameType == ZSP_FRAME_NONE || pFrame->pFrameData == nullptr) return;
    FeedFrame(nPDLLHandle, nSeq, pInfo, pFrame);
}

}  // namespace

void PlayFrameEx(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
                 PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt)
{
    DispatchFrame(nPDLLHandle, nSeq, nMediaType, pBlock, nBlockLen, pInfo, pFrame, pExt, false);
}

void PlayFrame(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
               PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt)
{
    DispatchFrame(nPDLLHandle, nSeq, nMediaType, pBlock, nBlockLen, pInfo, pFrame, pExt, true);
}

namespace {

// Every frame of a play record goes to its player; the end of a playback's input tells the player,
// so that it hands out the frame its own parser holds as well.
class CPlayerSink : public IPlaySink {
public:
    void OnFrame(PlayContext& ctx, const ZSP_FRAME& frame, const MediaBlock& block, bool bReassembled) override
    {
        DispatchFrame(ctx.nPDLLHandle, ctx.nSeq, ctx.nMediaType, block.pData, block.nLen, &ctx.info, &frame, &ctx.ext,
                      bReassembled);
    }
    void OnInputEnd(PlayContext& ctx) override
    {
        if (ctx.info.pPlayer != nullptr) ctx.info.pPlayer->inputEnd();
    }
};

}  // namespace

IPlaySink& PlayerSink()
{
    static CPlayerSink sink;
    return sink;
}
