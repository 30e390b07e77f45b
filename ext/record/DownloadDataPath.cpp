// What a download does with the blocks the core SDK delivers: supervision timer, output files and
// partitions, the frame write into file, converter and data callback, progress; the AVI output
// through recording players.
#include <memory>
#include <mutex>
#include <utility>

#include "record/DownloadInfo.h"
#include "core/PDLLVortaExt.h"
#include "record/RecordService.h"
#include "core/ExtLog.h"
#include "core/ExtVocabulary.h"
#include "stream/MediaPipeline.h"
#include "stream/Packaging.h"
#include "stream/RecordFrameWriter.h"
#include "VortaConverter.h"

namespace {

// Every block with data proves the download alive for the disconnect interval. A cascaded camera's
// platform ("@" in its id) sends no end block: each of its blocks arms the end instead, which 3 s of
// silence bring.
void RearmOnData(DownloadInfo& info)
{
    info.supervision.OnData(info.strCameraId.find('@') != std::string::npos, VortaDllExt.m_IntervalTime.load());
}

void ArmEnd(DownloadInfo& info, const char* szFunc)
{
    if (!info.supervision.ArmEnd()) return;
    VORTA_LOG("PDLLVortaExt", szFunc, kLogProgress,
              "[VORTA_EXT]playback or download over! StartTimer()pInfo->nTimeInterval = 3000");
}

// The three sinks of a frame write, in order: file, converter, data callback.
class DownloadSink : public IFramePieceSink {
public:
    DownloadSink(DownloadInfo& info, int32_t nPDLLHandle, int32_t nSeq) : m_info(info), m_h(nPDLLHandle), m_seq(nSeq) {}
    void Put(int32_t nKind, const uint8_t* pData, uint32_t nLen, const char* szVendor, bool bBlockCopy) override
    {
        if (m_info.bRemoved || nLen == 0) return;
        if (!bBlockCopy) {
            if (m_info.file.Handle() != nullptr) {
                // A refused write is counted and logged with the block's loss.
                WriteToFile(m_info.file.Handle(), pData, nLen);
                m_info.file.CountWritten(nLen);
            }
            // A converter that refuses (a codec its container cannot carry, a failed write) loses
            // the piece as a full disk does.
            if (m_info.converter && !m_info.converter.Input(pData, nLen)) CountRefused(nLen);
        }
        if (m_info.cbData.fn != nullptr)
            m_info.cbData.fn(m_h, m_seq, nKind, pData, nLen, szVendor, m_info.cbData.pUser);
    }

private:
    DownloadInfo& m_info;
    int32_t m_h;
    int32_t m_seq;
};

// Closes the loss count of the block whose frames were just taken: stream bytes that reached no
// output (skipped by the parser, in records that are not written, refused by the file) are logged
// once for the block and make it a lost block, as one that no file could take (bNoFile).
void CloseBlockLoss(DownloadInfo& info, int h, CStreamLossMeter::EEnd eEnd, uint64_t nRefused, bool bNoFile)
{
    const uint64_t lost = info.loss.EndBlock(h, eEnd, nRefused);
    if (lost > 0) {
        OBJ_LOG("fnMediaDataCallback", kLogFailure,
                "[VORTA_EXT]download nSeq=%u lost %llu bytes of the stream in this block (%llu bytes so far)",
                info.nSeq, static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(info.loss.LostBytes()));
    }
    if (lost > 0 || bNoFile) ++info.nLostBlocks;
}

// Progress while the data arrive stops at 99: 100 is reported once, by the end of the download
// (just before finished), so that an application closing its progress display at 100 sees the end.
void ReportProgress(DownloadInfo& info, int32_t nPDLLHandle, int32_t nSeq)
{
    constexpr uint32_t kMaxBeforeEnd = 99;
    if (info.bRemoved || info.supervision.Phase() == DownloadPhase::kEnded) return;
    const uint32_t old = info.nPercent;
    if (info.nTotalBytes != 0) {
        const uint32_t percent = static_cast<uint32_t>(
            static_cast<double>(info.nRecvBytes) / static_cast<double>(info.nTotalBytes) * 100.0 + 0.5);
        info.nPercent = percent < kMaxBeforeEnd ? percent : kMaxBeforeEnd;
    }
    if (info.cbProgress.fn != nullptr && info.nPercent > old) {
        info.cbProgress.fn(nPDLLHandle, nSeq, static_cast<int32_t>(info.nPercent), info.cbProgress.pUser);
    }
}

// A download's frames out of its pipeline: into the file, converter and data callback by the frame
// write rules, or (AVI) into the recording player, which loses frames the parser marks damaged,
// frames without a frame type and frames it did not take. The loss meter counts what each block
// brought and which of its frames were written (a fragment stream, which has no parser, never
// closes a block's count).
class CDownloadFrames : public IMediaSink {
public:
    CDownloadFrames(DownloadInfo& info, int32_t nPDLLHandle, int32_t nSeq, CExtPlayerFactory& players)
        : m_info(info), m_pieces(info, nPDLLHandle, nSeq), m_players(players)
    {}
    void OnBlock(const MediaBlock& block, bool bParsed) override
    {
        m_info.loss.OnInput(block.nLen);
        m_bRefused = !bParsed;
    }
    void OnFrame(const ZSP_FRAME& frame, const MediaBlock& block, bool) override
    {
        if (m_info.nFormat == kDownloadFormatAvi) {
            // The recording player is given nothing of a block the parser refused.
            if (!m_bRefused) m_info.loss.OnRecord(frame, m_info.avi.OnFrame(frame, m_info.file.Name(), m_players));
            return;
        }
        const bool bWritten = WriteFramePieces(m_info.nProviderKind, frame, block.pData, block.nLen, m_pieces);
        m_info.loss.OnRecord(frame, bWritten);
    }
    bool Stopped() const override { return m_info.bRemoved; }
    // Closes the loss count of the block whose frames were just taken (see CloseBlockLoss).
    void CloseBlock(CStreamLossMeter::EEnd eEnd, bool bNoFile)
    {
        if (!m_info.bRemoved) CloseBlockLoss(m_info, m_info.pipeline.Parser(), eEnd, m_pieces.TakeUnwritten(), bNoFile);
    }

private:
    DownloadInfo& m_info;
    DownloadSink m_pieces;
    CExtPlayerFactory& m_players;
    bool m_bRefused = false;
};

// The download a block of the core SDK is for (user data = the record service), locked while the
// block is handled.
struct DownloadOfBlock {
    CRecordService* pService = nullptr;
    // Declared before the lock, so the lock is released before a last reference frees the record.
    std::shared_ptr<DownloadInfo> pInfo;
    std::unique_lock<nxo::DMutex> lock;

