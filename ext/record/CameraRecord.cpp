// Record by camera: live streams opened only to be written into a file.
#include <memory>
#include <mutex>

#include "core/ExtLog.h"
#include "core/ExtVocabulary.h"
#include "record/DownloadInfo.h"
#include "record/RecordService.h"
#include "stream/MediaPipeline.h"
#include "stream/RecordFrameWriter.h"
#include "Vorta_Core.h"

namespace {

constexpr int32_t kCoreTimeout = 10000;

// Writes the pieces of a record-by-camera stream into its file.
class FileSink : public IFramePieceSink {
public:
    explicit FileSink(FILE* pFile) : m_pFile(pFile) {}
    void Put(int32_t, const uint8_t* pData, uint32_t nLen, const char*, bool bBlockCopy) override
    {
        if (!bBlockCopy && nLen > 0) WriteToFile(m_pFile, pData, nLen);
    }

private:
    FILE* m_pFile;
};

// A record-by-camera stream's frames out of its pipeline into its file; the loss meter counts what
// each block brought and which of its frames were written.
class CRecordFileFrames : public IMediaSink {
public:
    explicit CRecordFileFrames(CameraRecordInfo& info) : m_info(info), m_file(info.file.Handle()) {}
    void OnBlock(const MediaBlock& block, bool) override { m_info.loss.OnInput(block.nLen); }
    void OnFrame(const ZSP_FRAME& frame, const MediaBlock& block, bool) override
    {
        m_info.loss.OnRecord(frame, WriteFramePieces(m_info.nProviderKind, frame, block.pData, block.nLen, m_file));
    }
    // Closes the block's loss count. The file has no callback of its own: a loss is logged as a
    // failure, once for the block, and counted.
    void CloseBlock(CStreamLossMeter::EEnd eEnd)
    {
        const uint64_t lost = m_info.loss.EndBlock(m_info.pipeline.Parser(), eEnd, m_file.TakeUnwritten());
        if (lost > 0) {
            OBJ_LOG("RecordToFileCallback", kLogFailure,
                    "[VORTA_EXT]record by camera nSeq=%u file %s lost %llu bytes of the stream in this block (%llu "
                    "bytes so far)",
                    m_info.nSeq, m_info.file.Name(), static_cast<unsigned long long>(lost),
                    static_cast<unsigned long long>(m_info.loss.LostBytes()));
        }
    }

private:
    CameraRecordInfo& m_info;
    FileSink m_file;
};

// The frames the parser still holds (the last frame of a program or transport stream waits for the
// next to begin) go into the file before it is closed.
void FlushRecordFile(CameraRecordInfo& info, CStreamLossMeter::EEnd eEnd)
{
    if (!info.pipeline.HasParser() || info.file.Handle() == nullptr) return;
    CRecordFileFrames frames(info);
    info.pipeline.Flush(frames);
    frames.CloseBlock(eEnd);
}

// The record-to-file data callback. The stop closes the core stream before it frees the record,
// and that close returns only when no call of this callback runs: the record outlives every call.
int32_t RecordToFileCallback(int32_t, int32_t, int32_t nMediaType, void*, int32_t, const uint8_t* pData,
                             int32_t nDataLen, void* pUser)
{
    auto* pInfo = static_cast<CameraRecordInfo*>(pUser);
    if (pInfo == nullptr) return -1;
    std::lock_guard<nxo::DMutex> lock(pInfo->mtx);
    if (nDataLen == 0 && nMediaType == ToInt(MediaType::kRecord)) {
        FlushRecordFile(*pInfo, CStreamLossMeter::EEnd::kStreamEnd);
        pInfo->file.Close();
        return 0;
    }
    if (nDataLen < 0 || (pData == nullptr && nDataLen > 0)) return -1;
    if (!pInfo->file.OpenWhole()) return -1;
    CRecordFileFrames frames(*pInfo);
    if (pInfo->pipeline.Input(pData, static_cast<uint32_t>(nDataLen), false, frames) ==
        CMediaPipeline::EInput::kNoParser)
        return -1;
    frames.CloseBlock(CStreamLossMeter::EEnd::kBlock);
    return 1;
}

// The frames still held go into the file, a loss of it is logged, then the file and the pipeline go.
void ReleaseCameraRecord(CameraRecordInfo& info)
{
    std::lock_guard<nxo::DMutex> lock(info.mtx);
    FlushRecordFile(info, CStreamLossMeter::EEnd::kStop);
    if (info.loss.LostBytes() > 0) {
        OBJ_LOG("StopRecordCameraIdBySeq", kLogFailure,
                "[VORTA_EXT]record by camera nSeq=%u file %s is incomplete: %llu bytes of the stream lost in %llu "
                "blocks",
                info.nSeq, info.file.Name(), static_cast<unsigned long long>(info.loss.LostBytes()),
                static_cast<unsigned long long>(info.loss.LostBlocks()));
    }
    info.file.Close();
    info.pipeline.Reset();
}

}  // namespace

