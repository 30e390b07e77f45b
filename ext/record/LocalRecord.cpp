// Local recording: the player's own recording, converter recording of a stream's received data,
// and live streams opened only to be written into a file (record by camera).
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "record/ConverterRecord.h"
#include "record/DownloadInfo.h"
#include "core/ExtLog.h"
#include "core/PlayerResult.h"
#include "core/ExtVocabulary.h"
#include "LumoPlayer.h"
#include "stream/Packaging.h"
#include "stream/RecordFrameWriter.h"
#include "Vorta_Core.h"
#include "VortaConverter.h"

namespace {

constexpr int32_t kCoreTimeout = 10000;
constexpr uint32_t kFormatFlv = 6;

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

// Writes what the parser holds into the record's file and closes the block's loss count. The file
// has no callback of its own: a loss is logged as a failure, once for the block, and counted.
void WriteToRecordFile(CameraRecordInfo& info, const uint8_t* pBlock, uint32_t nBlockLen, CStreamLossMeter::EEnd eEnd)
{
    const int h = info.parser.Get();
    FileSink sink(info.file.Handle());
    WriteHeldFrames(h, info.nProviderKind, pBlock, nBlockLen, sink, info.loss);
    const uint64_t lost = info.loss.EndBlock(h, eEnd, sink.TakeUnwritten());
    if (lost > 0) {
        OBJ_LOG("RecordToFileCallback", kLogFailure,
                "[VORTA_EXT]record by camera nSeq=%u file %s lost %llu bytes of the stream in this block (%llu bytes "
                "so far)",
                info.nSeq, info.file.Name(), static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(info.loss.LostBytes()));
    }
}

// The frames the parser still holds (the last frame of a program or transport stream waits for the
// next to begin) go into the file before it is closed.
void FlushRecordFile(CameraRecordInfo& info, CStreamLossMeter::EEnd eEnd)
{
    if (!info.parser || info.file.Handle() == nullptr) return;
    ZSP_Flush(info.parser.Get());
    WriteToRecordFile(info, nullptr, 0, eEnd);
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
    if (!pInfo->file.OpenWhole() || !pInfo->parser.Ensure()) return -1;
    const int h = pInfo->parser.Get();
    const uint32_t nLen = static_cast<uint32_t>(nDataLen);
    const int nInputRet = ZSP_InputData(h, pData, nLen);
    pInfo->loss.OnInput(nLen);
    WriteToRecordFile(*pInfo, pData, nLen, CStreamLossMeter::EEnd::kBlock);
    return nInputRet < 0 ? -1 : 1;
}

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
    info.parser.Reset();
}

int StartConverterRecord(int32_t h, int32_t seq, const char* szFileName, uint32_t nFormat)
{
    if (szFileName == nullptr) return VORTA_EXT_E_NULL_ARG;
    if (!FitsPathField(szFileName)) return VORTA_EXT_E_FILE_NAME_LONG;
    std::unique_ptr<CConverterRecording> old;
    int ret = 0;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{h, seq});
        if (it == VortaDllExt.m_mapSeqToPlayer.end()) return 0;
        PlayInfo& info = it->second;
        int64_t hNew = 0;
        if (info.nVideoEncodeType != 0 && VCONV_CarriesVideo(nFormat, info.nVideoEncodeType) == 0) {
            // The stream's first key frame would be refused: no file that would stay empty is made.
            API_LOG("VORTA_StartRecordEx", kLogFailure,
                    "[VORTA_EXT]nSeq=%d: format %u cannot carry the stream's video (encode type %u), file %s not made",
                    seq, nFormat, info.nVideoEncodeType, szFileName);
            ret = VORTA_EXT_E_COLOR_RECORD;
        } else if (VCONV_Create(nFormat, szFileName, static_cast<uint32_t>(std::strlen(szFileName)), &hNew) !=
                   VCONV_OK) {
            ret = VORTA_EXT_E_COLOR_RECORD;
        } else if (auto* pNew = new (std::nothrow) CConverterRecording(hNew, info.nSeq); pNew == nullptr) {
            VCONV_Destroy(hNew);
            ret = VORTA_EXT_E_COLOR_RECORD;
        } else {
            // One converter per stream: a new recording finishes the one before.
            old = TakeConverterRecord(info);
            info.pRecording.reset(pNew);
            // The file begins with the key picture of the group the stream is in.
            if (const CPlayStream* pStream = FindPlayStream(info); pStream != nullptr)
                pNew->Feed(pStream->gop.Data(), static_cast<uint32_t>(pStream->gop.Size()), true);
        }
    }
    // Outside the play registry lock: writing the container's end may take a while.
    old.reset();
    return ret;
}

}  // namespace

void CPDLLVortaExt::CloseAllCameraRecords(bool bCloseCore, std::optional<int32_t> onlyHandle)
{
    std::map<SeqKey, std::shared_ptr<CameraRecordInfo>> all;
    {
        nxo::DMutexGuard guard(m_mtxCameraRecord);
        TakeEntriesOfHandle(m_mapCameraRecord, all, onlyHandle);
    }
    for (auto& [key, info] : all) {
        if (bCloseCore) VORTA_CloseRealStreamBySeq(key.nPDLLHandle, key.nSeq, kCoreTimeout);
        ReleaseCameraRecord(*info);
    }
}