    // False when there is no such download (or it was just torn down).
    bool Lock(void* pUser, int32_t nPDLLHandle, int32_t nSeq)
    {
        pService = static_cast<CRecordService*>(pUser);
        if (pService != nullptr) pInfo = pService->LockDownload(SeqKey{nPDLLHandle, nSeq}, lock);
        return pInfo != nullptr;
    }
};

}  // namespace

void WriteHeldDownloadFrames(DownloadInfo& info, CStreamLossMeter::EEnd eEnd, CExtPlayerFactory& players)
{
    if (eEnd == CStreamLossMeter::EEnd::kStreamEnd) info.bStreamEnded = true;
    // A teardown stops the AVI players at once: nothing more is given to them.
    const bool bAvi = info.nFormat == kDownloadFormatAvi;
    if (!info.pipeline.HasParser() || info.bRemoved || (bAvi && eEnd == CStreamLossMeter::EEnd::kStop)) return;
    CDownloadFrames frames(info, info.nPDLLHandle, static_cast<int32_t>(info.nSeq), players);
    info.pipeline.Flush(frames);
    frames.CloseBlock(eEnd, false);
    if (bAvi) {
        // The recording player's own parser holds the last frame until the next begins: none will.
        if (eEnd == CStreamLossMeter::EEnd::kStreamEnd && !info.bRemoved) info.avi.InputEnd();
        return;
    }
    // What the file still buffers is written now, while a refusal (a full disk) can be reported.
    if (eEnd == CStreamLossMeter::EEnd::kStreamEnd && !info.bRemoved && !info.file.Flush()) {
        OBJ_LOG("fnMediaDataCallback", kLogFailure, "[VORTA_EXT]download nSeq=%u: the end of %s cannot be written",
                info.nSeq, info.file.Name());
        ++info.nLostBlocks;
    }
}

void FinishDownloadContainer(DownloadInfo& info)
{
    if (!info.converter || info.bRemoved) return;
    const int err = info.converter.Finish();
    if (err != VCONV_OK) {
        OBJ_LOG("OnDownloadTimeout", kLogFailure, "[VORTA_EXT]download nSeq=%u: %s is incomplete (converter error %d)",
                info.nSeq, info.file.Name(), err);
        ++info.nLostBlocks;
    }
}