ExtStatus CRecordService::StartRecordByCamera(int32_t h, const char* szCameraId, const char* szFileName, int32_t* pnSeq)
{
    if (szCameraId == nullptr || szFileName == nullptr || pnSeq == nullptr) return {ExtResult::kBadArgument};
    if (!FitsPathField(szFileName)) return {ExtResult::kNameTooLong};
    VORTA_REALSTREAM_REQ req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nReserved0 = 1;
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    auto pInfo = std::make_shared<CameraRecordInfo>();
    pInfo->nPDLLHandle = h;
    pInfo->file.SetName(szFileName);
    int32_t nSeq = 0;
    int32_t ret;
    {
        // Held across the open: a first block that comes before the record is stored finds it.
        nxo::DMutexGuard guard(m_mtxCameraRecord);
        ret = m_platform.core.GetRealStream(h, &nSeq, &req, RecordToFileCallback, pInfo.get(), kCoreTimeout);
        if (ret == 0) {
            pInfo->nSeq = static_cast<uint32_t>(nSeq);
            m_mapCameraRecord[SeqKey{h, nSeq}] = pInfo;
        }
    }
    if (ret != 0) return ExtStatus::Forward(ret);
    *pnSeq = nSeq;
    return {};
}

void CRecordService::StopRecordByCamera(int32_t h, int32_t nSeq)
{
    // Returns only when no data callback of the stream runs any more.
    m_platform.core.CloseRealStreamBySeq(h, nSeq, kCoreTimeout);
    std::shared_ptr<CameraRecordInfo> pInfo;
    {
        nxo::DMutexGuard guard(m_mtxCameraRecord);
        auto it = m_mapCameraRecord.find(SeqKey{h, nSeq});
        if (it == m_mapCameraRecord.end()) return;
        pInfo = std::move(it->second);
        m_mapCameraRecord.erase(it);
    }
    ReleaseCameraRecord(*pInfo);
}

void CRecordService::AdoptCameraRecordForTest(const SeqKey& key, std::shared_ptr<CameraRecordInfo> info)
{
    nxo::DMutexGuard guard(m_mtxCameraRecord);
    m_mapCameraRecord[key] = std::move(info);
}

std::map<SeqKey, std::shared_ptr<CameraRecordInfo>> CRecordService::CameraRecordsForTest()
{
    nxo::DMutexGuard guard(m_mtxCameraRecord);
    return m_mapCameraRecord;
}

void CRecordService::CloseAllCameraRecords(bool bCloseCore, std::optional<int32_t> onlyHandle)
{
    std::map<SeqKey, std::shared_ptr<CameraRecordInfo>> all;
    {
        nxo::DMutexGuard guard(m_mtxCameraRecord);
        TakeEntriesOfHandle(m_mapCameraRecord, all, onlyHandle);
    }
    for (auto& [key, info] : all) {
        if (bCloseCore) m_platform.core.CloseRealStreamBySeq(key.nPDLLHandle, key.nSeq, kCoreTimeout);
        ReleaseCameraRecord(*info);
    }
}
