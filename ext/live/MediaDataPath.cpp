#include "MediaDataPath.h"

#include <cstring>
#include <new>
#include <vector>

#include "ExtLog.h"
#include "H264FragmentAssembler.h"
#include "LumoPlayer.h"
#include "PDLLVortaExt.h"
#include "PlayerCallbacks.h"
#include "Vorta_Core.h"
#include "ConverterRecord.h"
#include "VortaIvs.h"

namespace {

constexpr int32_t kMediaPlayback = 2;
constexpr int32_t kMediaTalk = 3;
constexpr int32_t kMediaSoundOn = 5;
constexpr uint32_t kVovuWrapHead = 32;
constexpr uint32_t kVovuWrapTail = 8;

}  // namespace

bool UnwrapFragmentPacket(const uint8_t* pData, uint32_t nLen, const uint8_t*& pPacket, uint32_t& nPacketLen)
{
    pPacket = pData;
    nPacketLen = nLen;
    // A block without the mark, or too short to hold it, is passed on whole as a bare packet.
    if (nLen < 4 || std::memcmp(pData, "VOVU", 4) != 0) return true;
    // A wrapped block of 140 bytes yields 100 bytes from offset 32. One of exactly 40 yields an
    // empty packet and still returns true; the reassembler then turns it down.
    if (nLen < kVovuWrapHead + kVovuWrapTail) return false;
    pPacket = pData + kVovuWrapHead;
    nPacketLen = nLen - kVovuWrapHead - kVovuWrapTail;
    return true;
}

