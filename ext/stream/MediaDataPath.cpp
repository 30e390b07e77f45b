#include "stream/MediaDataPath.h"

#include <new>
#include <vector>

#include "core/ExtLog.h"
#include "core/ExtVocabulary.h"
#include "core/PDLLVortaExt.h"
#include "LumoPlayer.h"
#include "stream/Packaging.h"
#include "Vorta_Core.h"

namespace {

// The registered play sinks, in order (filled at library load, read-only afterwards).
std::vector<IPlaySink*>& PlaySinks()
{
    static std::vector<IPlaySink*> sinks;
    return sinks;
}

// The pipeline's frames of a play record: the group of pictures follows every parsed block and
// frame; each frame with data goes to every play sink.
class CPlayRecordSink : public IMediaSink {
public:
    CPlayRecordSink(PlayContext& ctx, CGopKeeper& gop) : m_ctx(ctx), m_gop(gop) {}
    void OnBlock(const MediaBlock& block, bool bParsed) override { m_gop.OnInput(block.pData, block.nLen, bParsed); }
    void OnFrame(const ZSP_FRAME& frame, const MediaBlock& block, bool bReassembled) override
    {
        if (!bReassembled) {
            m_gop.OnFrame(frame);
            if (frame.pFrameData == nullptr) return;
        }
        for (IPlaySink* pSink : PlaySinks()) pSink->OnFrame(m_ctx, frame, block, bReassembled);
    }

private:
    PlayContext& m_ctx;
    CGopKeeper& m_gop;
};

// The end block of a playback: no next frame will begin, so the frame the parser holds until then
// (program and transport streams, elementary streams) is the last one and goes out now, and the
// sinks are told that the input ended.
void EndPlaybackInput(PlayContext& ctx)
{
    if (ctx.info.pStream != nullptr) {
        CPlayStream& stream = PlayStreamOf(ctx.info);
        CPlayRecordSink sink(ctx, stream.gop);
        stream.pipeline.Flush(sink);
    }
    for (IPlaySink* pSink : PlaySinks()) pSink->OnInputEnd(ctx);
}

int32_t HandleMediaData(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId, int32_t nValue,
                        const uint8_t* pData, int32_t nDataLen, CPDLLVortaExt* pExt)
{
    nxo::DMutexGuard guard(pExt->m_mtxSeqToPlayer);
    auto it = pExt->m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == pExt->m_mapSeqToPlayer.end()) return -1;
    PlayInfo& info = it->second;
    if (info.nPort == kNoPort) return -1;
    PlayContext ctx{nPDLLHandle, nSeq, nMediaType, info, *pExt};
    if (nDataLen == 0 && nMediaType == ToInt(MediaType::kRecord)) {
        EndPlaybackInput(ctx);
        {
            nxo::DMutexGuard cbGuard(pExt->m_mtxCallback);
            if (pExt->m_cbComplete.fn != nullptr) {
                pExt->m_cbComplete.fn(nPDLLHandle, nSeq, nMediaType, pNodeId, nValue, pExt->m_cbComplete.pUser);
            }
        }
        info.timer.Reset();
        return 0;
    }
    if (nDataLen < 0 || (pData == nullptr && nDataLen != 0)) return -1;
    const uint32_t nLen = static_cast<uint32_t>(nDataLen);
    CPlayStream& stream = PlayStreamOf(info);
    CPlayRecordSink sink(ctx, stream.gop);
    const bool bFragments = info.nDeviceType == ToInt(DeviceType::kH264Fragments);
    const CMediaPipeline::EInput eInput = stream.pipeline.Input(pData, nLen, bFragments, sink);
    if (bFragments) return eInput == CMediaPipeline::EInput::kTaken ? 0 : -1;
    if (eInput == CMediaPipeline::EInput::kNoParser) return -1;
    const bool bParsed = eInput == CMediaPipeline::EInput::kTaken;
    // Program streams are checked with each block, the others by the playback timer's tick only.
    if (ProviderTypeOf(info.nProviderType) == ProviderType::kHikvision) FlowControl(nPDLLHandle, nSeq, &info, nLen);
    const MediaBlock block{pData, nLen};
    for (IPlaySink* pSink : PlaySinks()) pSink->OnBlock(ctx, block, bParsed);
    return bParsed ? 0 : -1;
}

}  // namespace

CPlayStream& PlayStreamOf(PlayInfo& info)
{
    // Only the stream layer fills the slot, always with a CPlayStream.
    if (info.pStream == nullptr) info.pStream = std::make_unique<CPlayStream>();
    return static_cast<CPlayStream&>(*info.pStream);
}

const CPlayStream* FindPlayStream(const PlayInfo& info)
{
    return static_cast<const CPlayStream*>(info.pStream.get());
}

void RegisterPlaySink(IPlaySink& sink)
{
    PlaySinks().push_back(&sink);
}

void FlowControl(int32_t nPDLLHandle, int32_t nSeq, PlayInfo* pInfo, uint32_t nBlockLen)
{
    if (pInfo == nullptr || pInfo->pPlayer == nullptr) return;
    const int32_t nBlock = static_cast<int32_t>(nBlockLen);
    if (nBlock > pInfo->nMaxDataLen) pInfo->nMaxDataLen = nBlock;
    if (pInfo->nMaxDataLen < 0x300000) pInfo->nMaxDataLen = 0x300000;
    const uint32_t nRemain = pInfo->pPlayer->getSourceBufferRemain();
    const int64_t nFree = static_cast<int64_t>(kSourceBufFile) - nRemain;
    if (pInfo->bFlowPaused && nFree > kFlowResumeFree) {
        VORTA_ResumeRecordStreamBySeq(nPDLLHandle, nSeq, 10000);
        pInfo->bFlowPaused = 0;
    } else if (!pInfo->bFlowPaused && nFree <= kFlowPauseFree) {
        VORTA_PauseRecordStreamBySeq(nPDLLHandle, nSeq, 10000);
        pInfo->bFlowPaused = 1;
    }
}

int32_t MediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* pNodeId, int32_t nValue,
                          const uint8_t* pData, int32_t nDataLen, void* pUser)
{
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    if (pExt == nullptr) return -1;
    try {
        return HandleMediaData(nPDLLHandle, nSeq, nMediaType, pNodeId, nValue, pData, nDataLen, pExt);
    } catch (const std::bad_alloc&) {
        // The core SDK's thread must not see an exception: the block is dropped.
        OBJ_LOG("MediaDataCallback", kLogFailure, "[VORTA_EXT]out of memory, block of nSeq = %d dropped", nSeq);
        return -1;
    }
}