extern "C" {

int32_t VORTA_StartRecord(int32_t nPDLLHandle, int32_t nSeq, const char* szFileName, int32_t nType)
{
    if (szFileName == nullptr) return VORTA_EXT_E_NULL_ARG;
    if (!FitsPathField(szFileName)) return VORTA_EXT_E_FILE_NAME_LONG;
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == VortaDllExt.m_mapSeqToPlayer.end() || it->second.nPort == kNoPort || it->second.pPlayer == nullptr)
        return VORTA_EXT_E_NO_STREAM;
    if (PlayerSucceeded(it->second.pPlayer->startRecord(szFileName, nType))) return 0;
    API_LOG("VORTA_StartRecord", kLogFailure,
            "[VORTA_CORE]pLumoPlayer->startRecord return error szFilename[%s],data_type[%d]", szFileName, nType);
    return VORTA_EXT_E_COLOR_RECORD;
}

int32_t VORTA_StopRecord(int32_t nPDLLHandle, int32_t nSeq)
{
    nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
    auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
    if (it == VortaDllExt.m_mapSeqToPlayer.end() || it->second.nPort == kNoPort || it->second.pPlayer == nullptr)
        return VORTA_EXT_E_NO_STREAM;
    return ResultOfPlayer(it->second.pPlayer->stopRecord(), VORTA_EXT_E_STEP_PLAY);
}

int32_t VORTA_StartRecordEx(int32_t nPDLLHandle, int32_t nSeq, const char* szFileName, uint32_t nFormat)
{
    return StartConverterRecord(nPDLLHandle, nSeq, szFileName, nFormat);
}

int32_t VORTA_StartRecordToFLV(int32_t nPDLLHandle, int32_t nSeq, const char* szFileName)
{
    return StartConverterRecord(nPDLLHandle, nSeq, szFileName, kFormatFlv);
}

int32_t VORTA_StopRecordEx(int32_t nPDLLHandle, int32_t nSeq)
{
    std::unique_ptr<CConverterRecording> recording;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxSeqToPlayer);
        auto it = VortaDllExt.m_mapSeqToPlayer.find(SeqKey{nPDLLHandle, nSeq});
        if (it != VortaDllExt.m_mapSeqToPlayer.end()) recording = TakeConverterRecord(it->second);
    }
    // The recording is finished either way; the code tells that its file misses data.
    return recording != nullptr && recording->Finish() ? VORTA_EXT_E_RECORD_LOST : 0;
}

// The same function under its second name.
int32_t VORTA_StopRecordToFLV(int32_t nPDLLHandle, int32_t nSeq) __attribute__((alias("VORTA_StopRecordEx")));

int32_t VORTA_StartRecordByCameraId(int32_t nPDLLHandle, const char* szCameraId, const char* szFileName, int32_t* pnSeq)
{
    if (szCameraId == nullptr || szFileName == nullptr || pnSeq == nullptr) return VORTA_EXT_E_NULL_ARG;
    if (!FitsPathField(szFileName)) return VORTA_EXT_E_FILE_NAME_LONG;
    VORTA_REALSTREAM_REQ req{};
    std::snprintf(req.szCameraId, sizeof req.szCameraId, "%s", szCameraId);
    req.nReserved0 = 1;
    req.nStreamType = 1;
    req.nMediaType = 1;
    req.nTransport = 1;
    auto pInfo = std::make_shared<CameraRecordInfo>();
    pInfo->nPDLLHandle = nPDLLHandle;
    pInfo->file.SetName(szFileName);
    int32_t nSeq = 0;
    int ret;
    {
        // Held across the open: a first block that comes before the record is stored finds it.
        nxo::DMutexGuard guard(VortaDllExt.m_mtxCameraRecord);
        ret = VORTA_GetRealStream(nPDLLHandle, &nSeq, &req, RecordToFileCallback, pInfo.get(), kCoreTimeout);
        if (ret == 0) {
            pInfo->nSeq = static_cast<uint32_t>(nSeq);
            VortaDllExt.m_mapCameraRecord[SeqKey{nPDLLHandle, nSeq}] = pInfo;
        }
    }
    if (ret != 0) return ret;
    *pnSeq = nSeq;
    return 0;
}

int32_t VORTA_StopRecordCameraIdBySeq(int32_t nPDLLHandle, int32_t nSeq, int32_t /*nReserved*/)
{
    // Returns only when no data callback of the stream runs any more.
    VORTA_CloseRealStreamBySeq(nPDLLHandle, nSeq, kCoreTimeout);
    std::shared_ptr<CameraRecordInfo> pInfo;
    {
        nxo::DMutexGuard guard(VortaDllExt.m_mtxCameraRecord);
        auto it = VortaDllExt.m_mapCameraRecord.find(SeqKey{nPDLLHandle, nSeq});
        if (it == VortaDllExt.m_mapCameraRecord.end()) return 0;
        pInfo = std::move(it->second);
        VortaDllExt.m_mapCameraRecord.erase(it);
    }
    ReleaseCameraRecord(*pInfo);
    return 0;
}

}  // extern "C"