void ReleaseDownload(DownloadInfo& info, bool bDrain)
{
    info.supervision.Reset();
    info.avi.Release(bDrain);
    info.file.Close();
    info.converter.Reset();
    info.pipeline.Reset();
    info.bRemoved = true;
}

int32_t fnMediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* /*pNodeId*/,
                            int32_t /*nValue*/, const uint8_t* pData, int32_t nDataLen, void* pUser)
{
    DownloadOfBlock dl;
    if (!dl.Lock(pUser, nPDLLHandle, nSeq)) return 0;
    CRecordService* pService = dl.pService;
    DownloadInfo& info = *dl.pInfo;
    if (nDataLen > 0 && pData == nullptr) return -1;
    bool bNoFile = false;
    if (nDataLen > 0) {
        RearmOnData(info);
        // A block that no file can take is lost for the file (the converter and the data callback
        // still get it); it is counted so that the end of the download reports it.
        bNoFile = !info.converter && !info.file.Choose();
    }
    if (nDataLen < 1) {
        if (nDataLen == 0 && nMediaType == ToInt(MediaType::kRecord)) {
            // The stream has ended: frames the parser still holds (a packaging whose frames end only
            // where the next begins) belong to the file too.
            WriteHeldDownloadFrames(info, CStreamLossMeter::EEnd::kStreamEnd, pService->Platform().players);
            ArmEnd(info, "fnMediaDataCallback");
            return 1;
        }
        ReportProgress(info, nPDLLHandle, nSeq);
        return 1;
    }
    const uint32_t nLen = static_cast<uint32_t>(nDataLen);
    CDownloadFrames frames(info, nPDLLHandle, nSeq, pService->Platform().players);
    const bool bFragments = info.nDeviceType == ToInt(DeviceType::kH264Fragments);
    const CMediaPipeline::EInput eInput = info.pipeline.Input(pData, nLen, bFragments, frames);
    if (eInput == CMediaPipeline::EInput::kBadPacket || eInput == CMediaPipeline::EInput::kNoParser) return -1;
    if (bFragments) {
        if (bNoFile) ++info.nLostBlocks;
        return 0;
    }
    frames.CloseBlock(CStreamLossMeter::EEnd::kBlock, bNoFile);
    if (info.bRemoved) return -1;
    info.nRecvBytes += nLen;
    ReportProgress(info, nPDLLHandle, nSeq);
    return 1;
}

int32_t fnAVIMediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* /*pNodeId*/,
                               int32_t /*nValue*/, const uint8_t* pData, int32_t nDataLen, void* pUser)
{
    DownloadOfBlock dl;
    if (!dl.Lock(pUser, nPDLLHandle, nSeq)) return 0;
    CRecordService* pService = dl.pService;
    DownloadInfo& info = *dl.pInfo;
    if (nDataLen > 0 && pData == nullptr) return -1;
    if (nDataLen > 0) RearmOnData(info);
    if (nDataLen < 1) {
        if (nDataLen == 0 && nMediaType == ToInt(MediaType::kRecord)) {
            // The frames the parser still holds are the stream's last ones: the player gets them too.
            WriteHeldDownloadFrames(info, CStreamLossMeter::EEnd::kStreamEnd, pService->Platform().players);
            ArmEnd(info, "fnAVIMediaDataCallback");
        }
        return 1;
    }
    CDownloadFrames frames(info, nPDLLHandle, nSeq, pService->Platform().players);
    const CMediaPipeline::EInput eInput = info.pipeline.Input(pData, static_cast<uint32_t>(nDataLen), false, frames);
    if (eInput == CMediaPipeline::EInput::kNoParser) return -1;
    if (eInput == CMediaPipeline::EInput::kParserRefused) {
        OBJ_LOG("fnAVIMediaDataCallback", kLogProgress, "Parse Date error[%d]",
                ZSP_GetLastError(info.pipeline.Parser()));
        return -1;
    }
    frames.CloseBlock(CStreamLossMeter::EEnd::kBlock, false);
    if (info.bRemoved) return -1;
    info.nRecvBytes += static_cast<uint32_t>(nDataLen);
    ReportProgress(info, nPDLLHandle, nSeq);
    return 1;
}
