// What a download does with the blocks the core SDK delivers: supervision timer, output files and
// partitions, the frame write into file, converter and data callback, progress; the AVI output
// through recording players.
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "record/DownloadInfo.h"
#include "core/ExtLog.h"
#include "core/PlayerResult.h"
#include "core/ExtVocabulary.h"
#include "stream/H264FragmentAssembler.h"
#include "LumoPlayer.h"
#include "stream/Packaging.h"
#include "stream/RecordFrameWriter.h"
#include "VortaConverter.h"

namespace {

constexpr uint32_t kAviSourceBuf = 0x200000;
constexpr int kAviFeedTries = 20;
constexpr auto kAviRetryWait = std::chrono::milliseconds(50);

// The download of a key, with its mutex held by `lock`; null when there is none (or it was just
// torn down). The map mutex is released before the record's is taken: nothing waits for a record
// while holding the map.
std::shared_ptr<DownloadInfo> LockDownload(CPDLLVortaExt* pExt, const SeqKey& key, std::unique_lock<nxo::DMutex>& lock)
{
    if (pExt == nullptr) return nullptr;
    std::shared_ptr<DownloadInfo> info;
    {
        nxo::DMutexGuard guard(pExt->m_mtxDownload);
        auto it = pExt->m_mapDownload.find(key);
        if (it == pExt->m_mapDownload.end()) return nullptr;
        info = it->second;
    }
    lock = std::unique_lock<nxo::DMutex>(info->mtx);
    if (info->bRemoved) {
        lock.unlock();
        return nullptr;
    }
    return info;
}

// Every block with data proves the download alive for the disconnect interval. A cascaded camera's
// platform ("@" in its id) sends no end block: each of its blocks arms the end instead, which 3 s of
// silence bring. Data after an end block do not undo that end.
void RearmOnData(DownloadInfo& info, CPDLLVortaExt* pExt)
{
    if (info.ePhase == DownloadPhase::kPaused || info.ePhase == DownloadPhase::kEnded) return;
    uint32_t interval = kDownloadEndMs;
    if (info.strCameraId.find('@') != std::string::npos) {
        info.ePhase = DownloadPhase::kEndArmed;
    } else if (info.ePhase == DownloadPhase::kEndArmed) {
        return;
    } else {
        interval = pExt->m_IntervalTime.load();
    }
    VortaDllExt.m_timers.Restart(info.nTimerId, interval);
    info.nTimeInterval = interval;
}

void ArmEnd(DownloadInfo& info, const char* szFunc)
{
    if (info.ePhase == DownloadPhase::kEnded) return;
    // A paused download keeps its timer still; its resume arms the end (the stream has ended).
    if (info.ePhase != DownloadPhase::kPaused) {
        info.ePhase = DownloadPhase::kEndArmed;
        VortaDllExt.m_timers.Restart(info.nTimerId, kDownloadEndMs);
    }
    info.nTimeInterval = kDownloadEndMs;
    VORTA_LOG("PDLLVortaExt", szFunc, kLogProgress,
              "[VORTA_EXT]playback or download over! StartTimer()pInfo->nTimeInterval = 3000");
}

// Picks the file the next block goes to: the open one, or a new partition once the current one
// reached its limit. False when no file could be opened (the block cannot be written).
bool ChooseOutputFile(DownloadInfo& info)
{
    if (info.pFile != nullptr && (!info.bPartition || info.nPartitionBytes < info.nPartitionLimit)) return true;
    if (info.bPartition) {
        if (info.pFile != nullptr) std::fclose(info.pFile);
        info.pFile = nullptr;
        ++info.nPartitionNo;
        char name[kPathLen];
        const bool bFits = MakePartitionName(name, info.szPartitionBase, info.nPartitionNo, info.szPartitionExt);
        if (bFits) info.pFile = std::fopen(name, "wb");
        if (info.pFile == nullptr) --info.nPartitionNo;
        info.nPartitionBytes = 0;
        if (info.pFile == nullptr && bFits) {
            OBJ_LOG("fnMediaDataCallback", kLogFailure, "[VORTA_EXT]download partition %s cannot be opened", name);
        } else if (!bFits) {
            OBJ_LOG("fnMediaDataCallback", kLogFailure,
                    "[VORTA_EXT]download partition %u of %s: its name would be %u bytes or more", info.nPartitionNo + 1,
                    info.szPartitionBase, kPathLen);
        }
        return info.pFile != nullptr;
    }
    info.pFile = std::fopen(info.szFileName, "wb");
    if (info.pFile == nullptr) {
        OBJ_LOG("fnMediaDataCallback", kLogFailure, "[VORTA_EXT]download file %s cannot be opened", info.szFileName);
    }
    return info.pFile != nullptr;
}

// The three sinks of a frame write, in order: file, converter, data callback.
class DownloadSink : public IFramePieceSink {
public:
    DownloadSink(DownloadInfo& info, int32_t nPDLLHandle, int32_t nSeq) : m_info(info), m_h(nPDLLHandle), m_seq(nSeq) {}
    void Put(int32_t nKind, const uint8_t* pData, uint32_t nLen, const char* szVendor, bool bBlockCopy) override
    {
        if (m_info.bRemoved || nLen == 0) return;
        if (!bBlockCopy) {
            if (m_info.pFile != nullptr) {
                // A refused write is counted and logged with the block's loss.
                WriteToFile(m_info.pFile, pData, nLen);
                m_info.nPartitionBytes += nLen;
            }
            // A converter that refuses (a codec its container cannot carry, a failed write) loses
            // the piece as a full disk does.
            if (m_info.hConverter != 0 && VCONV_InputData(m_info.hConverter, pData, nLen) != VCONV_INPUT_OK)
                CountRefused(nLen);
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

// Writes every frame the parser holds into the sinks and closes the block's loss count.
void WriteParsedFrames(DownloadInfo& info, int h, const uint8_t* pBlock, uint32_t nBlockLen, DownloadSink& sink,
                       bool bNoFile, CStreamLossMeter::EEnd eEnd)
{
    WriteHeldFrames(h, info.nProviderKind, pBlock, nBlockLen, sink, info.loss, &info.bRemoved);
    if (!info.bRemoved) CloseBlockLoss(info, h, eEnd, sink.TakeUnwritten(), bNoFile);
}

// Progress while the data arrive stops at 99: 100 is reported once, by the end of the download
// (just before finished), so that an application closing its progress display at 100 sees the end.
void ReportProgress(DownloadInfo& info, int32_t nPDLLHandle, int32_t nSeq)
{
    constexpr uint32_t kMaxBeforeEnd = 99;
    if (info.bRemoved || info.ePhase == DownloadPhase::kEnded) return;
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

bool EnsureParser(DownloadInfo& info)
{
    if (info.hParser != 0) return true;
    const int h = ZSP_CreateParser(kParserBufSize);
    if (h <= 0) return false;
    info.hParser = h;
    return true;
}

// Hands a player up to kAviFeedTries times, waiting between refusals (its source buffer is full).
// The record mutex stays held (the record is in use), the download map mutex is not.
bool FeedAviPlayer(DownloadInfo& info, CLumoPlayer* pPlayer, const uint8_t* p, uint32_t n)
{
    for (int i = 0; i < kAviFeedTries; ++i) {
        if (PlayerSucceeded(pPlayer->inputData(p, n))) return true;
        if (info.bAviStopping) return false;
        std::this_thread::sleep_for(kAviRetryWait);
    }
    return false;
}

CLumoPlayer* MakeAviPlayer(uint32_t& nPort, int32_t nMode)
{
    if (nPort == kNoPort) nPort = VortaDllExt.AllocPort();
    if (nPort == kNoPort) return nullptr;
    auto* p = new CLumoPlayer(static_cast<int32_t>(nPort), nMode);
    p->setStreamOpenMode(STREAME_FILE);
    p->EnableLargePicAdjustment(0);
    return p;
}

// One frame of an AVI download. The recording player parses the frames of the stream itself, so
// it is fed the frame as the stream packages it, and it writes the AVI file from the next key frame.
// False when the frame's bytes did not reach the player (no player for the stream's kind, or the
// player stayed full).
bool ConvertDataToAVI(const ZSP_FRAME& frame, DownloadInfo& info)
{
    if (info.nAviProviderType != 1 && info.nAviProviderType != 2) return false;
    if (info.pAviPlayer1 == nullptr) {
        info.pAviPlayer1 = MakeAviPlayer(info.nAviPort1, static_cast<int32_t>(info.nAviProviderType));
        if (info.pAviPlayer1 == nullptr) return false;
    }
    if (info.bAviFirstFrame) {
        info.bAviFirstFrame = 0;
        info.pAviPlayer1->openStream(frame.pStreamData, 0, kAviSourceBuf);
        info.pAviPlayer1->play(nullptr);
        if (info.pAviPlayer1->startRecord(info.szFileName, LUMO_RECORD_AVI) == 0) {
            OBJ_LOG("ConvertDataToAVI", kLogFailure, "[VORTA_EXT]startRecord %s failed", info.szFileName);
        }
    }
    if (frame.pStreamData == nullptr || frame.nStreamLen == 0) return true;
    if (!FeedAviPlayer(info, info.pAviPlayer1, frame.pStreamData, frame.nStreamLen)) {
        OBJ_LOG("ConvertDataToAVI", kLogFailure, "m_pLumoPlayer InputData Times Try Out, nStreamType [%d], Port [%d]",
                static_cast<int>(info.nAviProviderType), static_cast<int>(info.nAviPort1));
        return false;
    }
    return true;
}

// Gives every frame the parser holds to the recording player and closes the block's loss count:
// frames the parser marks damaged, frames without a frame type and frames the player did not take
// are lost for the AVI file.
void FeedHeldFramesToAvi(DownloadInfo& info, int h, CStreamLossMeter::EEnd eEnd)
{
    ZSP_FRAME frame;
    while (!info.bRemoved && ZSP_GetFrame(h, &frame) == 0) {
        if (info.nAviProviderType == 0) {
            info.nAviProviderType = static_cast<uint32_t>(ToInt(ProviderTypeOfVendor(frame.nVendor)));
            info.bAviFirstFrame = 1;
        }
        const bool bFed = static_cast<int32_t>(frame.nFrameState) <= 0 && frame.nFrameType != ZSP_FRAME_NONE &&
                          ConvertDataToAVI(frame, info);
        info.loss.OnRecord(frame, bFed);
    }
    if (!info.bRemoved) CloseBlockLoss(info, h, eEnd, 0, false);
}

// Lets a player finish what it holds (unless stopping), ends its recording and releases it. A player
// that tells when it has played all it was given is waited for until it has (an empty source buffer
// alone leaves the last block still being parsed and recorded); one that does not answer, until its
// source buffer is empty twice. Either gives up after about a second without progress.
void StopDecode(CLumoPlayer*& pPlayer, uint32_t& nPort, uint32_t nProviderType, bool bStopping)
{
    if (pPlayer == nullptr || nPort == 0) return;
    uint32_t last = 0, same = 0, zeros = 0;
    while (!bStopping) {
        int32_t done = 0;
        int32_t len = 0;
        const bool bAnswered = PlayerSucceeded(pPlayer->queryPlayInfo(LUMO_QUERY_INPUT_DONE, &done, sizeof done, &len));
        if (bAnswered && done != 0) break;
        const uint32_t remain = pPlayer->getSourceBufferRemain();
        if (remain == 0 && !bAnswered) {
            if (++zeros >= 2) break;
        } else {
            zeros = 0;
            same = remain == last ? same + 1 : 0;
            if (same >= 200) {
                OBJ_LOG("StopDecode", kLogFailure, "Download Buffer Stoped Decode:%d, port:%d, streamtype:%d",
                        static_cast<int>(remain), static_cast<int>(nPort), static_cast<int>(nProviderType));
                break;
            }
        }
        last = remain;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pPlayer->stopRecord();
    pPlayer->stop();
    pPlayer->closeStream();
    delete pPlayer;
    pPlayer = nullptr;
    if (nPort != kNoPort) VortaDllExt.FreePort(nPort);
    nPort = kNoPort;
}

}  // namespace

bool MakePartitionName(char (&szName)[kPathLen], const char* szBase, uint32_t nNo, const char* szExt)
{
    const int n = std::snprintf(szName, kPathLen, "%s_(%u)%s", szBase, nNo, szExt);
    return n >= 0 && static_cast<uint32_t>(n) < kPathLen;
}

void WriteHeldDownloadFrames(DownloadInfo& info, CStreamLossMeter::EEnd eEnd)
{
    if (eEnd == CStreamLossMeter::EEnd::kStreamEnd) info.bStreamEnded = true;
    // A teardown stops the AVI players at once: nothing more is given to them.
    const bool bAvi = info.nFormat == kDownloadFormatAvi;
    if (info.hParser == 0 || info.bRemoved || (bAvi && eEnd == CStreamLossMeter::EEnd::kStop)) return;
    const int h = static_cast<int>(info.hParser);
    ZSP_Flush(h);
    if (bAvi) {
        FeedHeldFramesToAvi(info, h, eEnd);
        // The recording player's own parser holds the last frame until the next begins: none will.
        if (eEnd == CStreamLossMeter::EEnd::kStreamEnd && !info.bRemoved && info.pAviPlayer1 != nullptr)
            info.pAviPlayer1->inputEnd();
        return;
    }
    DownloadSink sink(info, info.nPDLLHandle, static_cast<int32_t>(info.nSeq));
    WriteParsedFrames(info, h, nullptr, 0, sink, false, eEnd);
    // What the file still buffers is written now, while a refusal (a full disk) can be reported.
    if (eEnd == CStreamLossMeter::EEnd::kStreamEnd && !info.bRemoved && info.pFile != nullptr &&
        std::fflush(info.pFile) != 0) {
        OBJ_LOG("fnMediaDataCallback", kLogFailure, "[VORTA_EXT]download nSeq=%u: the end of %s cannot be written",
                info.nSeq, info.szFileName);
        ++info.nLostBlocks;
    }
}

void FinishDownloadContainer(DownloadInfo& info)
{
    if (info.hConverter == 0 || info.bRemoved) return;
    VCONV_Stop(info.hConverter);
    const int err = VCONV_GetError(info.hConverter);
    if (err != VCONV_OK) {
        OBJ_LOG("OnDownloadTimeout", kLogFailure, "[VORTA_EXT]download nSeq=%u: %s is incomplete (converter error %d)",
                info.nSeq, info.szFileName, err);
        ++info.nLostBlocks;
    }
}

void ReleaseDownload(DownloadInfo& info, bool bDrain)
{
    VortaDllExt.DisarmTimer(info.nTimerId);
    if (info.nFormat == kDownloadFormatAvi) {
        if (!bDrain) info.bAviStopping = true;
        StopDecode(info.pAviPlayer1, info.nAviPort1, info.nAviProviderType, info.bAviStopping);
        StopDecode(info.pAviPlayer2, info.nAviPort2, info.nAviProviderType, info.bAviStopping);
    }
    if (info.pFile != nullptr) std::fclose(info.pFile);
    info.pFile = nullptr;
    if (info.hConverter != 0) {
        VCONV_Stop(info.hConverter);
        VCONV_Destroy(info.hConverter);
        info.hConverter = 0;
    }
    if (info.hParser != 0) ZSP_DestroyParser(static_cast<int>(info.hParser));
    info.hParser = 0;
    delete[] info.frag.pFragBuf;
    info.frag.pFragBuf = nullptr;
    ReleaseH264Classifier(info.frag.hH264Inst);
    info.frag.hH264Inst = 0;
    info.bRemoved = true;
}

int32_t fnMediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* /*pNodeId*/,
                            int32_t /*nValue*/, const uint8_t* pData, int32_t nDataLen, void* pUser)
{
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    // Declared before the lock, so the lock is released before a last reference frees the record.
    std::shared_ptr<DownloadInfo> pInfo;
    std::unique_lock<nxo::DMutex> lock;
    pInfo = LockDownload(pExt, SeqKey{nPDLLHandle, nSeq}, lock);
    if (!pInfo) return 0;
    DownloadInfo& info = *pInfo;
    if (nDataLen > 0 && pData == nullptr) return -1;
    bool bNoFile = false;
    if (nDataLen > 0) {
        RearmOnData(info, pExt);
        // A block that no file can take is lost for the file (the converter and the data callback
        // still get it); it is counted so that the end of the download reports it.
        bNoFile = info.hConverter == 0 && !ChooseOutputFile(info);
    }
    if (nDataLen < 1) {
        if (nDataLen == 0 && nMediaType == ToInt(MediaType::kRecord)) {
            // The stream has ended: frames the parser still holds (a packaging whose frames end only
            // where the next begins) belong to the file too.
            WriteHeldDownloadFrames(info, CStreamLossMeter::EEnd::kStreamEnd);
            ArmEnd(info, "fnMediaDataCallback");
            return 1;
        }
        ReportProgress(info, nPDLLHandle, nSeq);
        return 1;
    }
    const uint32_t nLen = static_cast<uint32_t>(nDataLen);
    DownloadSink sink(info, nPDLLHandle, nSeq);
    if (info.nDeviceType == ToInt(DeviceType::kH264Fragments)) {
        const uint8_t* pPacket = nullptr;
        uint32_t nPacketLen = 0;
        if (!UnwrapFragmentPacket(pData, nLen, pPacket, nPacketLen)) return -1;
        ZSP_FRAME frame;
        if (ReassembleH264Fragment(&info.frag, nMediaType, pPacket, nPacketLen, &frame)) {
            WriteFramePieces(info.nProviderKind, frame, pData, nLen, sink);
        }
        if (bNoFile) ++info.nLostBlocks;
        return 0;
    }
    if (!EnsureParser(info)) return -1;
    const int h = static_cast<int>(info.hParser);
    const int nInputRet = ZSP_InputData(h, pData, nLen);
    info.loss.OnInput(nLen);
    WriteParsedFrames(info, h, pData, nLen, sink, bNoFile, CStreamLossMeter::EEnd::kBlock);
    if (nInputRet < 0 || info.bRemoved) return -1;
    info.nRecvBytes += nLen;
    ReportProgress(info, nPDLLHandle, nSeq);
    return 1;
}

int32_t fnAVIMediaDataCallback(int32_t nPDLLHandle, int32_t nSeq, int32_t nMediaType, void* /*pNodeId*/,
                               int32_t /*nValue*/, const uint8_t* pData, int32_t nDataLen, void* pUser)
{
    auto* pExt = static_cast<CPDLLVortaExt*>(pUser);
    // Declared before the lock, so the lock is released before a last reference frees the record.
    std::shared_ptr<DownloadInfo> pInfo;
    std::unique_lock<nxo::DMutex> lock;
    pInfo = LockDownload(pExt, SeqKey{nPDLLHandle, nSeq}, lock);
    if (!pInfo) return 0;
    DownloadInfo& info = *pInfo;
    if (nDataLen > 0 && pData == nullptr) return -1;
    if (nDataLen > 0) RearmOnData(info, pExt);
    if (!EnsureParser(info)) return -1;
    if (nDataLen < 1) {
        if (nDataLen == 0 && nMediaType == ToInt(MediaType::kRecord)) {
            // The frames the parser still holds are the stream's last ones: the player gets them too.
            WriteHeldDownloadFrames(info, CStreamLossMeter::EEnd::kStreamEnd);
            ArmEnd(info, "fnAVIMediaDataCallback");
        }
        return 1;
    }
    const int h = static_cast<int>(info.hParser);
    // Counted before the result is known: what a failed input drops is found at the end.
    info.loss.OnInput(static_cast<uint32_t>(nDataLen));
    if (ZSP_InputData(h, pData, static_cast<uint32_t>(nDataLen)) != 0) {
        OBJ_LOG("fnAVIMediaDataCallback", kLogProgress, "Parse Date error[%d]", ZSP_GetLastError(h));
        return -1;
    }
    FeedHeldFramesToAvi(info, h, CStreamLossMeter::EEnd::kBlock);
    if (info.bRemoved) return -1;
    info.nRecvBytes += static_cast<uint32_t>(nDataLen);
    ReportProgress(info, nPDLLHandle, nSeq);
    return 1;
}