// Shared with the download path, which writes the same header into its files.
const uint8_t kHikHeaderTemplate[kHikHeaderLen] = {0x49, 0x4D, 0x4B, 0x48, 0x01, 0x01, 0x00, 0x00, 0x02, 0x00,
                                                   0x01, 0x00, 0x21, 0x72, 0x01, 0x10, 0x80, 0x3E, 0x00, 0x00,
                                                   0x80, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

bool StartsWithHikHeader(const uint8_t* p, uint32_t nLen)
{
    // Only the 4-byte mark is tested here. A caller that needs all 40 header bytes has to check
    // the length itself, as StripEmbeddedHikHeaders does.
    return p != nullptr && nLen >= 4 && (std::memcmp(p, "IMKH", 4) == 0 || std::memcmp(p, "4HKH", 4) == 0);
}

namespace {

// Provider type of a reassembled frame: its vendor code (0 for the frames the reassembler fills).
int32_t ProviderTypeOfReassembled(uint32_t nVendor)
{
    int32_t type;
    // The mapping differs from ProviderTypeOfVendor: vendor 2 gives 2 here but 4 there, and an
    // unlisted code such as 7 stays 7 here but becomes 1 there.
    if (nVendor == 1 || nVendor == 2) {
        OBJ_LOG("PlayFrame", kLogProgress, "pFrame->Reserved[0] = %d, pPlayInfo->nProviderType = 2",
                static_cast<int>(nVendor));
        return 2;
    }
    if (nVendor == 0) {
        type = 1;
    } else if (nVendor == 85) {
        type = 10;
    } else {
        type = static_cast<int32_t>(nVendor);
    }
    OBJ_LOG("PlayFrame", kLogProgress, "pFrame->Reserved[0] = %d, pPlayInfo->nProviderType = %d",
            static_cast<int>(nVendor), type);
    return type;
}

// Media type 3: the stream carries a talk. Operator voice capture and the talk data handler start
// here (once per record); the device's voice is heard through the player's sound.
void OpenTalkAudio(CPDLLVortaExt* pExt, PlayInfo* pInfo)
{
    pExt->OpenTalkCapture(*pInfo);
    pInfo->pPlayer->openSound();
}

// Opens the player of a stream on its first frame (creates it when needed). False when the frame
// cannot open it yet (a hikvision stream still waiting for its header).
bool OpenPlayer(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
                PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt, bool bReassembled)
{
    const uint8_t* pHeader = pFrame->pFrameData;
    uint32_t nHeaderLen = pFrame->nHeaderLen;
    if (pInfo->nProviderType == 2 && !StartsWithHikHeader(pFrame->pFrameData, pFrame->nFrameLen)) {
        pHeader = kHikHeaderTemplate;
        nHeaderLen = kHikHeaderLen;
        uint8_t b[4] = {0, 0, 0, 0};
        if (pFrame->pFrameData != nullptr)
            std::memcpy(b, pFrame->pFrameData, pFrame->nFrameLen < 4 ? pFrame->nFrameLen : 4);
        OBJ_LOG("PlayFrameEx", kLogProgress, "pFrame->Reserved[0-3]:[0x%x, 0x%x, 0x%x, 0x%x]", b[0], b[1], b[2], b[3]);
        if (nBlockLen <= kHikHeaderLen) {
            pInfo->nProviderType = 0;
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
    const bool bFileMode = nMediaType == kMediaPlayback;
    // A reassembled hikvision stream opens like a parsed one; the other reassembled streams log their
    // open in their own words and hand the received block out as their header.
    const bool bRawOpen = bReassembled && pInfo->nProviderType != 2;
    const int32_t nModeRet = pPlayer->setStreamOpenMode(bFileMode ? STREAME_FILE : STREAME_REALTIME);
    if (bRawOpen) OBJ_LOG("PlayFrame", kLogProgress, "STREAME_REALTIME setStreamOpenMode = %d", nModeRet);
    const int32_t nOpenRet = pPlayer->openStream(pHeader, nHeaderLen, bFileMode ? kSourceBufFile : kSourceBufRealtime);
    // Every frame goes to the player in one call (provider type 3 comes in 188-byte pieces): the
    // player may take each frame with its call instead of waiting for the next one to begin.
    if (pInfo->nProviderType != 3) pPlayer->setWholeFrameInput(1);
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
    if (pInfo->bIvsShow) {
        VIVS_InitPort(pInfo->nPort);
        for (int kind = VIVS_KIND_RULE; kind <= VIVS_KIND_ALARM; ++kind)
            VIVS_SetupKind(pInfo->nPort, kind, 0xFFFFFFFF, 0, 0);
        pPlayer->setIVSCallBack(OnPlayerIvs, pInfo);
    }
    pPlayer->registerDrawFun(OnPlayerDraw, pExt);
    if (pInfo->bPlayback && pExt->m_cbDemux.IsSet()) pPlayer->SetDemuxCallBack(OnPlayerDemux, pExt);
    pPlayer->play(pInfo->hWnd);
    if (nMediaType == kMediaTalk) {
        OpenTalkAudio(pExt, pInfo);
    } else if (nMediaType == kMediaSoundOn) {
        pPlayer->openSound();
    }
    if (pInfo->pfnStreamData != nullptr) {
        if (bRawOpen) {
            const char* szVendor = pInfo->nProviderType == 1 ? "zentro" : pInfo->nProviderType == 3 ? "h3c" : "TS";
            pInfo->pfnStreamData(nPDLLHandle, nSeq, 0, pBlock, nBlockLen, szVendor, pInfo->pStreamUser);
        } else {
            pInfo->pfnStreamData(nPDLLHandle, nSeq, 0, pHeader, nHeaderLen, VendorNameOfProvider(pInfo->nProviderType),
                                 pInfo->pStreamUser);
        }
    }
    return true;
}

}  // namespace

// Removes every embedded 40-byte vendor header from data[0..len) in one pass; copies only when one
// is found. A header is removed where at least one byte follows it; the bytes after a removed one
// are tested again from the same position, so headers in a row all go.
const uint8_t* StripEmbeddedHikHeaders(const uint8_t* pData, uint32_t& nLen, std::vector<uint8_t>& copy)
{
    constexpr uint32_t kMinTail = kHikHeaderLen + 1;
    uint32_t r = 0;
    // Find the first header without copying anything.
    while (nLen - r >= kMinTail && !StartsWithHikHeader(pData + r, nLen - r)) ++r;
    // Fewer than 41 bytes left means that the search ended without a hit. The input then goes back
    // as it is, and copy stays untouched.
    if (nLen < kMinTail || nLen - r < kMinTail) return pData;
    // From here on the result points into copy, so the caller must keep the vector alive for as
    // long as it uses the data.
    copy.resize(nLen);
    uint8_t* out = copy.data();
    std::memcpy(out, pData, r);
    uint32_t w = r;
    // Closes the gaps while copying: 100 bytes with a header at offset 10 keep bytes 0 to 9 and 50
    // to 99, so nLen becomes 60. A second header right behind, at offset 50, would leave 20.
    while (r < nLen) {
        if (nLen - r >= kMinTail && StartsWithHikHeader(pData + r, nLen - r)) {
            r += kHikHeaderLen;
        } else {
            out[w++] = pData[r++];
        }
    }
    nLen = w;
    copy.resize(w);
    return copy.data();
}

namespace {

void FeedFrame(int32_t nPDLLHandle, int32_t nSeq, PlayInfo* pInfo, const ZSP_FRAME* pFrame)
{
    CLumoPlayer* pPlayer = pInfo->pPlayer;
    const uint32_t nHeaderLen = pFrame->nHeaderLen <= pFrame->nFrameLen ? pFrame->nHeaderLen : pFrame->nFrameLen;
    const uint8_t* pData = pFrame->pFrameData + nHeaderLen;
    uint32_t nLen = pFrame->nFrameLen - nHeaderLen;
    switch (pInfo->nProviderType) {
        case 1:
            if (pPlayer != nullptr) pPlayer->inputData(pFrame->pStreamData, pFrame->nStreamLen);
            if (pInfo->pfnStreamData != nullptr) {
                pInfo->pfnStreamData(nPDLLHandle, nSeq, 1, pFrame->pStreamData, pFrame->nStreamLen, "zentro",
                                     pInfo->pStreamUser);
            }
            break;
        case 2: {
            if (pPlayer == nullptr) return;
            std::vector<uint8_t> copy;
            pData = StripEmbeddedHikHeaders(pData, nLen, copy);
            if (pPlayer->inputData(pData, nLen) == 0) {
                OBJ_LOG("PlayFrameEx", kLogFailure, "Render InputData Failed! Remain[%d]",
                        static_cast<int>(pPlayer->getSourceBufferRemain()));
            }
            if (pInfo->pfnStreamData != nullptr) {
                pInfo->pfnStreamData(nPDLLHandle, nSeq, 1, pData, nLen, "hikvision", pInfo->pStreamUser);
            }
            break;
        }
        case 3:
            if (pPlayer != nullptr) {
                for (uint32_t off = 0; off < nLen; off += kTsPacketLen) {
                    pPlayer->inputData(pData + off, nLen - off < kTsPacketLen ? nLen - off : kTsPacketLen);
                }
            }
            if (pInfo->pfnStreamData != nullptr) {
                pInfo->pfnStreamData(nPDLLHandle, nSeq, 1, pData, nLen, "h3c", pInfo->pStreamUser);
            }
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
    pExt->RearmTimer(pInfo->nTimerId);
    if (pFrame->nFrameType == ZSP_FRAME_VIDEO && pFrame->nEncodeType != ZSP_ENC_UNKNOWN)
        pInfo->nVideoEncodeType = pFrame->nEncodeType;
    if (pInfo->nProviderType == 0) {
        pInfo->nProviderType =
            bReassembled ? ProviderTypeOfReassembled(pFrame->nVendor) : ProviderTypeOfVendor(pFrame->nVendor);
    }
    if (pInfo->bWaitHeader) {
        pInfo->bWaitHeader = 0;
        if (!OpenPlayer(nPDLLHandle, nSeq, nMediaType, pBlock, nBlockLen, pInfo, pFrame, pExt, bReassembled)) return;
    }
    if (pFrame->nFrameType == ZSP_FRAME_NONE || pFrame->pFrameData == nullptr) return;
    FeedFrame(nPDLLHandle, nSeq, pInfo, pFrame);
}

}  // namespace

int32_t ProviderTypeOfVendor(uint32_t nVendor)
{
    switch (nVendor) {
        case 1: return 2;
        case 2: return 4;
        case 3: return 3;
        case 85: return 10;
        // The fallback is 1 and no branch gives 0, since 0 in a record means that the type is
        // still undecided.
        default: return 1;
    }
}

const char* VendorNameOfProvider(int32_t nProviderType)
{
    switch (nProviderType) {
        case 2: return "hikvision";
        case 3: return "h3c";
        // Types 4 and 10 have no name of their own and are reported like type 1.
        default: return "zentro";
    }
}

void PlayFrameEx(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
                 PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt)
{
    DispatchFrame(nPDLLHandle, nSeq, nMediaType, pBlock, nBlockLen, pInfo, pFrame, pExt, false);
}

void PlayFrame(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
               PlayInfo* pInfo, const ZSP_FRAME* pFrame, CPDLLVortaExt* pExt)
{
    // The flag selects ProviderTypeOfReassembled and, for all provider types but 2, the raw
    // opening that hands out the received block as header.
    DispatchFrame(nPDLLHandle, nSeq, nMediaType, pBlock, nBlockLen, pInfo, pFrame, pExt, true);
}

void FlowControl(int32_t nPDLLHandle, int32_t nSeq, PlayInfo* pInfo, uint32_t nBlockLen)
{
    if (pInfo == nullptr || pInfo->pPlayer == nullptr) return;
    const int32_t nBlock = static_cast<int32_t>(nBlockLen);
    if (nBlock > pInfo->nMaxDataLen) pInfo->nMaxDataLen = nBlock;
    if (pInfo->nMaxDataLen < 0x300000) pInfo->nMaxDataLen = 0x300000;
    const uint32_t nRemain = pInfo->pPlayer->getSourceBufferRemain();
    // Signed 64-bit, so a fill above the assumed size gives a negative value and counts as full.
    // The size is that of file mode: a real-time stream with at most 10,485,760 bytes queued has
    // at least 91,914,240 free by this sum and is not paused.
    const int64_t nFree = static_cast<int64_t>(kSourceBufFile) - nRemain;
    // Two limits keep the stream from switching back and forth: it pauses once 51,200,000 bytes or
    // more are queued and resumes only below 20,480,000. In between, bFlowPaused keeps its state.
    if (pInfo->bFlowPaused && nFree > kFlowResumeFree) {
        VORTA_ResumeRecordStreamBySeq(nPDLLHandle, nSeq, 10000);
        pInfo->bFlowPaused = 0;
    } else if (!pInfo->bFlowPaused && nFree <= kFlowPauseFree) {
        VORTA_PauseRecordStreamBySeq(nPDLLHandle, nSeq, 10000);
        pInfo->bFlowPaused = 1;
    }
}

namespace {

// Every frame the stream's parser hands out now goes to PlayFrameEx (pBlock: the block that completed
// them, null at the end of the input).
void PlayParsedFrames(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, const uint8_t* pBlock, uint32_t nBlockLen,
                      PlayInfo* pInfo, CPDLLVortaExt* pExt)
{
    ZSP_FRAME frame;
    while (ZSP_GetFrame(static_cast<int>(pInfo->hParser), &frame) == 0) {
        pInfo->gopKeeper.OnFrame(frame);
        if (frame.pFrameData == nullptr) continue;
        PlayFrameEx(nPDLLHandle, nSeq, nMediaType, pBlock, nBlockLen, pInfo, &frame, pExt);
    }
}

// The end block of a playback: no next frame will begin, so the frame the parser holds until then
// (program and transport streams, elementary streams) is the last one and goes out now, and the player
// is told that its input ended, so that it hands out the frame its own parser holds as well.
void EndPlaybackInput(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, PlayInfo* pInfo, CPDLLVortaExt* pExt)
{
    if (pInfo->hParser != 0) {
        ZSP_Flush(static_cast<int>(pInfo->hParser));
        PlayParsedFrames(nPDLLHandle, nSeq, nMediaType, nullptr, 0, pInfo, pExt);
    }
    if (pInfo->pPlayer != nullptr) pInfo->pPlayer->inputEnd();
}

int32_t HandleMediaData(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId, int32_t nValue,
                        const uint8_t* pData, int32_t nDataLen, CPDLLVortaExt* pExt)
{
    nxo::DMutexGuard guard(pExt->m_mtxSeqToPlayer);
    auto it = pExt->m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == pExt->m_mapSeqToPlayer.end()) return -1;
    PlayInfo* pInfo = &it->second;
    if (pInfo->nPort == kNoPort) return -1;
    if (nDataLen == 0 && nMediaType == kMediaPlayback) {
        EndPlaybackInput(nPDLLHandle, nSeq, nMediaType, pInfo, pExt);
        {
            nxo::DMutexGuard cbGuard(pExt->m_mtxCallback);
            if (pExt->m_cbComplete.fn != nullptr) {
                pExt->m_cbComplete.fn(nPDLLHandle, nSeq, nMediaType, pNodeId, nValue, pExt->m_cbComplete.pUser);
            }
        }
        pExt->DisarmTimer(pInfo->nTimerId);
        return 0;
    }
    if (nDataLen < 0 || (pData == nullptr && nDataLen != 0)) return -1;
    const uint32_t nLen = static_cast<uint32_t>(nDataLen);
    if (pInfo->nDeviceType == kDeviceTypeFragments) {
        const uint8_t* pPacket = nullptr;
        uint32_t nPacketLen = 0;
        if (!UnwrapFragmentPacket(pData, nLen, pPacket, nPacketLen)) return -1;
        ZSP_FRAME frame;
        if (ReassembleH264Fragment(pInfo, nMediaType, pPacket, nPacketLen, &frame)) {
            PlayFrame(nPDLLHandle, nSeq, nMediaType, pData, nLen, pInfo, &frame, pExt);
        }
        return 0;
    }
    if (pInfo->hParser == 0) {
        const int h = ZSP_CreateParser(kParserBufSize);
        if (h <= 0) return -1;
        pInfo->hParser = h;
    }
    const int h = static_cast<int>(pInfo->hParser);
    static const uint8_t kEmpty = 0;
    const int nInputRet = ZSP_InputData(h, pData != nullptr ? pData : &kEmpty, nLen);
    pInfo->gopKeeper.OnInput(pData, nLen, nInputRet == 0);
    // Frames the analyzer queued before an input error are still good: take them all the same.
    PlayParsedFrames(nPDLLHandle, nSeq, nMediaType, pData, nLen, pInfo, pExt);
    // Program streams are checked with each block, the others by the playback timer's tick only.
    if (pInfo->nProviderType == 2) FlowControl(nPDLLHandle, nSeq, pInfo, nLen);
    FeedConverterRecord(*pInfo, pData, nLen, nInputRet == 0);
    return nInputRet != 0 ? -1 : 0;
}

}  // namespace

int32_t MediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId, int32_t nValue,
                          const uint8_t* pData, int32_t nDataLen, void* pUser)
{
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    if (pExt == nullptr) return -1;
    // Only std::bad_alloc is turned into -1 here, so code called below must not let any other
    // exception out.
    try {
        return HandleMediaData(nPDLLHandle, nSeq, nMediaType, pNodeId, nValue, pData, nDataLen, pExt);
    } catch (const std::bad_alloc&) {
        // The core SDK's thread must not see an exception: the block is dropped.
        OBJ_LOG("MediaDataCallback", kLogFailure, "[VORTA_EXT]out of memory, block of nSeq = %d dropped", nSeq);
        return -1;
    }
}
